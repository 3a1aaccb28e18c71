// The LEDs on port B and the seven-segment digit behind its latch.
#include <gtest/gtest.h>

#include <vector>

#include "leds.h"
#include "recording_bus.h"
#include "s3cev40.h"
#include "segs.h"

namespace {

// The LED cases share a fixture that starts port B with both LED bits low, the lit level, so
// leds_init has something to change. They drive the LEDs through the driver and check the port
// value against led_status. The segment cases each make their own bus and compare the bytes sent
// to the latch with segs_status, which reports the digit shown, not its latch code.
constexpr uint32_t LEFT = 1u << 9, RIGHT = 1u << 10;

struct Leds : ::testing::Test {
    RecordingBus bus;
    // The other pins of port B are a mix of levels, to see them kept.
    void SetUp() override { bus.set(PDATB.address, 0xA5A5A5A5u & ~(LEFT | RIGHT)); }
    uint32_t pdatb() { return static_cast<uint32_t>(PDATB); }
};

TEST_F(Leds, InitDarkensBothAndKeepsTheOtherPins) {
    leds_init();
    // Only bits 9 and 10 rise: 0xA5A5A1A5 becomes 0xA5A5A7A5.
    EXPECT_EQ(pdatb(), 0xA5A5A5A5u | LEFT | RIGHT);
    EXPECT_EQ(led_status(LEFT_LED), OFF);
    EXPECT_EQ(led_status(RIGHT_LED), OFF);
}

TEST_F(Leds, OnLightsOnlyTheChosenLedActiveLow) {
    leds_init();
    led_on(LEFT_LED);
    EXPECT_EQ(pdatb(), (0xA5A5A5A5u | RIGHT) & ~LEFT);
    EXPECT_EQ(led_status(LEFT_LED), ON);
    EXPECT_EQ(led_status(RIGHT_LED), OFF);
    led_on(RIGHT_LED);
    led_off(LEFT_LED);
    EXPECT_EQ(led_status(LEFT_LED), OFF);
    EXPECT_EQ(led_status(RIGHT_LED), ON);
    EXPECT_EQ(pdatb() & ~(LEFT | RIGHT), 0xA5A5A5A5u & ~(LEFT | RIGHT));
}

TEST_F(Leds, ToggleTwiceLeavesTheLedAsItWas) {
    leds_init();
    led_toggle(RIGHT_LED);
    EXPECT_EQ(led_status(RIGHT_LED), ON);
    led_toggle(RIGHT_LED);
    EXPECT_EQ(led_status(RIGHT_LED), OFF);
    EXPECT_EQ(led_status(LEFT_LED), OFF);
}

TEST_F(Leds, AnUnknownLedNumberChangesNothing) {
    leds_init();
    // Drops the writes made by leds_init, so the final check covers the loop alone.
    bus.clear();
    for (uint8 led : {0, 3, 255}) {
        led_on(led);
        led_off(led);
        led_toggle(led);
        EXPECT_EQ(led_status(led), OFF);
    }
    EXPECT_TRUE(bus.writes().empty());
}

TEST(Segs, BlankBeforeAnythingIsShown) {
    RecordingBus bus;
    // No segs_init comes first: the status has to read blank without it.
    EXPECT_EQ(segs_status(), SEGS_OFF);
}

TEST(Segs, EachDigitWritesItsLatchCode) {
    // Active-low segments: bit 7 a, 6 b, 5 c, 4 point, 3 d, 2 e, 1 g, 0 f.
    constexpr uint8_t codes[16] = {0x12, 0x9F, 0x31, 0x15, 0x9C, 0x54, 0x50, 0x1F,
                                   0x10, 0x1C, 0x18, 0xD0, 0xF1, 0x91, 0x70, 0x78};
    RecordingBus bus;
    for (uint8 d = 0; d < 16; d++) {
        segs_putchar(d);
        // For example, digit 1 is 0x9F, with only bits 6 and 5 low, which lights b and c.
        EXPECT_EQ(bus.writes().back(), (RegWrite{SEGS.address, codes[d]})) << int(d);
        EXPECT_EQ(segs_status(), d);
    }
}

TEST(Segs, ADigitAboveFifteenIsReducedToItsLowNibble) {
    RecordingBus bus;
    // 0x1A keeps 0xA, so the latch gets the code for 10 and the status reports 10, not 26.
    segs_putchar(0x1A);
    EXPECT_EQ(bus.writes(), (std::vector<RegWrite>{{SEGS.address, 0x18}}));
    EXPECT_EQ(segs_status(), 10);
}

TEST(Segs, OffAndInitBlankTheLatch) {
    RecordingBus bus;
    segs_putchar(3);
    segs_off();
    EXPECT_EQ(segs_status(), SEGS_OFF);
    // Shows a digit again so that segs_init has something to blank; otherwise segs_off's result
    // would satisfy the status check.
    segs_putchar(3);
    segs_init();
    EXPECT_EQ(segs_status(), SEGS_OFF);
    EXPECT_EQ(bus.writes_to(SEGS.address),
              (std::vector<RegWrite>{{SEGS.address, 0x15}, {SEGS.address, 0xFF}, {SEGS.address, 0x15}, {SEGS.address, 0xFF}}));
}

}  // namespace
