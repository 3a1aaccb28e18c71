#include "chip/timers.h"

#include "core/log.h"

namespace sim {
namespace {

// Interrupt source of each timer (timer 0 is bit 13, timer 5 bit 8).
constexpr unsigned kIrqBit[Timers::kCount] = {13, 12, 11, 10, 9, 8};
// Start bit of each timer's TCON field; manual update is the next bit up.
constexpr unsigned kTconShift[Timers::kCount] = {0, 8, 12, 16, 20, 24};

bool tcon_start(uint32_t tcon, int n) { return (tcon >> kTconShift[n]) & 1u; }
bool tcon_update(uint32_t tcon, int n) { return (tcon >> (kTconShift[n] + 1)) & 1u; }
// Timer 5 has no inverter: its auto-reload bit sits one lower.
bool tcon_reload(uint32_t tcon, int n) { return (tcon >> (kTconShift[n] + (n == 5 ? 2 : 3))) & 1u; }

using u128 = unsigned __int128;

}  // namespace

#define TIMER_BUFFERS(n, off)                                                                    \
    {off, "TCNTB" #n, Access::RW, 0, [](Timers& m) { return uint32_t{m.s.t[n].tcntb}; },          \
     [](Timers& m, uint32_t v) { m.write_tcntb(n, v); }},                                        \
    {off + 4, "TCMPB" #n, Access::RW, 0, [](Timers& m) { return uint32_t{m.s.t[n].tcmpb}; },      \
     [](Timers& m, uint32_t v) { m.s.t[n].tcmpb = static_cast<uint16_t>(v); }},                  \
    {off + 8, "TCNTO" #n, Access::RO, 0, [](Timers& m) { return uint32_t{m.count(n)}; }, nullptr}

const RegDesc<Timers> Timers::kRegs[] = {
    {0x00, "TCFG0", Access::RW, 0, [](Timers& m) { return m.s.tcfg0; }, [](Timers& m, uint32_t v) { m.write_tcfg0(v); }},
    {0x04, "TCFG1", Access::RW, 0, [](Timers& m) { return m.s.tcfg1; }, [](Timers& m, uint32_t v) { m.write_tcfg1(v); }},
    {0x08, "TCON", Access::RW, 0, [](Timers& m) { return m.s.tcon; }, [](Timers& m, uint32_t v) { m.write_tcon(v); }},
    TIMER_BUFFERS(0, 0x0C),
    TIMER_BUFFERS(1, 0x18),
    TIMER_BUFFERS(2, 0x24),
    TIMER_BUFFERS(3, 0x30),
    TIMER_BUFFERS(4, 0x3C),
    {0x48, "TCNTB5", Access::RW, 0, [](Timers& m) { return uint32_t{m.s.t[5].tcntb}; },
     [](Timers& m, uint32_t v) { m.write_tcntb(5, v); }},
    {0x4C, "TCNTO5", Access::RO, 0, [](Timers& m) { return uint32_t{m.count(5)}; }, nullptr},
};
#undef TIMER_BUFFERS

Timers::Timers(EventQueue& events, IrqSink& irq, const MclkSource& mclk)
    : events_(events), irq_(irq), mclk_(mclk) {
    reset();
}

Timers::~Timers() {
    for (auto& t : s.t) events_.cancel(t.underflow);
}

void Timers::reset() {
    for (auto& t : s.t) events_.cancel(t.underflow);
    s = State{};
    bank_reset<Timers>(*this, kRegs);
}

uint32_t Timers::read(uint32_t offset, unsigned size) { return bank_read<Timers>(*this, kRegs, offset, size); }

void Timers::write(uint32_t offset, uint32_t value, unsigned size) {
    bank_write<Timers>(*this, kRegs, offset, value, size);
}

uint64_t Timers::divisor(int n) const {
    uint32_t prescaler = (s.tcfg0 >> (8 * (n / 2))) & 0xFFu;
    uint32_t mux = (s.tcfg1 >> (4 * n)) & 0xFu;
    if (mux > 4) return 0;  // external clock TCLK: not driven on this board
    return uint64_t{prescaler + 1} * (2u << mux);
}

uint64_t Timers::rate_hz(int n) const {
    uint64_t d = divisor(n);
    return d == 0 ? 0 : mclk_.mclk_hz() / d;
}

uint64_t Timers::elapsed_ticks(const TimerState& t) const {
    ns_t dt = events_.now() - t.origin_ns;
    uint64_t ticks = static_cast<uint64_t>(u128{dt} * t.mclk / (u128{t.divisor} * NS_PER_S));
    return ticks - t.origin_ticks;
}

uint16_t Timers::count(int n) const {
    const TimerState& t = s.t[n];
    if (!t.counting) return t.count;
    uint64_t e = elapsed_ticks(t);
    return e >= t.count ? 0 : static_cast<uint16_t>(t.count - e);
}

void Timers::freeze(int n) {
    TimerState& t = s.t[n];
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
    t.divisor = divisor(n);
    t.mclk = mclk_.mclk_hz();
    if (t.divisor == 0 || t.mclk == 0) {
        log(LogCat::Unimp, "timers: timer %d is clocked from TCLK, which nothing drives; it holds its count", n);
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
    ns_t at = t.origin_ns + static_cast<ns_t>((num + t.mclk - 1) / t.mclk);
    t.underflow = events_.schedule_at(at, [this, n] { on_underflow(n); });
}

void Timers::on_underflow(int n) {
    TimerState& t = s.t[n];
    t.underflow = 0;
    t.origin_ticks += t.count;
    if (tcon_reload(s.tcon, n) && t.tcntb != 0) {
        t.count = t.tcntb;
        schedule(n);
    } else {
        t.count = 0;
        t.counting = false;
    }
    irq_.request(kIrqBit[n]);
}

void Timers::rates_changed() {
    for (int n = 0; n < kCount; ++n) {
        TimerState& t = s.t[n];
        if (t.counting && (t.divisor != divisor(n) || t.mclk != mclk_.mclk_hz())) run_from(n, count(n));
    }
}

void Timers::clock_changed() { rates_changed(); }

void Timers::write_tcfg0(uint32_t v) {
    s.tcfg0 = v;
    rates_changed();
}

void Timers::write_tcfg1(uint32_t v) {
    s.tcfg1 = v & 0x0FFFFFFFu;
    if ((v >> 24) & 0xFu) log(LogCat::Unimp, "timers: DMA request selection 0x%x is not modelled", (v >> 24) & 0xFu);
    rates_changed();
}

void Timers::write_tcon(uint32_t v) {
    uint32_t old = s.tcon;
    s.tcon = v & 0x07FFFF1Fu;
    for (int n = 0; n < kCount; ++n) {
        TimerState& t = s.t[n];
        if (tcon_update(s.tcon, n)) {
            // Held at the count buffer for as long as the bit is set.
            events_.cancel(t.underflow);
            t.counting = false;
            t.count = t.tcntb;
        } else if (tcon_start(s.tcon, n)) {
            // Counting begins when the start bit rises or a manual update ends under it; a
            // timer that already ran down stays at 0 through unrelated TCON writes.
            bool begins = !tcon_start(old, n) || tcon_update(old, n);
            if (!t.counting && begins) run_from(n, t.count);
        } else if (t.counting) {
            freeze(n);
        }
    }
}

void Timers::write_tcntb(int n, uint32_t v) {
    s.t[n].tcntb = static_cast<uint16_t>(v);
    if (tcon_update(s.tcon, n)) s.t[n].count = s.t[n].tcntb;
}

}  // namespace sim
