#include "board/touch_panel.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "chip/adc.h"

namespace sim {

TouchPanel::TouchPanel(DriveFn drive_lines, LineFn touch_line)
    : drive_lines_(std::move(drive_lines)), touch_line_(std::move(touch_line)) {}

void TouchPanel::press(int x, int y) {
    x_ = std::clamp(x, 0, LCD_W - 1);
    y_ = std::clamp(y, 0, LCD_H - 1);
    bool was = pressed_;
    pressed_ = true;
    if (!was) set_contact(true);
    else contact_changed();  // moved while pressed: the readings go to the new point
}

void TouchPanel::release() {
    if (!pressed_) return;
    pressed_ = false;
    set_contact(false);
}

// The contact follows the finger at once, or after its chatter.
void TouchPanel::set_contact(bool closed) {
    if (events_) {
        for (EventQueue::Id id : bounce_events_) events_->cancel(id);
        bounce_events_.clear();
    }
    if (!events_ || !bounce_) {
        contact_ = closed;
        contact_changed();
        return;
    }
    bool level = contact_;
    for (ns_t at : kBounce) {
        level = !level;
        bounce_events_.push_back(events_->schedule_in(at, [this, level] {
            contact_ = level;
            contact_changed();
        }));
    }
    // Chatter ends in the finger's state whatever the contact was.
    if (level != closed) bounce_events_.push_back(events_->schedule_in(kBounce[std::size(kBounce) - 1], [this, closed] {
        contact_ = closed;
        contact_changed();
    }));
}

void TouchPanel::drive_changed() { contact_changed(); }

// Something the readings depend on changed: each starts from where it is towards its new level.
void TouchPanel::contact_changed() {
    ns_t now = events_ ? events_->now() : 0;
    for (Axis a : {Axis::X, Axis::Y}) {
        Settle& s = settle_[static_cast<int>(a)];
        double to = target(a);
        if (to == s.to) continue;
        s.from = level(a);
        s.to = to;
        s.since = now;
    }
    update_line();
}

double TouchPanel::target(Axis axis) const {
    if (!contact_) return 0.0;
    Drive d = drive();
    if (d == Drive::MeasureX && axis == Axis::X) return x_code(x_);
    if (d == Drive::MeasureY && axis == Axis::Y) return y_code(y_);
    return 0.0;
}

double TouchPanel::level(Axis axis) const {
    const Settle& s = settle_[static_cast<int>(axis)];
    if (!events_) return s.to;
    double dt = static_cast<double>(events_->now() - s.since);
    return s.to + (s.from - s.to) * std::exp(-dt / static_cast<double>(kSettleTau));
}

TouchPanel::Drive TouchPanel::drive() const {
    uint32_t lines = drive_lines_ ? drive_lines_() & 0xFu : 0xFu;
    switch (lines) {
    case 0xB: return Drive::Standby;
    case 0x6: return Drive::MeasureX;
    case 0x9: return Drive::MeasureY;
    default: return Drive::Other;
    }
}

void TouchPanel::update_line() {
    if (touch_line_) touch_line_(!(contact_ && drive() == Drive::Standby));
}

void TouchPanel::set_noise(uint64_t seed, int amplitude_codes) {
    rng_ = seed;
    noise_ = std::max(0, amplitude_codes);
}

// splitmix64: small, and the same sequence on every platform.
int TouchPanel::next_noise() {
    if (noise_ == 0) return 0;
    uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<int>(z % static_cast<uint64_t>(2 * noise_ + 1)) - noise_;
}

double TouchPanel::voltage(Axis axis) {
    double code = level(axis);
    if (code < 0.5 && target(axis) == 0.0) return 0.0;  // settled at no reading
    if (target(axis) != 0.0) code += next_noise();
    code = std::clamp(code, 0.0, 1023.0);
    // The middle of the code's voltage step, so that the converter gives the nearest code.
    return (code + 0.5) * Adc::AVREF / 1024.0;
}

}  // namespace sim
