/*
 * Implements register blocks that only store values and give them back. Each table row ties a
 * register to one slot of the array r, so slot numbers must be unique within a table and below
 * kMaxRegisters.
 */
#include "chip/sysregs.h"

namespace sim {

// Only the pointer to the name is kept, so the string must outlive the object.
StoredRegs::StoredRegs(const char* name, std::span<const Reg<StoredRegs>> regs) : RegisterDevice(regs), name_(name) {
    // A longer table would need slots beyond the array, so it is refused before reset touches any.
    if (regs.size() > kMaxRegisters) throw std::logic_error(std::string(name) + ": more registers than StoredRegs holds");
    reset();
}

void StoredRegs::reset() {
    s = State{};
    reset_registers();
}

using namespace sysregs;

#define STORED(off, i, name, reset, mask) {off, name, Access::RW, reset, mask, REG_FIELD(StoredRegs, r[i])}

// Reset values as the chip's documentation gives them (MRSRB6/7 are undefined there: 0).
const Reg<StoredRegs> StoredRegs::kSyscfg[1] = {STORED(0x0, 0, "SYSCFG", 0x01, 0xFF)};
const Reg<StoredRegs> StoredRegs::kSbuscon[1] = {STORED(0x0, 0, "SBUSCON", 0x80001B1B, ~0u)};
// BWSCON takes slot 0, which puts BANKCONn in slot n + 1.
const Reg<StoredRegs> StoredRegs::kMemcon[13] = {
    STORED(BWSCON, 0, "BWSCON", 0x0, ~0u),
    STORED(BANKCON0, 1, "BANKCON0", 0x0700, ~0u),
    STORED(BANKCON0 + 0x04, 2, "BANKCON1", 0x0700, ~0u),
    STORED(BANKCON0 + 0x08, 3, "BANKCON2", 0x0700, ~0u),
    STORED(BANKCON0 + 0x0C, 4, "BANKCON3", 0x0700, ~0u),
    STORED(BANKCON0 + 0x10, 5, "BANKCON4", 0x0700, ~0u),
    STORED(BANKCON0 + 0x14, 6, "BANKCON5", 0x0700, ~0u),
    STORED(BANKCON0 + 0x18, 7, "BANKCON6", 0x18008, ~0u),
    STORED(BANKCON0 + 0x1C, 8, "BANKCON7", 0x18008, ~0u),
    STORED(REFRESH, 9, "REFRESH", 0xAC0000, ~0u),
    STORED(BANKSIZE, 10, "BANKSIZE", 0x0, ~0u),
    STORED(MRSRB6, 11, "MRSRB6", 0x0, ~0u),
    STORED(MRSRB7, 12, "MRSRB7", 0x0, ~0u),
};

#undef STORED

}  // namespace sim
