#include "board/touch_panel.h"

#include <algorithm>

#include "chip/adc.h"

namespace sim {

TouchPanel::TouchPanel(DriveFn drive_lines, LineFn touch_line)
    : drive_lines_(std::move(drive_lines)), touch_line_(std::move(touch_line)) {}

void TouchPanel::press(int x, int y) {
    x_ = std::clamp(x, 0, LCD_W - 1);
    y_ = std::clamp(y, 0, LCD_H - 1);
    pressed_ = true;
    update_line();
}

void TouchPanel::release() {
    pressed_ = false;
    update_line();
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
    if (touch_line_) touch_line_(!(pressed_ && drive() == Drive::Standby));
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
    if (!pressed_) return 0.0;
    double code;
    Drive d = drive();
    if (d == Drive::MeasureX && axis == Axis::X)
        code = x_code(x_);
    else if (d == Drive::MeasureY && axis == Axis::Y)
        code = y_code(y_);
    else
        return 0.0;
    code = std::clamp(code + next_noise(), 0.0, 1023.0);
    // The middle of the code's voltage step, so that the converter gives the nearest code.
    return (code + 0.5) * Adc::AVREF / 1024.0;
}

}  // namespace sim
