#include "chip/clkpower.h"

namespace sim {

const Reg<ClkPower> ClkPower::kRegs[] = {
    {PLLCON, "PLLCON", Access::RW, 0x38080, PLL_MDIV.mask() | PLL_PDIV.mask() | PLL_SDIV.mask(),
     REG_FIELD(ClkPower, pllcon), nullptr, [](ClkPower& m, uint32_t v) { m.write_pllcon(v); }},
    {CLKCON, "CLKCON", Access::RW, 0x7FF8, 0x7FFF, REG_FIELD(ClkPower, clkcon), nullptr,
     [](ClkPower& m, uint32_t v) { m.write_clkcon(v); }},
    {CLKSLOW, "CLKSLOW", Access::RW, 0x9, PLL_OFF | SLOW_BIT | SLOW_VAL.mask(), REG_FIELD(ClkPower, clkslow), nullptr,
     [](ClkPower& m, uint32_t v) { m.write_clkslow(v); }},
    {LOCKTIME, "LOCKTIME", Access::RW, 0xFFF, 0xFFF, REG_FIELD(ClkPower, locktime)},
};

ClkPower::ClkPower() : RegisterDevice(kRegs) { reset(); }

void ClkPower::reset() {
    s = State{};
    reset_registers();
    idle_request_ = false;
    recompute();
}

void ClkPower::write_pllcon(uint32_t v) {
    s.pllcon = v;
    recompute();
}

void ClkPower::write_clkcon(uint32_t v) {
    s.clkcon = v;
    if (v & (CLKCON_STOP | CLKCON_SL_IDLE)) unimplemented("SL_IDLE/STOP mode (CLKCON 0x%x) is modelled as IDLE", v);
    if (v & CLKCON_MODES) {
        s.clkcon = (s.clkcon | CLKCON_IDLE) & ~(CLKCON_STOP | CLKCON_SL_IDLE);
        idle_request_ = true;
    }
}

void ClkPower::write_clkslow(uint32_t v) {
    s.clkslow = v;
    if ((s.clkslow & PLL_OFF) && !(s.clkslow & SLOW_BIT))
        guest_error("PLL switched off outside slow mode (CLKSLOW 0x%x); PLL kept on", v);
    recompute();
}

void ClkPower::wake() {
    s.clkcon &= ~CLKCON_IDLE;
    idle_request_ = false;
}

void ClkPower::recompute() {
    uint32_t hz;
    if (s.clkslow & SLOW_BIT) {
        uint32_t slow = SLOW_VAL.get(s.clkslow);
        hz = slow ? kClkin / (2 * slow) : kClkin;
    } else {
        uint64_t mdiv = PLL_MDIV.get(s.pllcon);
        uint64_t pdiv = PLL_PDIV.get(s.pllcon);
        uint64_t sdiv = PLL_SDIV.get(s.pllcon);
        hz = static_cast<uint32_t>((mdiv + 8) * kClkin / ((pdiv + 2) << sdiv));
    }
    if (hz == mclk_) return;
    mclk_ = hz;
    for (auto& fn : listeners_) fn();
}

}  // namespace sim
