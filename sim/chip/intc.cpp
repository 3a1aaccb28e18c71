#include "chip/intc.h"

#include <bit>

namespace sim {

// INTPND and the in-service registers change only through requests, acknowledges and the
// clear registers.
const Reg<Intc> Intc::kRegs[] = {
    {INTCON, "INTCON", Access::RW, INTCON_NONVECTORED | INTCON_IRQ_OFF | INTCON_FIQ_OFF, 0x7, REG_FIELD(Intc, intcon)},
    {INTPND, "INTPND", Access::RO, 0, 0, REG_FIELD(Intc, intpnd)},
    {INTMOD, "INTMOD", Access::RW, 0, irq::kSourceMask, REG_FIELD(Intc, intmod)},
    {INTMSK, "INTMSK", Access::RW, irq::kSourceMask | irq::kGlobal, irq::kSourceMask | irq::kGlobal,
     REG_FIELD(Intc, intmsk)},
    {I_PSLV, "I_PSLV", Access::RW, 0x1B1B1B1B, 0xFFFFFFFF, REG_FIELD(Intc, i_pslv)},
    {I_PMST, "I_PMST", Access::RW, 0x1F1B, 0xFFFF, REG_FIELD(Intc, i_pmst)},
    {I_CSLV, "I_CSLV", Access::RO, 0x1B1B1B1B, 0, nullptr, [](Intc& m) { return m.s.i_pslv; }},
    {I_CMST, "I_CMST", Access::RO, 0x1F1B, 0, nullptr, [](Intc& m) { return m.s.i_pmst; }},
    {I_ISPR, "I_ISPR", Access::RO, 0, 0, REG_FIELD(Intc, i_ispr)},
    {I_ISPC, "I_ISPC", Access::WO, 0, irq::kSourceMask, nullptr, nullptr,
     [](Intc& m, uint32_t v) {
         m.s.i_ispr &= ~v;
         m.s.intpnd &= ~(v & ~m.s.intmod);
     }},
    {F_ISPR, "F_ISPR", Access::RO, 0, 0, REG_FIELD(Intc, f_ispr)},
    {F_ISPC, "F_ISPC", Access::WO, 0, irq::kSourceMask, nullptr, nullptr,
     [](Intc& m, uint32_t v) {
         m.s.f_ispr &= ~v;
         m.s.intpnd &= ~(v & m.s.intmod);
     }},
};

Intc::Intc() : RegisterDevice(kRegs) { reset(); }

void Intc::reset() {
    s = State{};
    reset_registers();
    update_irq();
}

void Intc::request(unsigned bit) {
    if (bit >= irq::kSources) {
        guest_error("request of unknown source %u", bit);
        return;
    }
    s.intpnd |= irq::bit(bit);
    update_irq();
}

uint32_t Intc::enabled_sources() const {
    if (s.intmsk & irq::kGlobal) return 0;
    return s.intpnd & ~s.intmsk & irq::kSourceMask;
}

bool Intc::fiq_possible() const {
    if ((s.intcon & INTCON_FIQ_OFF) || (s.intmsk & irq::kGlobal)) return false;
    return (s.intmod & ~s.intmsk & irq::kSourceMask) != 0;
}

int Intc::highest(uint32_t bits) { return bits ? 31 - std::countl_zero(bits) : -1; }

void Intc::update_irq() {
    uint32_t e = enabled_sources();
    irq_line_ = (s.intcon & INTCON_IRQ_OFF) == 0 && s.i_ispr == 0 && (e & ~s.intmod) != 0;
    fiq_line_ = (s.intcon & INTCON_FIQ_OFF) == 0 && s.f_ispr == 0 && (e & s.intmod) != 0;
}

int Intc::acknowledge_irq() {
    if (!irq_line_) return -1;
    int bit = highest(enabled_sources() & ~s.intmod);
    s.i_ispr |= 1u << bit;
    update_irq();
    return bit;
}

int Intc::acknowledge_fiq() {
    if (!fiq_line_) return -1;
    int bit = highest(enabled_sources() & s.intmod);
    s.f_ispr |= 1u << bit;
    update_irq();
    return bit;
}

bool Intc::steady(uint32_t offset) const { return readable(offset); }

}  // namespace sim
