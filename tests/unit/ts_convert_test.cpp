// The touch panel driver's arithmetic: raw readings to screen pixels, and the centre check
// that accepts or repeats a calibration.
#include <gtest/gtest.h>

#include <ostream>

#include "BSP/src/ts_internal.h"
#include "ts.h"

namespace {

struct ConvCase {
    uint16_t vxmin, vxmax, vymin, vymax;
    uint16_t vx, vy;
    uint16_t x, y;
    friend std::ostream& operator<<(std::ostream& o, const ConvCase& c) {
        return o << "cal(" << c.vxmin << "," << c.vxmax << "," << c.vymin << "," << c.vymax << ") raw(" << c.vx
                 << "," << c.vy << ")";
    }
};

class Sample2Coord : public ::testing::TestWithParam<ConvCase> {};

TEST_P(Sample2Coord, Converts) {
    const ConvCase& c = GetParam();
    ts_set_calibration(c.vxmin, c.vxmax, c.vymin, c.vymax);
    uint16 x = 0xAAAA, y = 0xAAAA;
    ts_sample2coord(c.vx, c.vy, &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
}

constexpr ConvCase kConversions[] = {
    // The worked example: (500, 500) is the middle of the screen.
    {100, 900, 120, 880, 500, 500, 160, 119},
    // x at and around the calibration's ends: below the minimum 0, at the maximum and above 319.
    {100, 900, 120, 880, 99, 500, 0, 119},
    {100, 900, 120, 880, 100, 500, 0, 119},
    {100, 900, 120, 880, 899, 500, 319, 119},
    {100, 900, 120, 880, 900, 500, 319, 119},
    {100, 900, 120, 880, 1023, 500, 319, 119},
    // y is inverted: below the minimum and at it 239, at the maximum and above 0.
    {100, 900, 120, 880, 500, 119, 160, 239},
    {100, 900, 120, 880, 500, 120, 160, 239},
    {100, 900, 120, 880, 500, 879, 160, 0},
    {100, 900, 120, 880, 500, 880, 160, 0},
    {100, 900, 120, 880, 500, 1023, 160, 0},
    // Degenerate calibrations (maximum at or below the minimum) give edge values, no division.
    {500, 500, 500, 500, 499, 499, 0, 239},
    {500, 500, 500, 500, 500, 500, 319, 0},
    {600, 400, 600, 400, 500, 500, 0, 239},
    {600, 400, 600, 400, 700, 700, 319, 0},
    // The widest calibration: the products stay in range and the results on screen.
    {0, 1023, 0, 1023, 1022, 1022, 319, 0},
    {0, 1023, 0, 1023, 1, 1, 0, 239},
};
INSTANTIATE_TEST_SUITE_P(Cases, Sample2Coord, ::testing::ValuesIn(kConversions));

struct CentreCase {
    uint16_t x, y;
    bool accepted;
};

TEST(CalibrationCheck, AcceptsWithinFivePixelsOfTheCentreBoundsIncluded) {
    constexpr CentreCase cases[] = {
        {160, 120, true}, {155, 115, true},  {165, 125, true},  {155, 125, true},  {165, 115, true},
        {154, 120, false}, {166, 120, false}, {160, 114, false}, {160, 126, false}, {0, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ts_center_ok(c.x, c.y) != 0, c.accepted) << "(" << c.x << ", " << c.y << ")";
}

}  // namespace
