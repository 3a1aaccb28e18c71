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
//
// Settling (with a clock, set_clock()): the plates and the board's filter make each reading
// an RC circuit. When its level changes (the drive is switched, the panel pressed or let
// go) the voltage moves from where it was towards the new level with a time constant of
// kSettleTau (0.5 ms): within half a code of a full-scale step after kSettleTime (4 ms). A
// conversion started right after switching the drive reads a value on its way; the
// driver's 10 ms wait before it samples gives the level to the code.
//
// Bounce (set_bounce(true), the variant --chip bounce=on; off by default): the contact
// chatters at a press and at a release: it changes state at the offsets of kBounce from
// the press or release (five changes within 2 ms, ending in the new state), the touch line
// and the readings following the contact. A driver that takes the first edge for the
// press, or samples before its debounce delay, sees the panel let go again.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/event_queue.h"
#include "core/parts.h"

namespace sim {

class TouchPanel : public TouchInput {
public:
    static constexpr int X_LEFT = 80;    // code at x = 0
    static constexpr int X_RIGHT = 940;  // code at x = 319
    static constexpr int Y_BOTTOM = 100; // code at y = 239
    static constexpr int Y_TOP = 900;    // code at y = 0
    static constexpr ns_t kSettleTau = 500 * NS_PER_US;
    static constexpr ns_t kSettleTime = 4 * NS_PER_MS;  // ln(2048) time constants
    // Where the contact changes after a press or a release (the last one is the new state).
    static constexpr ns_t kBounce[] = {0, 300 * NS_PER_US, 700 * NS_PER_US, 1200 * NS_PER_US, 2000 * NS_PER_US};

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
    void drive_changed();
    Drive drive() const;
    // The voltage of the X or Y reading now (what the ADC samples).
    double voltage(Axis axis);
    // The code a reading of the press would ideally give, before noise and quantisation.
    static double x_code(int x) { return X_LEFT + (X_RIGHT - X_LEFT) * x / 319.0; }
    static double y_code(int y) { return Y_BOTTOM + (Y_TOP - Y_BOTTOM) * (239 - y) / 239.0; }

    void set_noise(uint64_t seed, int amplitude_codes);
    // Virtual time for settling and bounce; without it readings and the line change at once.
    void set_clock(EventQueue* events) { events_ = events; }
    void set_bounce(bool on) { bounce_ = on; }
    // The contact is closed (after any bounce, the press itself).
    bool contact() const { return contact_; }

private:
    DriveFn drive_lines_;
    LineFn touch_line_;
    bool pressed_ = false;
    int x_ = 0, y_ = 0;
    int noise_ = 0;
    uint64_t rng_ = 0;
    EventQueue* events_ = nullptr;
    bool bounce_ = false;
    bool contact_ = false;
    std::vector<EventQueue::Id> bounce_events_;
    // Each reading's RC: where it started from, when, and the level it goes to (codes).
    struct Settle {
        double from = 0, to = 0;
        ns_t since = 0;
    };
    Settle settle_[2];

    void update_line();
    int next_noise();
    void set_contact(bool closed);
    void contact_changed();
    double target(Axis axis) const;  // the code the reading goes to, before noise
    double level(Axis axis) const;   // the code the reading has reached
};

}  // namespace sim
