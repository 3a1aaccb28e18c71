#include "chip/watchdog.h"

namespace sim {
namespace {
using u128 = unsigned __int128;
}  // namespace

// Reset values as the chip documents them: enabled, prescaler 128, 1/16, reset on.
const Reg<Watchdog> Watchdog::kRegs[] = {
    {WTCON, "WTCON", Access::RW, 0x8021, WTCON_MASK, REG_FIELD(Watchdog, wtcon), nullptr,
     [](Watchdog& m, uint32_t v) { m.write_wtcon(v); }},
    {WTDAT, "WTDAT", Access::RW, 0x8000, 0xFFFF, REG_FIELD(Watchdog, wtdat)},
    {WTCNT, "WTCNT", Access::RW, 0x8000, 0xFFFF, REG_FIELD(Watchdog, held_count),
     [](Watchdog& m) { return uint32_t{m.count()}; }, [](Watchdog& m, uint32_t v) { m.write_wtcnt(v); }},
};

Watchdog::Watchdog(EventQueue& events, IrqSink& irq, const MclkSource& mclk)
    : RegisterDevice(kRegs), events_(events), irq_(irq), mclk_(mclk) {
    reset();
}

Watchdog::~Watchdog() { events_.cancel(s.timeout_event); }

void Watchdog::reset() {
    events_.cancel(s.timeout_event);
    uint64_t timeouts = s.timeouts;  // kept over resets: how often it bit, for the user
    s = State{};
    s.timeouts = timeouts;
    reset_registers();
    // Enabled at reset: it counts down from the reset count.
    run_from(static_cast<uint16_t>(s.held_count));
}

uint64_t Watchdog::current_rate() const {
    uint64_t prescaler = WTCON_PRESCALER.get(s.wtcon);
    uint64_t division = 16u << WTCON_DIVISION.get(s.wtcon);
    return (prescaler + 1) * division;  // MCLK cycles per count
}

uint64_t Watchdog::rate_hz() const { return mclk_.mclk_hz() / current_rate(); }

uint16_t Watchdog::count() const {
    if (!s.counting) return static_cast<uint16_t>(s.held_count);
    ns_t dt = events_.now() - s.origin_ns;
    auto ticks = static_cast<uint64_t>(u128{dt} * s.mclk / (u128{s.rate} * NS_PER_S));
    return ticks >= s.origin_count ? 0 : static_cast<uint16_t>(s.origin_count - ticks);
}

void Watchdog::freeze() {
    s.held_count = count();
    s.counting = false;
    events_.cancel(s.timeout_event);
}

void Watchdog::run_from(uint16_t c) {
    events_.cancel(s.timeout_event);
    s.counting = false;
    s.held_count = c;
    if (!enabled() || mclk_.mclk_hz() == 0) return;
    s.counting = true;
    s.origin_count = c;
    s.origin_ns = events_.now();
    s.rate = current_rate();
    s.mclk = mclk_.mclk_hz();
    // A count of 0 times out at the next count: writing WTCNT = 0 forces a quick reset.
    u128 num = u128{c == 0 ? 1u : c} * s.rate * NS_PER_S;
    ns_t at = s.origin_ns + static_cast<ns_t>((num + s.mclk - 1) / s.mclk);
    s.timeout_event = events_.schedule_at(at, [this] { on_timeout(); });
}

void Watchdog::clock_changed() {
    if (s.counting && s.mclk != mclk_.mclk_hz()) run_from(count());
}

void Watchdog::set_clock(bool on) {
    if (on == clock_on_) return;
    clock_on_ = on;
    if (!on && s.counting) {
        freeze();
        s.paused = true;
    } else if (on && s.paused) {
        s.paused = false;
        run_from(static_cast<uint16_t>(s.held_count));
    }
}

void Watchdog::write_wtcon(uint32_t v) {
    uint16_t c = count();
    bool was_counting = s.counting;
    uint64_t old_rate = s.rate;
    s.wtcon = v;
    if (!enabled()) {
        freeze();
    } else if (!was_counting || old_rate != current_rate()) {
        run_from(c);
    }
}

void Watchdog::write_wtcnt(uint32_t v) {
    uint16_t c = static_cast<uint16_t>(v);
    if (enabled()) run_from(c);
    else s.held_count = c;
}

void Watchdog::on_timeout() {
    s.timeout_event = 0;
    s.counting = false;
    s.timeouts++;
    run_from(static_cast<uint16_t>(s.wtdat));  // the count reloads from WTDAT and goes on
    if (s.wtcon & WTCON_INT_ENABLE) irq_.request(irq::WDT);
    if (s.wtcon & WTCON_RESET_ENABLE) {
        if (on_reset) on_reset();  // last: the board resets this model too
        else unimplemented("time-out with reset enabled, but no board reset is wired");
    }
}

}  // namespace sim
