// The touch panel, ADC and keypad drivers on the host board: the blocking reads and their
// time-outs in virtual time, the calibration at start-up with a refused centre touch, and
// the ADC waking for a reading while the driver says it is off. Presses are events at
// fixed virtual times, as a user's finger would come and go. Times are kept short: every
// register access of a polling loop costs virtual time, and the host build is slow.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "BSP/src/ts_internal.h"
#include "adc.h"
#include "board/keypad_matrix.h"
#include "board/touch_panel.h"
#include "chip/adc.h"
#include "host/host_board.h"
#include "keypad.h"
#include "lcd.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"
#include "ts.h"

namespace {

using sim::HostBoard;
using sim::ns_t;
using sim::NS_PER_MS;
using sim::NS_PER_S;

struct Input : ::testing::Test {
    HostBoard b;
    ns_t t0 = 0;

    void SetUp() override {
        b.set_time_limit(10 * NS_PER_S);
        sys_init();
        timers_init();
        adc_init();
        adc_on();
        // The panel's standby drive, in which a touch pulls the touch line (as ts_init leaves it).
        PDATE |= 0xB0u;
        PDATE &= ~0x40u;
        t0 = b.now();
    }
    double ms_since(ns_t t) const { return static_cast<double>(b.now() - t) / NS_PER_MS; }
    void touch_at(ns_t at, int x, int y, ns_t hold) {
        b.events().schedule_at(at, [this, x, y] { b.touch().press(x, y); });
        b.events().schedule_at(at + hold, [this] { b.touch().release(); });
    }
    void key_at(ns_t at, int k, ns_t hold) {
        b.events().schedule_at(at, [this, k] { b.keypad().key(k, true); });
        b.events().schedule_at(at + hold, [this, k] { b.keypad().key(k, false); });
    }
};

TEST_F(Input, TouchTimeOutWithoutATouchLeavesTheOutputs) {
    uint16 x = 11, y = 22;
    EXPECT_EQ(ts_timeout_getpos(&x, &y, 150), TS_TIMEOUT);
    EXPECT_NEAR(ms_since(t0), 150, 1);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(y, 22);
}

TEST_F(Input, TouchHeldPastTheTimeOutStillGivesItsSample) {
    ts_set_calibration(sim::TouchPanel::X_LEFT, sim::TouchPanel::X_RIGHT, sim::TouchPanel::Y_BOTTOM,
                       sim::TouchPanel::Y_TOP);
    touch_at(t0 + 20 * NS_PER_MS, 160, 120, NS_PER_S);
    uint16 x = 0, y = 0;
    EXPECT_EQ(ts_timeout_getpos(&x, &y, 200), TS_OK);
    // The whole call is bounded by the limit, then the release delay.
    EXPECT_NEAR(ms_since(t0), 200 + TS_UP_DELAY, 2);
    EXPECT_NEAR(x, 160, 1);
    EXPECT_NEAR(y, 120, 1);
}

TEST_F(Input, ZeroTimeOutsEndAtOnce) {
    b.touch().press(10, 10);
    b.keypad().key(0x2, true);
    uint16 x = 5, y = 6;
    EXPECT_EQ(ts_timeout_getpos(&x, &y, 0), TS_TIMEOUT);
    EXPECT_EQ(keypad_timeout_getchar(0), KEYPAD_TIMEOUT);
    EXPECT_LT(ms_since(t0), 0.1);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
}

TEST_F(Input, TimedTouchReportsHowLongItLasted) {
    touch_at(t0 + 20 * NS_PER_MS, 100, 100, 400 * NS_PER_MS);
    uint16 x, y, ms = 0;
    ts_getpostime(&x, &y, &ms);
    EXPECT_NEAR(ms, 400, 1);
    // Delivered after the release and the 100 ms pause.
    EXPECT_NEAR(ms_since(t0), 20 + 400 + TS_UP_DELAY, 1);
}

TEST_F(Input, BlockingTouchReadSamplesThirtyMillisecondsIn) {
    ts_set_calibration(sim::TouchPanel::X_LEFT, sim::TouchPanel::X_RIGHT, sim::TouchPanel::Y_BOTTOM,
                       sim::TouchPanel::Y_TOP);
    // The finger slides away after 40 ms: the position sampled at 30 ms counts.
    b.events().schedule_at(t0 + 10 * NS_PER_MS, [this] { b.touch().press(40, 200); });
    b.events().schedule_at(t0 + 70 * NS_PER_MS, [this] { b.touch().press(300, 20); });
    b.events().schedule_at(t0 + 300 * NS_PER_MS, [this] { b.touch().release(); });
    uint16 x, y;
    ts_getpos(&x, &y);
    EXPECT_NEAR(x, 40, 1);
    EXPECT_NEAR(y, 200, 1);
}

TEST_F(Input, KeypadTimeOuts) {
    // No key within the limit; a key held longer than the limit; a key in time.
    EXPECT_EQ(keypad_timeout_getchar(150), KEYPAD_TIMEOUT);
    EXPECT_NEAR(ms_since(t0), 150, 1);

    // The limit starts again for the hold, after the debounce delay.
    ns_t t1 = b.now();
    key_at(t1 + 40 * NS_PER_MS, 0x7, 300 * NS_PER_MS);
    EXPECT_EQ(keypad_timeout_getchar(150), KEYPAD_TIMEOUT);
    EXPECT_NEAR(ms_since(t1), 40 + KEYPAD_KEYDOWN_DELAY + 150, 1);
    b.advance(300 * NS_PER_MS);

    ns_t t2 = b.now();
    key_at(t2 + 40 * NS_PER_MS, 0xC, 100 * NS_PER_MS);
    EXPECT_EQ(keypad_timeout_getchar(150), 0xC);
    EXPECT_NEAR(ms_since(t2), 40 + 100 + KEYPAD_KEYUP_DELAY, 1);
}

TEST_F(Input, KeypadBlockingReads) {
    key_at(t0 + 20 * NS_PER_MS, 0x9, 250 * NS_PER_MS);
    uint16 ms = 0;
    EXPECT_EQ(keypad_getchartime(&ms), 0x9);
    EXPECT_NEAR(ms, 250, 1);

    // A press released before the 30 ms debounce is over reads as no key.
    ns_t t1 = b.now();
    key_at(t1 + 10 * NS_PER_MS, 0x4, 10 * NS_PER_MS);
    EXPECT_EQ(keypad_getchar(), KEYPAD_FAILURE);
}

// With the contacts chattering (--chip bounce=on), a loop that counts the presses it sees
// with no debounce delay counts the chatter; the driver's own read, with its delays, gives
// one key for one press. The same for the panel: its reading waits out the chatter.
TEST_F(Input, ChatteringKeyCountsThriceWithoutADelayAndOnceThroughTheDriver) {
    b.keypad().set_bounce(true);
    key_at(t0 + 100 * sim::NS_PER_US, 0x5, 100 * NS_PER_MS);
    int presses = 0;
    bool was = false;
    while (b.now() < t0 + 5 * NS_PER_MS) {
        bool down = keypad_pressed() != 0;
        if (down && !was) presses++;
        was = down;
    }
    EXPECT_EQ(presses, 3);
    b.advance(200 * NS_PER_MS);
    key_at(b.now() + 10 * NS_PER_MS, 0x6, 100 * NS_PER_MS);
    EXPECT_EQ(keypad_getchar(), 0x6);
    // Read once more: no second key from the release's chatter.
    EXPECT_EQ(keypad_timeout_getchar(300), KEYPAD_TIMEOUT);
}

TEST_F(Input, ChatteringPanelStillGivesItsPointThroughTheDriver) {
    b.touch().set_bounce(true);
    ts_set_calibration(sim::TouchPanel::X_LEFT, sim::TouchPanel::X_RIGHT, sim::TouchPanel::Y_BOTTOM,
                       sim::TouchPanel::Y_TOP);
    touch_at(t0 + 10 * NS_PER_MS, 100, 60, 200 * NS_PER_MS);
    uint16 x = 0, y = 0;
    ts_getpos(&x, &y);
    EXPECT_NEAR(x, 100, 1);
    EXPECT_NEAR(y, 60, 1);
    EXPECT_NEAR(ms_since(t0), 10 + 200 + TS_UP_DELAY, 3) << "the release's first edge, then the pause";
}

// The readings settle after the drive changes: a driver that converts as soon as it has
// switched to the X measurement reads a value far short of the press's; adc_getSample,
// which waits 10 ms first, reads it exactly.
TEST_F(Input, AConversionRightAfterSwitchingTheDriveReadsAnUnsettledValue) {
    b.touch().press(319, 0);
    b.advance(20 * NS_PER_MS);
    PDATE |= 0x60u;  // X measurement
    PDATE &= ~0x90u;
    ADCCON = (ADC_AIN1 << 2) | 1u;
    while (ADCCON & 1u) {
    }
    while (!(ADCCON & 0x40u)) {
    }
    uint32 soon = ADCDAT & 0x3FFu;
    EXPECT_LT(soon, 100u);
    EXPECT_EQ(adc_getSample(ADC_AIN1), sim::TouchPanel::X_RIGHT);
}

TEST_F(Input, AdcReadingAfterOffStillConvertsAndStateStaysOff) {
    adc_off();
    EXPECT_EQ(adc_status(), OFF);
    b.touch().press(319, 0);
    PDATE = (PDATE & ~0xF0u) | 0x60u;  // the panel's X drive
    b.touch().drive_changed();
    uint64_t n0 = b.adc().conversions();
    ns_t t1 = b.now();
    EXPECT_EQ(adc_getSample(ADC_AIN1), sim::TouchPanel::X_RIGHT);
    EXPECT_EQ(b.adc().conversions() - n0, 6u);  // the selecting one and five averaged
    EXPECT_NEAR(ms_since(t1), 10.0, 0.5);         // mostly the settling delay
    EXPECT_EQ(adc_status(), OFF);
}

// The interrupt lines: the ADC's end of conversion, the key line on EINT1 and the touch
// line on EINT2 reach handlers attached with the drivers' open calls.
int adc_ends, key_irqs, touch_irqs;
void IRQ_HANDLER on_adc() {
    adc_ends++;
    I_ISPC = BIT_ADC;
}
void IRQ_HANDLER on_key() {
    key_irqs++;
    I_ISPC = BIT_KEYPAD;
}
void IRQ_HANDLER on_touch() {
    touch_irqs++;
    I_ISPC = BIT_TS;
}

TEST_F(Input, OpenedInterruptsReachTheirHandlers) {
    adc_ends = key_irqs = touch_irqs = 0;
    keypad_init();  // EINT1 on a falling edge; EINT2's is set by the start-up
    adc_open(on_adc);
    keypad_open(on_key);
    ts_open(on_touch);

    adc_getSample(ADC_AIN0);
    EXPECT_EQ(adc_ends, 6);  // the selecting conversion and the five averaged

    key_at(b.now() + NS_PER_MS, 0x3, 20 * NS_PER_MS);
    touch_at(b.now() + 5 * NS_PER_MS, 50, 50, 20 * NS_PER_MS);
    sw_delay_ms(50);
    EXPECT_EQ(key_irqs, 1);
    EXPECT_EQ(touch_irqs, 1);

    adc_close();
    keypad_close();
    ts_close();
    adc_getSample(ADC_AIN0);
    key_at(b.now() + NS_PER_MS, 0x3, 20 * NS_PER_MS);
    sw_delay_ms(50);
    EXPECT_EQ(adc_ends, 6);
    EXPECT_EQ(key_irqs, 1);
}

// ts_init with the user's touches as events, each once its mark has been drawn. Every
// 20 ms the frame buffer is looked at for the mark the next touch is meant for. The first
// mark stays up through an attempt, so a new attempt is known by the centre mark having
// gone. Returns how many of the touches were used.
struct Calibration : Input {
    struct Touch {
        int x, y;
    };
    sim::EventQueue::Id poll_id = 0;
    size_t calibrate(const std::vector<Touch>& touches) {
        size_t next = 0;
        auto shown = [](const Touch& m) {
            return lcd_getpixel(m.x, m.y) == BLACK && lcd_getpixel(m.x + 4, m.y + 4) == BLACK;
        };
        std::function<void()> poll = [&] {
            static const Touch marks[] = {{0, 0}, {315, 235}, {158, 118}};
            bool new_attempt = next % 3 != 0 || next == 0 || !shown(marks[2]);
            if (next < touches.size() && !b.touch().pressed() && new_attempt && shown(marks[next % 3])) {
                touch_at(b.now(), touches[next].x, touches[next].y, 60 * NS_PER_MS);
                next++;
            }
            poll_id = b.events().schedule_in(20 * NS_PER_MS, poll);
        };
        poll_id = b.events().schedule_in(20 * NS_PER_MS, poll);
        ts_init();
        b.events().cancel(poll_id);  // the poll refers to this frame
        return next;
    }
};

// A first attempt whose centre touch is 30 pixels off, then a good one. A calibration that
// passed at the first attempt would return with touches left over; one that never drew the
// marks again would run into the time limit.
TEST_F(Calibration, RepeatsAfterARefusedCentreTouchAndEndsWithThePanelOff) {
    EXPECT_EQ(calibrate({{0, 0}, {319, 239}, {160, 150}, {0, 0}, {319, 239}, {161, 119}}), 6u);
    EXPECT_EQ(ts_status(), TS_OFF);
    EXPECT_EQ(adc_status(), OFF);
    for (uint16 y = 0; y < LCD_HEIGHT; y += 7)
        for (uint16 x = 0; x < LCD_WIDTH; x += 7) ASSERT_EQ(lcd_getpixel(x, y), WHITE) << x << "," << y;
    uint16 vxmin, vxmax, vymin, vymax;
    ts_get_calibration(&vxmin, &vxmax, &vymin, &vymax);
    EXPECT_EQ(vxmin, sim::TouchPanel::X_LEFT);
    EXPECT_EQ(vxmax, sim::TouchPanel::X_RIGHT);
    EXPECT_EQ(vymin, sim::TouchPanel::Y_BOTTOM);
    EXPECT_EQ(vymax, sim::TouchPanel::Y_TOP);
    ts_on();
    EXPECT_EQ(ts_status(), TS_ON);
}

// With a few codes of noise on every conversion, the mean of five keeps the calibration and
// the touches after it within two pixels.
TEST_F(Calibration, NoisyPanelStillCalibratesAndTouchesLandClose) {
    b.touch().set_noise(12345, 3);
    EXPECT_EQ(calibrate({{0, 0}, {319, 239}, {160, 120}}), 3u);
    uint16 cal[4];
    ts_get_calibration(&cal[0], &cal[1], &cal[2], &cal[3]);
    const uint16 exact[4] = {sim::TouchPanel::X_LEFT, sim::TouchPanel::X_RIGHT, sim::TouchPanel::Y_BOTTOM,
                             sim::TouchPanel::Y_TOP};
    EXPECT_FALSE(std::equal(cal, cal + 4, exact)) << "the noise did not reach the readings";
    for (int i = 0; i < 4; i++) EXPECT_NEAR(cal[i], exact[i], 3);
    ts_on();
    const int points[][2] = {{20, 20}, {300, 220}, {160, 120}, {40, 200}};
    for (const auto& p : points) {
        touch_at(b.now() + 10 * NS_PER_MS, p[0], p[1], 80 * NS_PER_MS);
        uint16 x, y;
        ts_getpos(&x, &y);
        EXPECT_NEAR(x, p[0], 2) << p[0] << "," << p[1];
        EXPECT_NEAR(y, p[1], 2) << p[0] << "," << p[1];
    }
}

}  // namespace
