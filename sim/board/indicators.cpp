/*
 * Tracks the digit's latch and the two LEDs and records each change with its virtual time. Latch
 * values are pushed in by segs_write(), whereas LED levels are pulled through the line functions
 * whenever port_changed() is called. latch_, left_ and right_ hold the last recorded state,
 * against which new values are compared so that repeats leave no entry.
 */
#include "board/indicators.h"

namespace sim {

char segs_decode(uint8_t latch) {
    struct Glyph {
        uint8_t code;
        char c;
    };
    static constexpr Glyph kGlyphs[] = {
        {0x12, '0'}, {0x9F, '1'}, {0x31, '2'}, {0x15, '3'}, {0x9C, '4'}, {0x54, '5'},
        {0x50, '6'}, {0x1F, '7'}, {0x10, '8'}, {0x1C, '9'}, {0x18, 'A'}, {0xD0, 'b'},
        {0xF1, 'c'}, {0x91, 'd'}, {0x70, 'E'}, {0x78, 'F'}, {0xFF, ' '}, {0x75, '='},
    };
    // A set bit is a dark segment, so this blanks the point: 0x02 becomes 0x12 and reads '0'.
    // Every code in the table must have bit 4 set to be found.
    uint8_t segments = latch | 0x10;  // bit 4 is the decimal point
    for (const auto& g : kGlyphs)
        if (g.code == segments) return g.c;
    return '?';
}

BoardIndicators::BoardIndicators(const EventQueue& events, LineFn left_line, LineFn right_line)
    : events_(events), left_line_(std::move(left_line)), right_line_(std::move(right_line)) {
    // This already calls both line functions, so whatever they read must exist by now.
    reset();
}

bool BoardIndicators::led_left() const { return left_line_ && !left_line_(); }
bool BoardIndicators::led_right() const { return right_line_ && !right_line_(); }

template <class T>
void BoardIndicators::record(std::vector<T>& h, const T& e) {
    if (h.size() >= kHistoryLimit) {
        // Dropping 524288 entries at once keeps the costly shift rare; indices a reader has kept
        // no longer fit afterwards.
        h.erase(h.begin(), h.begin() + kHistoryLimit / 2);
    }
    h.push_back(e);
}

void BoardIndicators::segs_write(uint8_t v) {
    if (v == latch_) return;
    latch_ = v;
    record(segs_hist_, SegsChange{events_.now(), v});
    if (trace_) {
        char glyph = segs_decode(v);
        trace_->event(events_.now(), "segs", std::to_string(v));
        trace_->event(events_.now(), "digit", json_quote(glyph == ' ' ? "off" : std::string(1, glyph)));
    }
}

void BoardIndicators::port_changed() {
    bool l = led_left(), r = led_right();
    if (l == left_ && r == right_) return;
    if (trace_ && l != left_) trace_->event(events_.now(), "led_left", l ? "true" : "false");
    if (trace_ && r != right_) trace_->event(events_.now(), "led_right", r ? "true" : "false");
    // Updated only after the trace calls, which compare with the old state. If both LEDs change
    // together, one history entry holds both.
    left_ = l;
    right_ = r;
    record(leds_hist_, LedsChange{events_.now(), l, r});
}

void BoardIndicators::trace_state() {
    if (!trace_) return;
    char glyph = segs_decode(latch_);
    trace_->event(events_.now(), "segs", std::to_string(latch_));
    trace_->event(events_.now(), "digit", json_quote(glyph == ' ' ? "off" : std::string(1, glyph)));
    trace_->event(events_.now(), "led_left", left_ ? "true" : "false");
    trace_->event(events_.now(), "led_right", right_ ? "true" : "false");
}

void BoardIndicators::reset() {
    latch_ = 0xFF;
    // Taken from the live lines, so the next port_changed() does not record a change from before
    // the reset.
    left_ = led_left();
    right_ = led_right();
    segs_hist_.clear();
    leds_hist_.clear();
}

}  // namespace sim
