/*
 * Derives MCLK and the set of running peripheral clocks from the registers and tells the listeners
 * when either changes. A CLKCON write picks the power mode and leaves an idle request for the
 * core; wake() returns to normal. GatedDevice checks the same set of clocks before it lets a
 * register access through to its block.
 */
#include "chip/clkpower.h"

#include "chip/irq.h"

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
    uint32_t before = running_clocks();
    if (events_) events_->cancel(relock_);
    relock_ = 0;
    s = State{};
    reset_registers();
    idle_request_ = false;
    mode_ = Mode::Normal;
    stop_woken_ = false;
    gates_changed(before);
    recompute();
}

// `before` is running_clocks() taken before the caller touched CLKCON or the mode. Entering IDLE
// alone leaves the set as it was, so it starts no new epoch and calls nobody.
void ClkPower::gates_changed(uint32_t before) {
    if (running_clocks() == before) return;
    gate_epoch_++;
    for (auto& fn : gate_listeners_) fn();
}

void ClkPower::write_pllcon(uint32_t v) {
    s.pllcon = v;
    recompute();
}

void ClkPower::write_clkcon(uint32_t v) {
    uint32_t before = running_clocks();
    s.clkcon = v;
    Mode m = Mode::Normal;
    // STOP wins over IDLE when both bits are set. SL_IDLE without IDLE leaves the mode normal.
    if (v & CLKCON_STOP) {
        m = Mode::Stop;
    } else if (v & CLKCON_IDLE) {
        m = (v & CLKCON_SL_IDLE) ? Mode::SlIdle : Mode::Idle;
        if (m == Mode::SlIdle && (v & CLK_ALL) != CLK_LCDC)
            guest_error("SL_IDLE entered with CLKCON 0x%x: the LCD controller's clock must be the only one on (0x46)", v);
    }
    if (m != Mode::Normal) {
        // A wake-up left from an earlier STOP must not end the new one at once.
        stop_woken_ = false;
        idle_request_ = true;
    }
    mode_ = m;
    gates_changed(before);
}

void ClkPower::write_clkslow(uint32_t v) {
    s.clkslow = v;
    // Only reported here: recompute() looks at the slow bit alone, so MCLK stays on the PLL.
    if ((s.clkslow & PLL_OFF) && !(s.clkslow & SLOW_BIT))
        guest_error("PLL switched off outside slow mode (CLKSLOW 0x%x); PLL kept on", v);
    recompute();
}

void ClkPower::wake() {
    if (!mode_bits_stay_) s.clkcon &= ~(CLKCON_IDLE | CLKCON_STOP);
    idle_request_ = false;
    set_mode(Mode::Normal);
}

void ClkPower::set_mode(Mode m) {
    uint32_t before = running_clocks();
    mode_ = m;
    stop_woken_ = false;
    gates_changed(before);
}

uint32_t ClkPower::running_clocks() const {
    switch (mode_) {
    case Mode::Stop: return 0;
    case Mode::SlIdle: return s.clkcon & CLK_LCDC;
    default: return s.clkcon & CLK_ALL;
    }
}

// Widened to 64 bits because 4096 × 10^9 overflows 32; at LOCKTIME 0xFFF the result is 512000 ns.
ns_t ClkPower::lock_time_ns() const { return (uint64_t{s.locktime} + 1) * NS_PER_S / kClkin; }

void ClkPower::note_request(unsigned source) {
    if (mode_ != Mode::Stop) return;
    if (source != irq::RTC && (source < irq::EINT4567 || source > irq::EINT0)) return;
    if (!events_) {
        stop_woken_ = true;
        return;
    }
    // Further requests during the relock neither restart nor lengthen it.
    if (events_->pending(relock_)) return;
    relock_ = events_->schedule_in(lock_time_ns(), [this] {
        relock_ = 0;
        // The mode is checked again, as it may have changed during the lock time.
        if (mode_ == Mode::Stop) stop_woken_ = true;
    });
}

bool GatedDevice::open(uint32_t offset, const char* what) {
    if (clk_.clocks_on(enables_)) return true;
    // One report per epoch; told_epoch_ starts at a value the count does not begin with, so the
    // first blocked access is reported too.
    if (told_epoch_ != clk_.gate_epoch()) {
        told_epoch_ = clk_.gate_epoch();
        guest_error("%s at offset 0x%x while the block's clock is off (CLKCON 0x%x): %s", what, offset,
                    clk_.state().clkcon, *what == 'r' ? "reads 0" : "lost");
    }
    return false;
}

uint32_t GatedDevice::read(uint32_t offset, unsigned size) {
    return open(offset, "read") ? inner_.read(offset, size) : 0;
}

void GatedDevice::write(uint32_t offset, uint32_t value, unsigned size) {
    if (open(offset, "write")) inner_.write(offset, value, size);
}

void ClkPower::recompute() {
    uint32_t hz;
    if (s.clkslow & SLOW_BIT) {
        uint32_t slow = SLOW_VAL.get(s.clkslow);
        // SLOW_VAL 9 gives 8000000 / 18 = 444444 Hz; 0 is handled apart to avoid dividing by zero.
        hz = slow ? kClkin / (2 * slow) : kClkin;
    } else {
        uint64_t mdiv = PLL_MDIV.get(s.pllcon);
        uint64_t pdiv = PLL_PDIV.get(s.pllcon);
        uint64_t sdiv = PLL_SDIV.get(s.pllcon);
        // PLLCON 0x38080 gives 64 × 8 MHz / (10 << 0) = 51.2 MHz.
        hz = static_cast<uint32_t>((mdiv + 8) * kClkin / ((pdiv + 2) << sdiv));
    }
    if (hz == mclk_) return;
    // Stored before the calls so that listeners read the new rate from mclk_hz().
    mclk_ = hz;
    for (auto& fn : listeners_) fn();
}

}  // namespace sim
