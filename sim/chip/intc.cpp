#include "chip/intc.h"

#include <bit>

namespace sim {
namespace {

using R = RegDesc<Intc>;

// INTPND and the in-service registers change only through requests, acknowledges and
// the clear registers, so their write hooks are only used by reset.
constexpr R kRegs[] = {
    {0x00, "INTCON", Access::RW, 0x7, [](Intc& m) { return m.s.intcon; },
     [](Intc& m, uint32_t v) { m.s.intcon = v & 0x7; }},
    {0x04, "INTPND", Access::RO, 0, [](Intc& m) { return m.s.intpnd; },
     [](Intc& m, uint32_t v) { m.s.intpnd = v; }},
    {0x08, "INTMOD", Access::RW, 0, [](Intc& m) { return m.s.intmod; },
     [](Intc& m, uint32_t v) { m.s.intmod = v & Intc::kSourceMask; }},
    {0x0C, "INTMSK", Access::RW, 0x07FFFFFF, [](Intc& m) { return m.s.intmsk; },
     [](Intc& m, uint32_t v) { m.s.intmsk = v & (Intc::kSourceMask | Intc::kGlobal); }},
    {0x10, "I_PSLV", Access::RW, 0x1B1B1B1B, [](Intc& m) { return m.s.i_pslv; },
     [](Intc& m, uint32_t v) { m.s.i_pslv = v; }},
    {0x14, "I_PMST", Access::RW, 0x1F1B, [](Intc& m) { return m.s.i_pmst; },
     [](Intc& m, uint32_t v) { m.s.i_pmst = v & 0xFFFF; }},
    {0x18, "I_CSLV", Access::RO, 0, [](Intc& m) { return m.s.i_pslv; }, nullptr},
    {0x1C, "I_CMST", Access::RO, 0, [](Intc& m) { return m.s.i_pmst; }, nullptr},
    {0x20, "I_ISPR", Access::RO, 0, [](Intc& m) { return m.s.i_ispr; },
     [](Intc& m, uint32_t v) { m.s.i_ispr = v; }},
    {0x24, "I_ISPC", Access::WO, 0, nullptr,
     [](Intc& m, uint32_t v) {
         v &= Intc::kSourceMask;
         m.s.i_ispr &= ~v;
         m.s.intpnd &= ~(v & ~m.s.intmod);
     }},
    {0x38, "F_ISPR", Access::RO, 0, [](Intc& m) { return m.s.f_ispr; },
     [](Intc& m, uint32_t v) { m.s.f_ispr = v; }},
    {0x3C, "F_ISPC", Access::WO, 0, nullptr,
     [](Intc& m, uint32_t v) {
         v &= Intc::kSourceMask;
         m.s.f_ispr &= ~v;
         m.s.intpnd &= ~(v & m.s.intmod);
     }},
};

}  // namespace

Intc::Intc() { reset(); }

void Intc::reset() {
    s = State{};
    bank_reset<Intc>(*this, kRegs);
    update_irq();
}

uint32_t Intc::read(uint32_t offset, unsigned size) { return bank_read<Intc>(*this, kRegs, offset, size); }

void Intc::write(uint32_t offset, uint32_t value, unsigned size) {
    // I_ISPC and F_ISPC clear what was in service when they were written; the write hooks
    // of the read-only registers are never reached here (bank_write refuses them).
    bank_write<Intc>(*this, kRegs, offset, value, size);
    update_irq();
}

void Intc::request(unsigned bit) {
    if (bit >= kSources) {
        log(LogCat::GuestError, "intc: request of unknown source %u", bit);
        return;
    }
    s.intpnd |= 1u << bit;
    update_irq();
}

uint32_t Intc::enabled_sources() const {
    if (s.intmsk & kGlobal) return 0;
    return s.intpnd & ~s.intmsk & kSourceMask;
}

bool Intc::fiq_possible() const {
    if ((s.intcon & 1u) || (s.intmsk & kGlobal)) return false;
    return (s.intmod & ~s.intmsk & kSourceMask) != 0;
}

int Intc::highest(uint32_t bits) { return bits ? 31 - std::countl_zero(bits) : -1; }

void Intc::update_irq() {
    uint32_t e = enabled_sources();
    irq_line_ = (s.intcon & 2u) == 0 && s.i_ispr == 0 && (e & ~s.intmod) != 0;
    fiq_line_ = (s.intcon & 1u) == 0 && s.f_ispr == 0 && (e & s.intmod) != 0;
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

}  // namespace sim
