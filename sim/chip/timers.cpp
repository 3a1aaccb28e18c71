/*
 * Models six down-counters without an event per count. A run records its origin, clock and
 * divisor; the current count is worked out from virtual time, and one event per running timer
 * marks the moment it reaches 0. Writes of TCON start, hold or freeze a run. A change of rate
 * takes the count reached and begins a new run from it, and so does the return of a stopped block
 * clock.
 */
#include "chip/timers.h"

namespace sim {
namespace {

// Interrupt source of each timer.
constexpr unsigned kSource[Timers::kCount] = {irq::TIMER0, irq::TIMER1, irq::TIMER2,
                                              irq::TIMER3, irq::TIMER4, irq::TIMER5};

using u128 = unsigned __int128;

}  // namespace

// The argument must be a plain digit, since it is also pasted into the register names.
#define TIMER_BUFFERS(n)                                                                                  \
    {tcntb(n), "TCNTB" #n, Access::RW, 0, 0xFFFF, REG_FIELD(Timers, t[n].tcntb), nullptr,                   \
     [](Timers& m, uint32_t v) { m.write_tcntb(n, v); }},                                                 \
    {tcmpb(n), "TCMPB" #n, Access::RW, 0, 0xFFFF, REG_FIELD(Timers, t[n].tcmpb)},                           \
    {tcnto(n), "TCNTO" #n, Access::RO, 0, 0, nullptr, [](Timers& m) { return uint32_t{m.count(n)}; }}

const Reg<Timers> Timers::kRegs[] = {
    {TCFG0, "TCFG0", Access::RW, 0, ~0u, REG_FIELD(Timers, tcfg0), nullptr,
     [](Timers& m, uint32_t v) { m.write_tcfg0(v); }},
    {TCFG1, "TCFG1", Access::RW, 0, 0x0FFFFFFF, REG_FIELD(Timers, tcfg1), nullptr,
     [](Timers& m, uint32_t v) { m.write_tcfg1(v); }},
    {TCON, "TCON", Access::RW, 0, TCON_MASK, REG_FIELD(Timers, tcon), nullptr,
     [](Timers& m, uint32_t v) { m.write_tcon(v); }},
    TIMER_BUFFERS(0),
    TIMER_BUFFERS(1),
    TIMER_BUFFERS(2),
    TIMER_BUFFERS(3),
    TIMER_BUFFERS(4),
    {TCNTB5, "TCNTB5", Access::RW, 0, 0xFFFF, REG_FIELD(Timers, t[5].tcntb), nullptr,
     [](Timers& m, uint32_t v) { m.write_tcntb(5, v); }},
    {TCNTO5, "TCNTO5", Access::RO, 0, 0, nullptr, [](Timers& m) { return uint32_t{m.count(5)}; }},
};
#undef TIMER_BUFFERS

Timers::Timers(EventQueue& events, IrqSink& irq, const MclkSource& mclk)
    : RegisterDevice(kRegs), events_(events), irq_(irq), mclk_(mclk) {
    reset();
}

Timers::~Timers() {
    for (auto& t : s.t) events_.cancel(t.underflow);
}

void Timers::reset() {
    // Cancel before the state is replaced, because the event ids are lost with it.
    for (auto& t : s.t) events_.cancel(t.underflow);
    s = State{};
    reset_registers();
}

uint64_t Timers::divisor(int n) const {
    uint32_t p = prescaler(n).get(s.tcfg0);
    uint32_t m = mux(n).get(s.tcfg1);
    if (m > kMuxLast) return 0;  // external clock TCLK: not driven on this board
    // Prescaler 124 and MUX 3 give 125 * 16 = 2000 MCLK cycles per count.
    return uint64_t{p + 1} * (2u << m);
}

uint64_t Timers::rate_hz(int n) const {
    uint64_t d = divisor(n);
    return d == 0 ? 0 : mclk_.mclk_hz() / d;
}

uint64_t Timers::elapsed_ticks(const TimerState& t) const {
    ns_t dt = events_.now() - t.origin_ns;
    // The product needs 128 bits: at 60 MHz, dt * mclk passes 64 bits after about 307 s. Rounding
    // down means only completed counts are taken off.
    uint64_t ticks = static_cast<uint64_t>(u128{dt} * t.mclk / (u128{t.divisor} * NS_PER_S));
    return ticks - t.origin_ticks;
}

uint16_t Timers::count(int n) const {
    const TimerState& t = s.t[n];
    if (!t.counting) return t.count;
    uint64_t e = elapsed_ticks(t);
    // Reads 0 instead of wrapping below it when the underflow is due but its event has not run
    // yet.
    return e >= t.count ? 0 : static_cast<uint16_t>(t.count - e);
}

void Timers::freeze(int n) {
    TimerState& t = s.t[n];
    // Must come before counting is cleared, since count() would then return the value from the
    // start of the run. The part of a count already elapsed is lost.
    t.count = count(n);
    t.counting = false;
    events_.cancel(t.underflow);
}

void Timers::run_from(int n, uint16_t c) {
    TimerState& t = s.t[n];
    events_.cancel(t.underflow);
    t.count = c;
    t.counting = false;
    if (c == 0) return;
    // The run keeps its own copy of the rate, so the time already passed is still measured at the
    // old rate after the registers change.
    t.divisor = divisor(n);
    t.mclk = mclk_.mclk_hz();
    if (t.divisor == 0 || t.mclk == 0) {
        unimplemented("timer %d is clocked from TCLK, which nothing drives; it holds its count", n);
        return;
    }
    t.counting = true;
    t.origin_ns = events_.now();
    t.origin_ticks = 0;
    schedule(n);
}

void Timers::schedule(int n) {
    TimerState& t = s.t[n];
    // The count reaches 0 at tick origin_ticks + count; the first nanosecond at or after it.
    u128 ticks = u128{t.origin_ticks} + t.count;
    u128 num = ticks * t.divisor * NS_PER_S;
    // Rounds up so that the count really is 0 when the event fires. One count of 2 cycles at 60
    // MHz lasts 33.3 ns: at 33 ns no count has elapsed, at 34 ns one has.
    ns_t at = t.origin_ns + static_cast<ns_t>((num + t.mclk - 1) / t.mclk);
    t.underflow = events_.schedule_at(at, [this, n] { on_underflow(n); });
}

void Timers::on_underflow(int n) {
    TimerState& t = s.t[n];
    t.underflow = 0;
    // The origin time stays put and only its tick offset grows, so rounding does not build up over
    // reloads: with a buffer of 4000, the second underflow is placed at tick 8000.
    t.origin_ticks += t.count;
    // An empty buffer ends the run; reloading 0 would schedule the next underflow at the same
    // instant, without end.
    if ((s.tcon & tcon_reload(n)) && t.tcntb != 0) {
        t.count = t.tcntb;
        schedule(n);
    } else {
        t.count = 0;
        t.counting = false;
    }
    irq_.request(kSource[n]);
}

void Timers::rates_changed() {
    for (int n = 0; n < kCount; ++n) {
        TimerState& t = s.t[n];
        // Timers whose rate did not change are left alone, because a new run would cost them their
        // partial count.
        if (t.counting && (t.divisor != divisor(n) || t.mclk != mclk_.mclk_hz())) run_from(n, count(n));
    }
}

void Timers::clock_changed() { rates_changed(); }

void Timers::set_clock(bool on) {
    if (on == clock_on_) return;
    clock_on_ = on;
    for (int n = 0; n < kCount; ++n) {
        TimerState& t = s.t[n];
        // Only timers that were counting are marked, so those at rest stay at rest when the clock
        // returns. The resumed run takes the rate in force at that time.
        if (!on && t.counting) {
            freeze(n);
            t.paused = true;
        } else if (on && t.paused) {
            t.paused = false;
            run_from(n, t.count);
        }
    }
}

void Timers::write_tcfg0(uint32_t v) {
    s.tcfg0 = v;
    rates_changed();
}

void Timers::write_tcfg1(uint32_t v) {
    s.tcfg1 = v;
    if (TCFG1_DMA.get(v)) unimplemented("DMA request selection 0x%x is not modelled", TCFG1_DMA.get(v));
    rates_changed();
}

void Timers::write_tcon(uint32_t v) {
    uint32_t old = s.tcon;
    s.tcon = v;
    for (int n = 0; n < kCount; ++n) {
        TimerState& t = s.t[n];
        // Tested before the start bit, so the update wins when both are set.
        if (s.tcon & tcon_update(n)) {
            // Held at the count buffer for as long as the bit is set.
            events_.cancel(t.underflow);
            t.counting = false;
            t.count = t.tcntb;
        } else if (s.tcon & tcon_start(n)) {
            // Counting begins when the start bit rises or a manual update ends under it; a
            // timer that already ran down stays at 0 through unrelated TCON writes.
            bool begins = !(old & tcon_start(n)) || (old & tcon_update(n));
            if (!t.counting && begins) run_from(n, t.count);
        } else if (t.counting) {
            // The count reached is kept, and a later rise of the start bit goes on from it.
            freeze(n);
        }
    }
}

void Timers::write_tcntb(int n, uint32_t v) {
    s.t[n].tcntb = v;
    // Under a manual update the held count follows the buffer at once; otherwise the new value
    // waits for a reload or an update.
    if (s.tcon & tcon_update(n)) s.t[n].count = static_cast<uint16_t>(v);
}

// The counts TCNTOn are the read-only registers.
bool Timers::steady(uint32_t offset) const {
    const Reg<Timers>* r = reg_at(offset);
    return r != nullptr && r->access == Access::RW;
}

}  // namespace sim
