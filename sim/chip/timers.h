// The six PWM timers of the S3C44B0X (0x01D50000).
//
// Each timer counts down from the value its count buffer loaded, at
// MCLK / (prescaler + 1) / divider: prescaler 0 (TCFG0 bits 7..0) serves timers 0 and 1,
// prescaler 1 (bits 15..8) timers 2 and 3, prescaler 2 (bits 23..16) timers 4 and 5;
// the divider of timer n is the MUX nibble n of TCFG1 (0 = 1/2, 1 = 1/4, 2 = 1/8,
// 3 = 1/16, 4 = 1/32). Larger MUX values select the external clock input TCLK, which
// nothing drives on this board: such a timer holds its count (logged as unimplemented).
//
// Counts are not simulated tick by tick: the model remembers when a count started and
// computes TCNTOn from the virtual time; only the underflow is an event. When the count
// reaches 0 the timer's interrupt is requested; with auto-reload the counter takes the
// count buffer again (so a buffer of N gives a period of N counts: 4000 at 400 kHz is
// 10 ms), without it the counter rests at 0. A count of 0 does not count and requests
// nothing.
//
// TCON fields (start, manual update, inverter, auto-reload): timer 0 bits 3..0 with the
// dead-zone enable at bit 4, timer 1 bits 11..8, timer 2 15..12, timer 3 19..16,
// timer 4 23..20, timer 5 bits 26..24 (start, manual update, auto-reload; no inverter).
// While the manual-update bit is set the counter is held at the count buffer; the count
// starts once the bit is clear and the start bit set, as the chip's documentation asks
// firmware to do (update, then start). The outputs (TOUTn, compare, inverter, dead zone)
// are not wired to anything on this board and are stored only.
#pragma once

#include <array>
#include <cstdint>

#include "chip/irq.h"
#include "core/clock.h"
#include "core/device.h"
#include "core/event_queue.h"

namespace sim {

class Timers : public RegisterDevice<Timers> {
public:
    static constexpr uint32_t kBase = 0x01D50000;
    static constexpr uint32_t kSize = 0x50;
    static constexpr int kCount = 6;

    // Register offsets from kBase: TCNTBn, TCMPBn and TCNTOn of timer n (0..4) follow one
    // another from TCNTB0 in steps of 12; timer 5 has no compare buffer.
    static constexpr uint32_t TCFG0 = 0x00, TCFG1 = 0x04, TCON = 0x08, TCNTB5 = 0x48, TCNTO5 = 0x4C;
    static constexpr uint32_t tcntb(int n) { return n == 5 ? TCNTB5 : 0x0C + 12u * n; }
    static constexpr uint32_t tcmpb(int n) { return 0x10 + 12u * n; }
    static constexpr uint32_t tcnto(int n) { return n == 5 ? TCNTO5 : 0x14 + 12u * n; }
    // TCFG0: prescaler 0 (timers 0, 1), 1 (timers 2, 3), 2 (timers 4, 5); the dead zone.
    static constexpr BitField prescaler(int n) { return {8u * (n / 2), 8}; }
    static constexpr BitField TCFG0_DEAD_ZONE{24, 8};
    // TCFG1: the divider (MUX) of timer n, 0 = 1/2 .. 4 = 1/32, more = TCLK; the DMA request.
    static constexpr BitField mux(int n) { return {4u * n, 4}; }
    static constexpr uint32_t kMuxLast = 4;
    static constexpr BitField TCFG1_DMA{24, 4};
    // TCON: timer n's field starts at tcon_shift(n): start, manual update, inverter,
    // auto-reload (timer 5: start, manual update, auto-reload); bit 4 the dead-zone enable.
    static constexpr unsigned tcon_shift(int n) { return n == 0 ? 0 : 4 + 4u * n; }
    static constexpr uint32_t tcon_start(int n) { return 1u << tcon_shift(n); }
    static constexpr uint32_t tcon_update(int n) { return 2u << tcon_shift(n); }
    static constexpr uint32_t tcon_reload(int n) { return (n == 5 ? 4u : 8u) << tcon_shift(n); }
    static constexpr uint32_t TCON_DEAD_ZONE = 1u << 4;
    static constexpr uint32_t TCON_MASK = 0x07FFFF1F;

    Timers(EventQueue& events, IrqSink& irq, const MclkSource& mclk);
    ~Timers() override;

    const char* name() const override { return "timers"; }
    void reset() override;
    // The configuration and buffer registers; not the counts, which move with time.
    bool steady(uint32_t offset) const override;

    // MCLK changed (the PLL was reprogrammed): running counts continue at the new rate.
    void clock_changed();
    // The block's clock (CLKCON's enable, the power mode): while it is off every count
    // holds, and goes on from there when it is back.
    void set_clock(bool on);

    // The current count of timer n (what TCNTOn reads), for tests and the front panel.
    uint16_t count(int n) const;
    // Counts per second of timer n at the current settings (0 when it has no clock).
    uint64_t rate_hz(int n) const;

    struct TimerState {
        uint32_t tcntb = 0;
        uint32_t tcmpb = 0;
        bool counting = false;      // started, not held by manual update, count not yet at 0
        uint16_t count = 0;         // while counting: the count at the origin; else the count held
        ns_t origin_ns = 0;         // where the present run of counts started
        uint64_t origin_ticks = 0;  // counts since origin_ns already taken off `count`
        uint64_t mclk = 0;          // clock of the present run: mclk / divisor counts a second
        uint64_t divisor = 0;
        EventQueue::Id underflow = 0;
        bool paused = false;        // counting when the block's clock stopped
    };
    struct State {
        uint32_t tcfg0 = 0;
        uint32_t tcfg1 = 0;
        uint32_t tcon = 0;
        std::array<TimerState, kCount> t{};
    };
    const State& state() const { return s; }

private:
    static const Reg<Timers> kRegs[];
    void write_tcfg0(uint32_t v);
    void write_tcfg1(uint32_t v);
    void write_tcon(uint32_t v);
    void write_tcntb(int n, uint32_t v);
    uint64_t divisor(int n) const;      // MCLK cycles per count, 0 without a clock
    void freeze(int n);                 // stop counting, keep the current count
    void run_from(int n, uint16_t c);   // count down from c from now
    void schedule(int n);
    void on_underflow(int n);
    uint64_t elapsed_ticks(const TimerState& t) const;
    void rates_changed();

    State s;
    EventQueue& events_;
    IrqSink& irq_;
    const MclkSource& mclk_;
    bool clock_on_ = true;
};

}  // namespace sim
