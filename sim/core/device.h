// The shape every peripheral model has: a register table declared once (offset, name,
// access, reset value, read and write behaviour), state in a plain struct, one reset()
// with the chip's reset values and one update_irq() that recomputes the interrupt lines.
//
// A model derives from Device and describes its registers with a table of RegDesc:
//
//   static constexpr RegDesc<Timers> kRegs[] = {
//       {0x00, "TCFG0", Access::RW, 0, [](Timers& m) { return m.s.tcfg0; },
//                                      [](Timers& m, uint32_t v) { m.s.tcfg0 = v; }},
//       ...
//   };
//   uint32_t read(uint32_t off, unsigned size) override { return bank_read(*this, kRegs, off, size); }
//
// Sub-word accesses are handled once here: a byte or half-word read returns the lanes of
// the 32-bit register (little-endian); a sub-word write merges into the register's value.
#pragma once

#include <cstdint>
#include <span>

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
};

// Where a model sends its interrupt requests: the interrupt controller.
class IrqSink {
public:
    virtual ~IrqSink() = default;
    // A request of source `bit` (0..25): sets its pending flag.
    virtual void request(unsigned bit) = 0;
};

enum class Access { RW, RO, WO };

template <class M>
struct RegDesc {
    uint32_t offset;
    const char* name;
    Access access;
    uint32_t reset;
    uint32_t (*read)(M&);         // the value a read returns (nullptr: reads as 0)
    void (*write)(M&, uint32_t);  // the effect of a write (nullptr: ignored)
};

template <class M>
const RegDesc<M>* bank_find(std::span<const RegDesc<M>> table, uint32_t offset) {
    for (const auto& r : table)
        if (r.offset == (offset & ~3u)) return &r;
    return nullptr;
}

template <class M>
uint32_t bank_read(M& m, std::span<const RegDesc<M>> table, uint32_t offset, unsigned size) {
    const RegDesc<M>* r = bank_find(table, offset);
    if (r == nullptr) {
        log(LogCat::GuestError, "%s: read of unknown register at offset 0x%x", m.name(), offset);
        return 0;
    }
    if (r->access == Access::WO) {
        log(LogCat::GuestError, "%s: read of write-only register %s", m.name(), r->name);
        return 0;
    }
    uint32_t v = r->read ? r->read(m) : 0;
    if (size >= 4) return v;
    unsigned shift = (offset & 3u) * 8;
    uint32_t mask = size == 1 ? 0xFFu : 0xFFFFu;
    return (v >> shift) & mask;
}

template <class M>
void bank_write(M& m, std::span<const RegDesc<M>> table, uint32_t offset, uint32_t value, unsigned size) {
    const RegDesc<M>* r = bank_find(table, offset);
    if (r == nullptr) {
        log(LogCat::GuestError, "%s: write of 0x%x to unknown register at offset 0x%x", m.name(), value, offset);
        return;
    }
    if (r->access == Access::RO) {
        log(LogCat::GuestError, "%s: write of 0x%x to read-only register %s", m.name(), value, r->name);
        return;
    }
    if (size < 4) {
        unsigned shift = (offset & 3u) * 8;
        uint32_t mask = (size == 1 ? 0xFFu : 0xFFFFu) << shift;
        uint32_t old = (r->read && r->access == Access::RW) ? r->read(m) : 0;
        value = (old & ~mask) | ((value << shift) & mask);
    }
    if (r->write) r->write(m, value);
}

// Resets every register of the table that has a write hook to its reset value.
template <class M>
void bank_reset(M& m, std::span<const RegDesc<M>> table) {
    for (const auto& r : table)
        if (r.write) r.write(m, r.reset);
}

}  // namespace sim
