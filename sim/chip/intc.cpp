/*
 * Latches requests in INTPND and derives the IRQ and FIQ lines from the pending, mask, mode and
 * in-service bits. When the core acknowledges a line, winner() picks the source by the current
 * priorities and its in-service bit holds that line low until the firmware clears it through
 * I_ISPC or F_ISPC. Both lines are stored values, refreshed by update_irq().
 */
#include "chip/intc.h"

#include <bit>
#include <string>

namespace sim {

// INTPND and the in-service registers change only through requests, acknowledges and the
// clear registers.
const Reg<Intc> Intc::kRegs[] = {
    {INTCON, "INTCON", Access::RW, INTCON_NONVECTORED | INTCON_IRQ_OFF | INTCON_FIQ_OFF, 0x7, REG_FIELD(Intc, intcon)},
    {INTPND, "INTPND", Access::RO, 0, 0, REG_FIELD(Intc, intpnd)},
    {INTMOD, "INTMOD", Access::RW, 0, irq::kSourceMask, REG_FIELD(Intc, intmod)},
    {INTMSK, "INTMSK", Access::RW, irq::kSourceMask | irq::kGlobal, irq::kSourceMask | irq::kGlobal,
     REG_FIELD(Intc, intmsk)},
    // A write of a priority register also sets the current priorities.
    {I_PSLV, "I_PSLV", Access::RW, 0x1B1B1B1B, 0xFFFFFFFF, REG_FIELD(Intc, i_pslv), nullptr,
     [](Intc& m, uint32_t v) { m.s.i_pslv = m.s.i_cslv = v; }},
    {I_PMST, "I_PMST", Access::RW, 0x1F1B, 0x1FFF, REG_FIELD(Intc, i_pmst), nullptr,
     [](Intc& m, uint32_t v) { m.s.i_pmst = m.s.i_cmst = v; }},
    {I_CSLV, "I_CSLV", Access::RO, 0x1B1B1B1B, 0, REG_FIELD(Intc, i_cslv)},
    {I_CMST, "I_CMST", Access::RO, 0x1F1B, 0, REG_FIELD(Intc, i_cmst)},
    {I_ISPR, "I_ISPR", Access::RO, 0, 0, REG_FIELD(Intc, i_ispr)},
    {I_ISPC, "I_ISPC", Access::WO, 0, irq::kSourceMask, nullptr, nullptr,
     [](Intc& m, uint32_t v) {
         m.s.i_ispr &= ~v;
         // Only sources in IRQ mode lose their pending bit: writing 0x3 with INTMOD 0x1 clears
         // just 0x2 in INTPND. F_ISPC does the reverse.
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
    // Latched even when masked, so the source can still raise its line once unmasked. A repeated
    // request before the clear merges into the same bit.
    s.intpnd |= irq::bit(bit);
    update_irq();
    if (on_request) on_request(bit);
}

// Holds IRQ and FIQ sources alike; callers split them by INTMOD.
uint32_t Intc::enabled_sources() const {
    if (s.intmsk & irq::kGlobal) return 0;
    return s.intpnd & ~s.intmsk & irq::kSourceMask;
}

// Leaves INTPND out on purpose of the result: it tells whether some source could raise a FIQ under
// the present settings, not whether one is waiting.
bool Intc::fiq_possible() const {
    if ((s.intcon & INTCON_FIQ_OFF) || (s.intmsk & irq::kGlobal)) return false;
    return (s.intmod & ~s.intmsk & irq::kSourceMask) != 0;
}

namespace {

// The arbiter's layout: group g (A..D = 0..3) holds sources kFirst - 4g - k, k = 0..3;
// the rest, below every group, go in descending bit order.
constexpr unsigned kGroups = 4;
constexpr unsigned kFirst = irq::EINT0;
constexpr uint32_t kGrouped = ((1u << 16) - 1) << irq::TIMER3;  // TIMER3 .. EINT0
constexpr uint32_t PMST_M = 1u << 12;                          // master fixed (1) / rotating (0)
constexpr uint32_t pmst_fixed_slave(unsigned g) { return 1u << (11 - g); }
// Member 2 of group 1 is kFirst - 6; rotate() inverts this with a division and a remainder by 4.
constexpr unsigned source_of(unsigned g, unsigned k) { return kFirst - 4 * g - k; }
// A 2-bit priority: of member k in group g's byte of I_PSLV, of group g in I_PMST.
constexpr unsigned slv_shift(unsigned g, unsigned k) { return 8 * (3 - g) + 6 - 2 * k; }
constexpr unsigned mst_shift(unsigned g) { return 6 - 2 * g; }

int highest(uint32_t bits) { return bits ? 31 - std::countl_zero(bits) : -1; }

// Moves entry `k` of four 2-bit priorities (at shift(k)) to the lowest place, 3; those
// that were below it move up one.
template <class Shift>
uint32_t rotate_to_last(uint32_t reg, unsigned k, Shift shift) {
    // Read before the loop overwrites entry k. With 0x1B in the I_CSLV layout (priorities 0, 1, 2,
    // 3) and k = 1, the entries become 0, 3, 1, 2, which is 0x36. Distinct priorities stay
    // distinct.
    unsigned served = (reg >> shift(k)) & 3u;
    for (unsigned i = 0; i < 4; i++) {
        unsigned p = (reg >> shift(i)) & 3u;
        unsigned q = i == k ? 3u : p > served ? p - 1 : p;
        reg = (reg & ~(3u << shift(i))) | (q << shift(i));
    }
    return reg;
}

}  // namespace

// Two rounds, the lowest number winning in each: first among the members of a group, then among
// the groups that have a candidate. The comparisons are strict, so on equal priorities the earlier
// member or group, with the higher source bit, wins. Returns -1 if `bits` is empty.
int Intc::winner(uint32_t bits) const {
    int best = -1;
    unsigned best_group = 4;
    for (unsigned g = 0; g < kGroups; g++) {
        int pick = -1;
        unsigned pick_pri = 4;
        for (unsigned k = 0; k < 4; k++) {
            unsigned src = source_of(g, k);
            unsigned pri = (s.i_cslv >> slv_shift(g, k)) & 3u;
            if ((bits >> src) & 1u && pri < pick_pri) {
                pick = static_cast<int>(src);
                pick_pri = pri;
            }
        }
        if (pick < 0) continue;
        unsigned gpri = (s.i_cmst >> mst_shift(g)) & 3u;
        if (best < 0 || gpri < best_group) {
            best = pick;
            best_group = gpri;
        }
    }
    // Ungrouped sources get their turn only when no grouped one is in `bits`.
    return best >= 0 ? best : highest(bits & ~kGrouped);
}

void Intc::rotate(unsigned bit) {
    if (!((kGrouped >> bit) & 1u)) return;
    unsigned g = (kFirst - bit) / 4, k = (kFirst - bit) % 4;
    // Rotation changes only the current priorities; I_PSLV and I_PMST keep what was programmed. A
    // set bit means fixed, so with the reset value 0x1F1B nothing rotates.
    if (!(s.i_pmst & pmst_fixed_slave(g)))
        s.i_cslv = rotate_to_last(s.i_cslv, k, [g](unsigned i) { return slv_shift(g, i); });
    if (!(s.i_pmst & PMST_M)) s.i_cmst = rotate_to_last(s.i_cmst, g, mst_shift);
}

void Intc::update_irq() {
    uint32_t e = enabled_sources();
    // Any source in service holds the line low, whatever the priority of a newcomer. IRQ and FIQ
    // have separate in-service registers, so an IRQ being served does not hold back a FIQ.
    irq_line_ = (s.intcon & INTCON_IRQ_OFF) == 0 && s.i_ispr == 0 && (e & ~s.intmod) != 0;
    fiq_line_ = (s.intcon & INTCON_FIQ_OFF) == 0 && s.f_ispr == 0 && (e & s.intmod) != 0;
    if (trace_) trace_changes(false);
}

void Intc::set_trace(TraceSink* trace, const EventQueue* clock) {
    // Without a clock tracing stays off, since trace_changes() needs it for the time stamps. The
    // traced copies start at the present state, so only later changes are recorded.
    trace_ = clock ? trace : nullptr;
    clock_ = clock;
    traced_pnd_ = s.intpnd;
    traced_isr_ = s.i_ispr | s.f_ispr;
    traced_irq_ = irq_line_;
    traced_fiq_ = fiq_line_;
}

void Intc::trace_changes(bool all) {
    ns_t t = clock_->now();
    if (all || s.intpnd != traced_pnd_) trace_->event(t, "intpnd", std::to_string(s.intpnd));
    uint32_t isr = s.i_ispr | s.f_ispr;
    if (all || isr != traced_isr_) trace_->event(t, "in_service", std::to_string(isr));
    if (all || irq_line_ != traced_irq_) trace_->event(t, "irq", irq_line_ ? "true" : "false");
    if (all || fiq_line_ != traced_fiq_) trace_->event(t, "fiq", fiq_line_ ? "true" : "false");
    traced_pnd_ = s.intpnd;
    traced_isr_ = isr;
    traced_irq_ = irq_line_;
    traced_fiq_ = fiq_line_;
}

int Intc::acknowledge_irq() {
    if (!irq_line_) return -1;
    // The shift below needs a valid bit: a high line means that the last update_irq() saw an
    // enabled IRQ source pending. INTPND keeps the bit until I_ISPC is written.
    int bit = winner(enabled_sources() & ~s.intmod);
    s.i_ispr |= 1u << bit;
    rotate(static_cast<unsigned>(bit));
    update_irq();
    return bit;
}

// Uses the same current priorities as an IRQ but does not rotate them.
int Intc::acknowledge_fiq() {
    if (!fiq_line_) return -1;
    int bit = winner(enabled_sources() & s.intmod);
    s.f_ispr |= 1u << bit;
    update_irq();
    return bit;
}

// No register in the table has a read handler, so reading one changes no state.
bool Intc::steady(uint32_t offset) const { return readable(offset); }

}  // namespace sim
