#include "chip/clkpower.h"

namespace sim {
namespace {

using R = RegDesc<ClkPower>;

constexpr R kRegs[] = {
    {0x00, "PLLCON", Access::RW, 0x38080, [](ClkPower& m) { return m.s.pllcon; },
     [](ClkPower& m, uint32_t v) { m.write_pllcon(v); }},
    {0x04, "CLKCON", Access::RW, 0x7FF8, [](ClkPower& m) { return m.s.clkcon; },
     [](ClkPower& m, uint32_t v) { m.write_clkcon(v); }},
    {0x08, "CLKSLOW", Access::RW, 0x9, [](ClkPower& m) { return m.s.clkslow; },
     [](ClkPower& m, uint32_t v) { m.write_clkslow(v); }},
    {0x0C, "LOCKTIME", Access::RW, 0xFFF, [](ClkPower& m) { return m.s.locktime; },
     [](ClkPower& m, uint32_t v) { m.s.locktime = v & 0xFFF; }},
};

}  // namespace

ClkPower::ClkPower() { reset(); }

void ClkPower::reset() {
    s = State{};
    bank_reset<ClkPower>(*this, kRegs);
    idle_request_ = false;
    recompute();
}

uint32_t ClkPower::read(uint32_t offset, unsigned size) { return bank_read<ClkPower>(*this, kRegs, offset, size); }

void ClkPower::write(uint32_t offset, uint32_t value, unsigned size) {
    bank_write<ClkPower>(*this, kRegs, offset, value, size);
}

void ClkPower::write_pllcon(uint32_t v) {
    s.pllcon = v & 0xFF3F3;
    recompute();
}

void ClkPower::write_clkcon(uint32_t v) {
    s.clkcon = v & 0x7FFF;
    if (v & 0x3u) log(LogCat::Unimp, "clkpower: SL_IDLE/STOP mode (CLKCON 0x%x) is modelled as IDLE", v);
    if (v & 0x7u) {
        s.clkcon |= kIdleBit;
        s.clkcon &= ~0x3u;
        idle_request_ = true;
    }
}

void ClkPower::write_clkslow(uint32_t v) {
    s.clkslow = v & 0x3F;
    if ((s.clkslow & 0x20) && !(s.clkslow & 0x10))
        log(LogCat::GuestError, "clkpower: PLL switched off outside slow mode (CLKSLOW 0x%x); PLL kept on", v);
    recompute();
}

void ClkPower::wake() {
    s.clkcon &= ~kIdleBit;
    idle_request_ = false;
}

void ClkPower::recompute() {
    uint32_t hz;
    if (s.clkslow & 0x10) {
        uint32_t slow = s.clkslow & 0xF;
        hz = slow ? kClkin / (2 * slow) : kClkin;
    } else {
        uint64_t mdiv = (s.pllcon >> 12) & 0xFF;
        uint64_t pdiv = (s.pllcon >> 4) & 0x3F;
        uint64_t sdiv = s.pllcon & 0x3;
        hz = static_cast<uint32_t>((mdiv + 8) * kClkin / ((pdiv + 2) << sdiv));
    }
    if (hz == mclk_) return;
    mclk_ = hz;
    for (auto& fn : listeners_) fn();
}

}  // namespace sim
