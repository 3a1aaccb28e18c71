// The coin mover's indicators on the S3CEV40: the two LEDs (on port B pins 9 and 10, as
// board_models wires them), each lit while its line is driven low, and the single seven-segment digit behind the
// write-only SEGS latch (one bit per segment, active low: a b c dp d e g f from bit 7 down).
// Both keep a history of their changes in virtual time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/parts.h"
#include "core/event_queue.h"
#include "core/trace.h"

namespace sim {

// The character a SEGS latch value shows, with the decimal point ignored: '0'..'9', 'A',
// 'b', 'c', 'd', 'E', 'F', ' ' (all dark), '=' (the three horizontal bars), '?' otherwise.
char segs_decode(uint8_t latch);

class BoardIndicators : public Indicators {
public:
    struct SegsChange {
        ns_t time;
        uint8_t latch;
    };
    struct LedsChange {
        ns_t time;
        bool left;
        bool right;
    };
    // A history keeps at most this many entries; the older half goes when it is full.
    static constexpr size_t kHistoryLimit = 1u << 20;

    // The level each LED's line is driven to now (true: high, the LED dark).
    using LineFn = std::function<bool()>;
    BoardIndicators(const EventQueue& events, LineFn left_line, LineFn right_line);

    bool led_left() const override;
    bool led_right() const override;
    uint8_t segs_latch() const override { return latch_; }
    char segs_char() const override { return segs_decode(latch_); }

    // Wiring: a write to the SEGS latch; port B's outputs may have changed.
    void segs_write(uint8_t v);
    void port_changed();
    // Each change from now on is also told to `trace` (null: to none): "segs" the latch
    // value, "digit" the glyph it shows, "led_left" and "led_right" true while lit.
    void set_trace(TraceSink* trace) { trace_ = trace; }
    // Power-on: the latch comes up with every segment dark (its reset state on this board).
    void reset();
    // Tells the trace the state as it stands (at power-on).
    void trace_state();

    const std::vector<SegsChange>& segs_history() const { return segs_hist_; }
    const std::vector<LedsChange>& leds_history() const { return leds_hist_; }

private:
    template <class T>
    void record(std::vector<T>& h, const T& e);
    const EventQueue& events_;
    TraceSink* trace_ = nullptr;
    LineFn left_line_;
    LineFn right_line_;
    uint8_t latch_ = 0xFF;
    bool left_ = false;
    bool right_ = false;
    std::vector<SegsChange> segs_hist_;
    std::vector<LedsChange> leds_hist_;
};

}  // namespace sim
