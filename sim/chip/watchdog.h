// The watchdog timer of the S3C44B0X (0x01D30000).
//
// WTCON: bits 15..8 prescaler, bit 5 timer enable, bits 4..3 division (1/16, 1/32, 1/64,
// 1/128), bit 2 interrupt enable, bit 0 reset enable. WTCNT counts down at
// MCLK / (prescaler + 1) / division while enabled; when it reaches 0 the watchdog
// requests its interrupt (interrupt enable) and resets the board (reset enable), and the
// count reloads from WTDAT. Reset values as the chip documents them: WTCON 0x8021 (enabled,
// prescaler 128, 1/16, reset on), WTDAT 0x8000, WTCNT 0x8000: firmware that never stops
// the watchdog is reset after 32768 counts (about 1.06 s at 64 MHz, 8.5 s at 8 MHz).
// As on the chip, WTDAT only reaches WTCNT at a time-out; firmware writes WTCNT itself
// to restart a count. A count of 0 (WTCNT or WTDAT written 0) times out after one count.
#pragma once

#include <cstdint>
#include <functional>

#include "chip/irq.h"
#include "core/clock.h"
#include "core/device.h"
#include "core/event_queue.h"

namespace sim {

class Watchdog : public RegisterDevice<Watchdog> {
public:
    static constexpr uint32_t kBase = 0x01D30000;
    static constexpr uint32_t kSize = 0x0C;

    // Register offsets from kBase.
    static constexpr uint32_t WTCON = 0x0, WTDAT = 0x4, WTCNT = 0x8;
    // WTCON fields.
    static constexpr uint32_t WTCON_RESET_ENABLE = 1u << 0;
    static constexpr uint32_t WTCON_INT_ENABLE = 1u << 2;
    static constexpr BitField WTCON_DIVISION{3, 2};  // 1/16 << n
    static constexpr uint32_t WTCON_ENABLE = 1u << 5;
    static constexpr BitField WTCON_PRESCALER{8, 8};
    static constexpr uint32_t WTCON_MASK = 0xFF3D;

    Watchdog(EventQueue& events, IrqSink& irq, const MclkSource& mclk);
    ~Watchdog() override;

    const char* name() const override { return "watchdog"; }
    void reset() override;

    // Called at a time-out with the reset enabled: the board resets every model (this one
    // included) from here. It is the last thing the time-out does.
    std::function<void()> on_reset;
    // MCLK changed: the count continues at the new rate.
    void clock_changed();
    // The watchdog's clock (off in SL_IDLE and STOP): the count holds while it is off.
    void set_clock(bool on);

    uint16_t count() const;      // what WTCNT reads now
    uint64_t rate_hz() const;    // counts per second at the current settings
    uint64_t timeouts() const { return s.timeouts; }

    struct State {
        uint32_t wtcon = 0;
        uint32_t wtdat = 0;
        uint32_t held_count = 0;  // WTCNT while not counting
        bool counting = false;
        uint16_t origin_count = 0;
        ns_t origin_ns = 0;
        uint64_t rate = 0;  // MCLK cycles per count of the present run
        uint64_t mclk = 0;
        uint64_t timeouts = 0;
        EventQueue::Id timeout_event = 0;
        bool paused = false;  // counting when the clock stopped
    };
    const State& state() const { return s; }

private:
    static const Reg<Watchdog> kRegs[];
    bool enabled() const { return (s.wtcon & WTCON_ENABLE) != 0; }
    uint64_t current_rate() const;
    void write_wtcon(uint32_t v);
    void write_wtcnt(uint32_t v);
    void freeze();
    void run_from(uint16_t c);
    void on_timeout();

    State s;
    EventQueue& events_;
    IrqSink& irq_;
    const MclkSource& mclk_;
    bool clock_on_ = true;
};

}  // namespace sim
