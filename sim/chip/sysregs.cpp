#include "chip/sysregs.h"

namespace sim {

#define MEMCON_REG(i, name, reset)                                                   \
    {SysRegs::kMemcon + 4 * (i), name, Access::RW, reset,                           \
     [](SysRegs& m) { return m.s.memcon[i]; }, [](SysRegs& m, uint32_t v) { m.s.memcon[i] = v; }}

// Reset values as the chip's documentation gives them (MRSRB6/7 are undefined there: 0).
const RegDesc<SysRegs> SysRegs::kRegs[] = {
    {kSyscfg, "SYSCFG", Access::RW, 0x01, [](SysRegs& m) { return m.s.syscfg; },
     [](SysRegs& m, uint32_t v) { m.s.syscfg = v & 0xFFu; }},
    {kSbuscon, "SBUSCON", Access::RW, 0x80001B1B, [](SysRegs& m) { return m.s.sbuscon; },
     [](SysRegs& m, uint32_t v) { m.s.sbuscon = v; }},
    MEMCON_REG(0, "BWSCON", 0x0),
    MEMCON_REG(1, "BANKCON0", 0x0700),
    MEMCON_REG(2, "BANKCON1", 0x0700),
    MEMCON_REG(3, "BANKCON2", 0x0700),
    MEMCON_REG(4, "BANKCON3", 0x0700),
    MEMCON_REG(5, "BANKCON4", 0x0700),
    MEMCON_REG(6, "BANKCON5", 0x0700),
    MEMCON_REG(7, "BANKCON6", 0x18008),
    MEMCON_REG(8, "BANKCON7", 0x18008),
    MEMCON_REG(9, "REFRESH", 0xAC0000),
    MEMCON_REG(10, "BANKSIZE", 0x0),
    MEMCON_REG(11, "MRSRB6", 0x0),
    MEMCON_REG(12, "MRSRB7", 0x0),
};
#undef MEMCON_REG

SysRegs::SysRegs() { reset(); }

void SysRegs::reset() {
    s = State{};
    bank_reset<SysRegs>(*this, kRegs);
}

uint32_t SysRegs::read(uint32_t offset, unsigned size) { return bank_read<SysRegs>(*this, kRegs, offset, size); }

void SysRegs::write(uint32_t offset, uint32_t value, unsigned size) {
    bank_write<SysRegs>(*this, kRegs, offset, value, size);
}

}  // namespace sim
