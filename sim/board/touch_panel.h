// The resistive touch panel over the glass: four drive lines switch the panel's plates, the
// X and Y readings come back as voltages, and the touch line is pulled low by a press while
// the panel is in its standby drive (lines 3..0 = 1011). board_models wires the drive lines
// to port E pins 7..4, the X reading to AIN1, the Y reading to AIN0 and the touch line to
// port G pin 2 (EINT2).
//
//   drive (lines 3..0)  what the panel does
//   1011 standby        touch line low while pressed, high otherwise; no reading
//   0110 X measurement  the X reading gives the press's x: X_LEFT at x = 0 .. X_RIGHT at x = 319
//   1001 Y measurement  the Y reading gives the press's height: Y_BOTTOM at y = 239 .. Y_TOP at y = 0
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

    enum class Drive { Standby, MeasureX, MeasureY, Other };
    enum class Axis { X, Y };

    using DriveFn = std::function<uint32_t()>;       // levels of the drive lines (bit n = line n)
    using LineFn = std::function<void(bool level)>;  // drives the touch line's input pin

    TouchPanel(DriveFn drive_lines, LineFn touch_line);

    // A press at a screen pixel; points off the screen are taken at the nearest edge.
    void press(int x, int y) override;
    void release() override;
    bool pressed() const override { return pressed_; }
    int x() const { return x_; }
    int y() const { return y_; }

    // To be called whenever the drive lines may have changed.
    void drive_changed() { update_line(); }
    Drive drive() const;
    // The voltage of the X or Y reading now (what the ADC samples).
    double voltage(Axis axis);
    // The code a reading of the press would ideally give, before noise and quantisation.
    static double x_code(int x) { return X_LEFT + (X_RIGHT - X_LEFT) * x / 319.0; }
    static double y_code(int y) { return Y_BOTTOM + (Y_TOP - Y_BOTTOM) * (239 - y) / 239.0; }

    void set_noise(uint64_t seed, int amplitude_codes);

private:
    DriveFn drive_lines_;
    LineFn touch_line_;
    bool pressed_ = false;
    int x_ = 0, y_ = 0;
    int noise_ = 0;
    uint64_t rng_ = 0;

    void update_line();
    int next_noise();
};

}  // namespace sim
