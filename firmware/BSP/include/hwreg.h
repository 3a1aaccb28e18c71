// The register layer: the one seam between the firmware and the hardware.
//
// Every chip register and board latch is declared once (s3c44b0x.h, s3cev40.h) as a
// typed object whose address is a template argument. On the board each use is a single
// volatile load or store at that address, the same code a macro would give. On the host
// (HOST_BUILD) the same objects forward every access to a Bus, which a test or the
// simulator's models implement, and the handler-table slots hold host function pointers.
#pragma once

#include "common_types.h"

#if defined(HOST_BUILD)
namespace hw {

// What the host build forwards register accesses to.
class Bus {
public:
    virtual ~Bus() = default;
    virtual uint32 read(uint32 addr, unsigned size) = 0;
    virtual void write(uint32 addr, uint32 value, unsigned size) = 0;
    // One pass of a software delay loop; a simulated bus advances virtual time here.
    virtual void delay_pass() {}
    // The firmware is idling until the next interrupt (CLKCON IDLE written); a simulated
    // bus delivers the next interrupt from here. The default returns at once.
    virtual void idle() {}
};

// The bus in use; aborts with a message if none is bound.
Bus& bus();
void set_bus(Bus* b);

// Storage for the handler table on the host: the slot at a table address.
pisr_t& host_slot(uint32 addr);

}  // namespace hw
#endif

namespace hw {

template <uint32 Addr, typename T>
struct Reg {
    static constexpr uint32 address = Addr;

#if defined(HOST_BUILD)
    T read() const { return static_cast<T>(bus().read(Addr, sizeof(T))); }
    void write(T v) const { bus().write(Addr, v, sizeof(T)); }
#else
    T read() const { return *reinterpret_cast<volatile T*>(Addr); }
    void write(T v) const { *reinterpret_cast<volatile T*>(Addr) = v; }
#endif

    operator T() const { return read(); }
    void operator=(T v) const { write(v); }
    void operator|=(T v) const { write(static_cast<T>(read() | v)); }
    void operator&=(T v) const { write(static_cast<T>(read() & v)); }
    void operator^=(T v) const { write(static_cast<T>(read() ^ v)); }
};

template <uint32 Addr>
using Reg32 = Reg<Addr, uint32>;
template <uint32 Addr>
using Reg16 = Reg<Addr, uint16>;
template <uint32 Addr>
using Reg8 = Reg<Addr, uint8>;

// A window of byte-wide read addresses (the keypad latch answers one row per address).
template <uint32 Base>
struct ByteWindow {
#if defined(HOST_BUILD)
    uint8 read(uint32 offset) const { return static_cast<uint8>(bus().read(Base + offset, 1)); }
#else
    uint8 read(uint32 offset) const { return *reinterpret_cast<volatile uint8*>(Base + offset); }
#endif
};

// One word of the RAM handler table: the address of a parameterless handler.
template <uint32 Addr>
struct HandlerSlot {
    static constexpr uint32 address = Addr;

#if defined(HOST_BUILD)
    pisr_t read() const { return host_slot(Addr); }
    void write(pisr_t fn) const { host_slot(Addr) = fn; }
#else
    pisr_t read() const { return reinterpret_cast<pisr_t>(*reinterpret_cast<volatile uint32*>(Addr)); }
    void write(pisr_t fn) const { *reinterpret_cast<volatile uint32*>(Addr) = reinterpret_cast<uint32>(fn); }
#endif

    operator pisr_t() const { return read(); }
    void operator=(pisr_t fn) const { write(fn); }
};

}  // namespace hw
