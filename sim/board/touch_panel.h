// The resistive touch panel over the glass, as the board wires it: four drive lines from
// port E pins 7..4 switch the panel's plates, the X reading comes back on AIN1 and the Y
// reading on AIN0, and the touch line on port G pin 2 (EINT2) is pulled low by a press
// while the panel is in its standby drive (pins 7..4 = 1011).
//
//   drive (pins 7..4)   what the panel does
//   1011 standby        touch line low while pressed, high otherwise; no reading
//   0110 X measurement  AIN1 reads the press's x: X_LEFT at x = 0 .. X_RIGHT at x = 319
//   1001 Y measurement  AIN0 reads the press's height: Y_BOTTOM at y = 239 .. Y_TOP at y = 0
//   anything else       touch line high, no reading
//
// "No reading" is 0 V, as is every reading while nothing presses the panel. The
// characteristic is linear in ADC codes, with margins at both ends as a real panel has, so
// the firmware's calibration is needed to get screen pixels back. Noise, off by default, adds
// a seeded pseudo-random number of codes in -amplitude..+amplitude to every reading, so runs
// stay repeatable.
#pragma once

#include <cstdint>
#include <functional>

#include "core/parts.h"

namespace sim {

class TouchPanel : public TouchInput {
public:
    static constexpr int X_LEFT = 80;    // code at x = 0
    static constexpr int X_RIGHT = 940;  // code at x = 319
    static constexpr int Y_BOTTOM = 100; // code at y = 239
    static constexpr int Y_TOP = 900;    // code at y = 0
    static constexpr int AIN_Y = 0;
    static constexpr int AIN_X = 1;

    enum class Drive { Standby, MeasureX, MeasureY, Other };

    using DriveFn = std::function<uint32_t()>;       // levels of port E (bit n = pin n)
    using LineFn = std::function<void(bool level)>;  // drives the touch line's input pin

    TouchPanel(DriveFn port_e, LineFn touch_line);

    // A press at a screen pixel; points off the screen are taken at the nearest edge.
    void press(int x, int y) override;
    void release() override;
    bool pressed() const override { return pressed_; }
    int x() const { return x_; }
    int y() const { return y_; }

    // To be called whenever the drive lines may have changed.
    void drive_changed() { update_line(); }
    Drive drive() const;
    // The voltage on analogue input `ain` now (what the ADC samples).
    double voltage(int ain);
    // The code a reading of the press would ideally give, before noise and quantisation.
    static double x_code(int x) { return X_LEFT + (X_RIGHT - X_LEFT) * x / 319.0; }
    static double y_code(int y) { return Y_BOTTOM + (Y_TOP - Y_BOTTOM) * (239 - y) / 239.0; }

    void set_noise(uint64_t seed, int amplitude_codes);

private:
    DriveFn port_e_;
    LineFn touch_line_;
    bool pressed_ = false;
    int x_ = 0, y_ = 0;
    int noise_ = 0;
    uint64_t rng_ = 0;

    void update_line();
    int next_noise();
};

}  // namespace sim
