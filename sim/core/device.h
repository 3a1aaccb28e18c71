// The shape every peripheral model has (QEMU's device models, Renode's register DSL):
//
//   - a register table declared once, in the model's .cpp, as `const Reg<M> M::kRegs[]`:
//     offset, name, access, reset value, the bits a write keeps, the register's storage in
//     the model's state, and read/write hooks where a register does more than store;
//   - state in a plain struct `s` whose fields mirror the registers;
//   - one reset(): clear the state (`s = State{}`), then reset_registers() stores every
//     register's reset value from the table into its storage (no write hook runs), then
//     whatever follows from those values (events restarted, clock recomputed);
//   - one update_irq() in a model that drives interrupt lines, public, called by the base
//     after every register write. (On this chip only the interrupt controller has lines; the
//     other models request an interrupt as a pulse, which the controller latches in INTPND.)
//
// RegisterDevice<M> supplies read() and write() from the table: a direct lookup by offset
// (an index built once, when the model is made), access checks, sub-word lanes and the
// write mask. Bad accesses are logged here, by category, with the model's name; models log
// their own through guest_error() and unimplemented().
//
//   class Adc : public RegisterDevice<Adc> {
//       static const Reg<Adc> kRegs[];   // defined in adc.cpp:
//   };
//   const Reg<Adc> Adc::kRegs[] = {
//       {ADCPSR, "ADCPSR", Access::RW, 0, 0xFF, REG_FIELD(Adc, adcpsr)},
//       {ADCDAT, "ADCDAT", Access::RO, 0, 0, REG_FIELD(Adc, adcdat), [](Adc& m) { return m.read_dat(); }},
//   };
//   Adc::Adc(...) : RegisterDevice(kRegs) { reset(); }
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/log.h"

namespace sim {

class Device {
public:
    virtual ~Device() = default;
    virtual const char* name() const = 0;
    virtual void reset() = 0;
    // offset is from the model's base address; size is 1, 2 or 4 bytes.
    virtual uint32_t read(uint32_t offset, unsigned size) = 0;
    virtual void write(uint32_t offset, uint32_t value, unsigned size) = 0;
    // A read at offset has no effect, logs nothing, and gives the same value until the
    // model's state changes (by a register write, an event or an input of the board), not
    // merely as time passes. The CPU may then pass over a loop that polls the register.
    virtual bool steady(uint32_t offset) const {
        (void)offset;
        return false;
    }

protected:
    // The firmware did what the chip does not allow / used what the model does not
    // implement: logged with the model's name, never fatal.
    void guest_error(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    void unimplemented(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
};

// Where a model sends its interrupt requests: the interrupt controller.
class IrqSink {
public:
    virtual ~IrqSink() = default;
    // A request of source `bit` (chip/irq.h): sets its pending flag.
    virtual void request(unsigned bit) = 0;
};

// A field of a register: `width` bits from bit `shift` up.
struct BitField {
    unsigned shift;
    unsigned width;
    constexpr uint32_t mask() const { return (width >= 32 ? ~0u : (1u << width) - 1) << shift; }
    constexpr uint32_t get(uint32_t reg) const { return (reg & mask()) >> shift; }
    constexpr uint32_t put(uint32_t v) const { return (v << shift) & mask(); }
};

enum class Access { RW, RO, WO };

template <class M>
struct Reg {
    uint32_t offset;
    const char* name;
    Access access;
    uint32_t reset;  // the chip's value after reset: stored into `field`, or what `read` gives then
    uint32_t mask;   // the bits a write keeps
    uint32_t& (*field)(M&) = nullptr;       // the register's storage; nullptr: none (computed or a strobe)
    uint32_t (*read)(M&) = nullptr;         // what a read gives; nullptr: the field (0 without one)
    void (*write)(M&, uint32_t) = nullptr;  // a write's effect, given value & mask; nullptr: store it
};

// The storage of a register: REG_FIELD(Uart, ucon) is m.s.ucon.
#define REG_FIELD(M, member) [](M& m) -> uint32_t& { return m.s.member; }

template <class M>
class RegisterDevice : public Device {
public:
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

    // The register at offset (any byte of it), nullptr where there is none.
    const Reg<M>* reg_at(uint32_t offset) const {
        uint32_t i = offset >> 2;
        return i < index_.size() && index_[i] != kNone ? &regs_[index_[i]] : nullptr;
    }
    std::span<const Reg<M>> registers() const { return regs_; }
    // A register at offset that a read reaches without a complaint (it exists and is not
    // write-only): the first condition for steady().
    bool readable(uint32_t offset) const {
        const Reg<M>* r = reg_at(offset);
        return r != nullptr && r->access != Access::WO;
    }

protected:
    explicit RegisterDevice(std::span<const Reg<M>> regs);
    // Every register with storage takes its reset value.
    void reset_registers();

private:
    static constexpr uint8_t kNone = 0xFF;
    M& self() { return static_cast<M&>(*this); }
    std::span<const Reg<M>> regs_;
    std::vector<uint8_t> index_;  // by offset / 4: the register's place in regs_, or kNone
};

template <class M>
RegisterDevice<M>::RegisterDevice(std::span<const Reg<M>> regs) : regs_(regs) {
    uint32_t last = 0;
    for (const auto& r : regs) last = r.offset > last ? r.offset : last;
    index_.assign(regs.empty() ? 0 : last / 4 + 1, kNone);
    for (size_t i = 0; i < regs.size(); ++i) {
        // A table the lookup cannot hold is a fault of the model, caught by its first test.
        if (regs[i].offset % 4 != 0 || i >= kNone || index_[regs[i].offset / 4] != kNone)
            throw std::logic_error(std::string(regs[i].name) + ": misplaced or repeated register offset");
        index_[regs[i].offset / 4] = static_cast<uint8_t>(i);
    }
}

template <class M>
void RegisterDevice<M>::reset_registers() {
    for (const auto& r : regs_)
        if (r.field) r.field(self()) = r.reset;
}

template <class M>
uint32_t RegisterDevice<M>::read(uint32_t offset, unsigned size) {
    const Reg<M>* r = reg_at(offset);
    if (r == nullptr) {
        guest_error("read of unknown register at offset 0x%x", offset);
        return 0;
    }
    if (r->access == Access::WO) {
        guest_error("read of write-only register %s", r->name);
        return 0;
    }
    uint32_t v = r->read ? r->read(self()) : r->field ? r->field(self()) : 0;
    if (size >= 4) return v;
    unsigned shift = (offset & 3u) * 8;
    return (v >> shift) & (size == 1 ? 0xFFu : 0xFFFFu);
}

template <class M>
void RegisterDevice<M>::write(uint32_t offset, uint32_t value, unsigned size) {
    const Reg<M>* r = reg_at(offset);
    if (r == nullptr) {
        guest_error("write of 0x%x to unknown register at offset 0x%x", value, offset);
        return;
    }
    if (r->access == Access::RO) {
        guest_error("write of 0x%x to read-only register %s", value, r->name);
        return;
    }
    if (size < 4) {
        // A narrower write merges into what the register reads now.
        unsigned shift = (offset & 3u) * 8;
        uint32_t lanes = (size == 1 ? 0xFFu : 0xFFFFu) << shift;
        uint32_t old = r->access != Access::RW ? 0 : r->read ? r->read(self()) : r->field ? r->field(self()) : 0;
        value = (old & ~lanes) | ((value << shift) & lanes);
    }
    value &= r->mask;
    if (r->write) r->write(self(), value);
    else if (r->field) r->field(self()) = value;
    if constexpr (requires(M& m) { m.update_irq(); }) self().update_irq();
}

}  // namespace sim
