// The board's indicators: the seven-segment latch decoded to the character it shows, the two
// LEDs on port B pins 9 and 10 (lit when driven low), and the history of their changes.
#include <gtest/gtest.h>

#include "board/board_models.h"
#include "board/indicators.h"
#include "chip/intc.h"
#include "chip/ports.h"

namespace sim {
namespace {

struct Glyph {
    uint8_t latch;
    char shown;
};
// The codes the segs module writes for the sixteen digits, blank and the fatal bars.
constexpr Glyph kGlyphs[] = {
    {0x12, '0'}, {0x9F, '1'}, {0x31, '2'}, {0x15, '3'}, {0x9C, '4'}, {0x54, '5'}, {0x50, '6'},
    {0x1F, '7'}, {0x10, '8'}, {0x1C, '9'}, {0x18, 'A'}, {0xD0, 'b'}, {0xF1, 'c'}, {0x91, 'd'},
    {0x70, 'E'}, {0x78, 'F'}, {0xFF, ' '}, {0x75, '='},
    {0x02, '0'},  // the same digit with the decimal point (bit 4) lit
    {0xEF, ' '},  // only the decimal point lit: no character
    {0x00, '8'},  // everything lit
    {0xFE, '?'},  // segment f alone is no character
    {0x7F, '?'},  // segment a alone
};

class SegsDecode : public ::testing::TestWithParam<Glyph> {};
TEST_P(SegsDecode, ShowsTheCharacterTheSegmentsDraw) {
    EXPECT_EQ(segs_decode(GetParam().latch), GetParam().shown) << "latch 0x" << std::hex << int(GetParam().latch);
}
INSTANTIATE_TEST_SUITE_P(Codes, SegsDecode, ::testing::ValuesIn(kGlyphs));

TEST(Indicators, SegsHistoryRecordsChangesWithTheirTimes) {
    EventQueue ev;
    BoardIndicators ind(ev, [] { return true; }, [] { return true; });
    EXPECT_EQ(ind.segs_char(), ' ') << "dark at power-on";
    ev.run_until(5 * NS_PER_MS);
    ind.segs_write(0x18);
    ind.segs_write(0x18);  // the same value again is no change
    ev.run_until(1005 * NS_PER_MS);
    ind.segs_write(0xFF);
    ASSERT_EQ(ind.segs_history().size(), 2u);
    EXPECT_EQ(ind.segs_history()[0].time, 5 * NS_PER_MS);
    EXPECT_EQ(ind.segs_history()[0].latch, 0x18);
    EXPECT_EQ(ind.segs_history()[1].time, 1005 * NS_PER_MS);
    EXPECT_EQ(ind.segs_latch(), 0xFF);
    EXPECT_EQ(ind.segs_char(), ' ');
}

// The LEDs as the board wires them: port B pins 9 (left) and 10 (right), lit when low.
struct BoardLeds : ::testing::Test {
    EventQueue ev;
    BoardModels b{ev};
    MemoryMap mem;
    BoardLeds() { b.wire(mem); }
    void wr(uint32_t off, uint32_t v) { b.ports.write(off, v, 4); }
};

TEST_F(BoardLeds, FollowPortBPinsNineAndTenActiveLow) {
    BoardIndicators& ind = b.indicators;
    constexpr uint32_t PCONB = Ports::PCONB, PDATB = Ports::PDATB;
    wr(PDATB, 0x7FF);
    wr(PCONB, 0x14F);  // the start-up's set-up: pins 9 and 10 outputs, high
    EXPECT_FALSE(ind.led_left());
    EXPECT_FALSE(ind.led_right());
    ev.run_until(NS_PER_S);
    wr(PDATB, 0x7FF & ~(1u << 9));
    EXPECT_TRUE(ind.led_left());
    EXPECT_FALSE(ind.led_right());
    wr(PDATB, 0x7FF & ~(3u << 9));
    wr(PDATB, 0x7FF & ~(3u << 9) & ~1u);  // another pin: the LEDs do not change
    EXPECT_TRUE(ind.led_right());
    const auto& h = ind.leds_history();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].time, NS_PER_S);
    EXPECT_TRUE(h[0].left);
    EXPECT_FALSE(h[0].right);
    EXPECT_TRUE(h[1].left && h[1].right);
}

TEST_F(BoardLeds, PinsConfiguredAsInputsReadDark) {
    wr(Ports::PDATB, 0);  // data low, but the pins are not outputs
    wr(Ports::PCONB, 0x7FF);
    EXPECT_FALSE(b.indicators.led_left());
    EXPECT_FALSE(b.indicators.led_right());
}

}  // namespace
}  // namespace sim
