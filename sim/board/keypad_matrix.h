// The board's 4 x 4 keypad behind its latch in the external memory window at KEYPAD_ADDR.
// Address lines A1..A4 each select one row (the row whose line is low); the low four bits of
// the byte read are that row's keys, 0 for a key down:
//
//   row (line low)   offset   bit 3  bit 2  bit 1  bit 0
//   0 (A1)           0x1C     0      1      2      3
//   1 (A2)           0x1A     4      5      6      7
//   2 (A3)           0x16     8      9      A      B
//   3 (A4)           0x0E     C      D      E      F
//
// With several lines low the selected rows share the column lines, so a key down in any of
// them reads 0; the upper four bits read 1. The latch decodes only A1..A4, so it answers
// throughout its window. The key line (port G pin 1, EINT1) is low while any key's contact
// is closed.
//
// Bounce (with a clock, set_clock(), and set_bounce(true), the variant --chip bounce=on;
// off by default): a key's contact chatters at a press and at a release, changing state at
// the offsets of TouchPanel::kBounce (five changes within 2 ms, ending in the new state);
// the latch and the key line follow the contact. down() is the finger's state.
#pragma once

#include <cstdint>
#include <array>
#include <functional>
#include <vector>

#include "core/event_queue.h"
#include "core/parts.h"

namespace sim {

class KeypadMatrix : public KeypadInput {
public:
    using LineFn = std::function<void(bool level)>;  // drives the key line's input pin

    explicit KeypadMatrix(LineFn key_line);

    // The keys are the user's fingers: a reset of the board changes none of them, but the
    // key line is driven again.
    void reset() { update_line(); }

    // Keys 0..15; other numbers are ignored.
    void key(int k, bool down) override;
    bool down(int k) const override;
    uint8_t latch_read(uint32_t offset) const override;

    void set_clock(EventQueue* events) { events_ = events; }
    void set_bounce(bool on) { bounce_ = on; }

private:
    LineFn key_line_;
    uint16_t keys_ = 0;      // bit k: key k is down (the finger)
    uint16_t contacts_ = 0;  // bit k: key k's contact is closed
    EventQueue* events_ = nullptr;
    bool bounce_ = false;
    std::array<std::vector<EventQueue::Id>, 16> bounce_events_;

    void set_contact(int k, bool closed);

    void update_line();
};

}  // namespace sim
