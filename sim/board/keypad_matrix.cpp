/*
 * Keeps the fingers (keys_) apart from the contacts (contacts_): key() changes the first, and
 * set_contact() follows at once or through scheduled chatter, while the latch and the key line see
 * only the contacts.
 */
#include "board/keypad_matrix.h"

#include <iterator>

#include "board/touch_panel.h"

namespace sim {

KeypadMatrix::KeypadMatrix(LineFn key_line) : key_line_(std::move(key_line)) {}

void KeypadMatrix::key(int k, bool down) {
    if (k < 0 || k > 15) return;
    uint16_t bit = static_cast<uint16_t>(1u << k);
    if (((keys_ & bit) != 0) == down) return;
    keys_ = down ? (keys_ | bit) : (keys_ & ~bit);
    if (!events_ || !bounce_) {
        set_contact(k, down);
        return;
    }
    auto& pending = bounce_events_[static_cast<size_t>(k)];
    // Chatter left over from the previous change could otherwise move the contact after this one
    // has settled.
    for (EventQueue::Id id : pending) events_->cancel(id);
    pending.clear();
    bool level = (contacts_ & bit) != 0;
    for (ns_t at : TouchPanel::kBounce) {
        level = !level;
        pending.push_back(events_->schedule_in(at, [this, k, level] { set_contact(k, level); }));
    }
    // Needed when earlier chatter was cut short. A release that finds the contact open toggles it
    // five times and ends closed, so one more event opens it.
    if (level != down) pending.push_back(events_->schedule_in(TouchPanel::kBounce[std::size(TouchPanel::kBounce) - 1], [this, k, down] { set_contact(k, down); }));
}

void KeypadMatrix::set_contact(int k, bool closed) {
    uint16_t bit = static_cast<uint16_t>(1u << k);
    contacts_ = closed ? (contacts_ | bit) : (contacts_ & ~bit);
    update_line();
}

bool KeypadMatrix::down(int k) const { return k >= 0 && k <= 15 && (keys_ >> k) & 1u; }

void KeypadMatrix::update_line() {
    if (key_line_) key_line_(contacts_ == 0);
}

uint8_t KeypadMatrix::latch_read(uint32_t offset) const {
    uint8_t columns = 0x0F;  // bit 3 .. bit 0; a key down pulls its column low
    for (int row = 0; row < 4; row++) {
        if (offset & (1u << (row + 1))) continue;  // this row's address line is high
        // Offset 0x1A has only bit 2 of A1..A4 low, which selects row 1. With key 6 closed, column
        // 2 clears bit 1 and the byte read is 0xFD.
        for (int col = 0; col < 4; col++)
            if ((contacts_ >> (row * 4 + col)) & 1u) columns &= static_cast<uint8_t>(~(1u << (3 - col)));
    }
    return static_cast<uint8_t>(0xF0u | columns);
}

}  // namespace sim
