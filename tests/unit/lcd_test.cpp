// The frame buffer and drawing: pixel format, lines and boxes, pixels off the screen, the
// controller set-up, and the faster routines against drawing pixel by pixel.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "font8x16.h"
#include "lcd.h"
#include "recording_bus.h"
#include "s3c44b0x.h"

namespace {

using Buffer = std::array<uint8, LCD_BUFFER_SIZE>;

// Returns a copy, so a result taken here stays as it was when the next restore or drawing call
// overwrites lcd_buffer.
Buffer snapshot() {
    Buffer b;
    std::memcpy(b.data(), lcd_buffer, LCD_BUFFER_SIZE);
    return b;
}
void restore(const Buffer& b) { std::memcpy(lcd_buffer, b.data(), LCD_BUFFER_SIZE); }

// A given seed always yields the same bytes, so two calls with one seed give two runs the same
// starting screen.
Buffer random_buffer(unsigned seed) {
    std::mt19937 rng(seed);
    Buffer b;
    for (auto& v : b) v = static_cast<uint8>(rng());
    return b;
}

// The pixels that differ between two buffers, as (x, y).
std::vector<std::pair<int, int>> changed(const Buffer& before, const Buffer& after) {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < LCD_HEIGHT; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x) {
            // Two pixels share a byte and the even column has the high nibble. Pixels (100, 50)
            // and (101, 50) both lie in byte 50 * 160 + 50 = 8050, read with shifts 4 and 0.
            const unsigned i = y * 160 + x / 2, sh = (x & 1) ? 0 : 4;
            if (((before[i] >> sh) & 0xF) != ((after[i] >> sh) & 0xF)) out.push_back({x, y});
        }
    return out;
}

// Every pixel in [x0, x1] x [y0, y1] of a screen that started all WHITE reads c, and the
// rest reads WHITE.
::testing::AssertionResult only_rect(int x0, int y0, int x1, int y1, uint8 c) {
    for (int y = 0; y < LCD_HEIGHT; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x) {
            // Both ends are inclusive. A rectangle of -1 to -1 holds no screen pixel, so it asks
            // for a screen that is WHITE throughout.
            const bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
            const uint8 want = inside ? c : WHITE;
            if (lcd_getpixel(x, y) != want)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                                     << int(lcd_getpixel(x, y)) << ", want " << int(want);
        }
    return ::testing::AssertionSuccess();
}

TEST(LcdPixel, FormatLeftPixelInTheHighNibble) {
    lcd_clear();
    lcd_putpixel(0, 0, BLACK);
    EXPECT_EQ(lcd_buffer[0], 0xF0);
    lcd_putpixel(1, 0, LIGHTGRAY);
    EXPECT_EQ(lcd_buffer[0], 0xF5);
    // Byte 38399 is 239 * 160 + 159, the last of the buffer. Its left pixel is preset to 3 so that
    // the check on 0x3A also shows that writing the right pixel keeps it.
    lcd_buffer[38399] = 0x30;
    lcd_putpixel(319, 239, DARKGRAY);
    EXPECT_EQ(lcd_buffer[38399], 0x3A);
    lcd_putpixel(2, 1, BLACK);  // row 1 starts at byte 160
    EXPECT_EQ(lcd_buffer[161], 0xF0);
}

// All 256 pairs of values are tried, then written again with the two columns swapped, so each
// nibble is read back beside every possible neighbour.
TEST(LcdPixel, GetpixelReadsBackWhateverTheNeighbourHolds) {
    for (uint8 neighbour = 0; neighbour < 16; ++neighbour)
        for (uint8 c = 0; c < 16; ++c) {
            lcd_putpixel(100, 50, neighbour);
            lcd_putpixel(101, 50, c);
            EXPECT_EQ(lcd_getpixel(101, 50), c);
            EXPECT_EQ(lcd_getpixel(100, 50), neighbour);
            lcd_putpixel(100, 50, c);
            lcd_putpixel(101, 50, neighbour);
            EXPECT_EQ(lcd_getpixel(100, 50), c);
        }
}

TEST(LcdPixel, ColourAboveFifteenKeepsToItsFourBits) {
    lcd_clear();
    lcd_putpixel(1, 0, 0x3);
    lcd_putpixel(0, 0, 0x1F);  // would spill into the right pixel unmasked
    EXPECT_EQ(lcd_buffer[0], 0xF3);
    // Column 3 is the low nibble of byte 1. Only the 5 may arrive there; the A would otherwise
    // land in column 2, which lcd_clear left at 0.
    lcd_putpixel(3, 0, 0xA5);
    EXPECT_EQ(lcd_buffer[1], 0x05);
}

struct OffScreen {
    uint16 x, y;
};
// These are the first coordinates past each edge and the largest a uint16 can hold. Unchecked,
// (320, 0) would give byte index 160, a real byte at the start of row 1, so a missing bounds test
// would change a visible pixel.
constexpr OffScreen kOffScreen[] = {{320, 0}, {320, 239}, {0, 240}, {319, 240}, {65535, 0}, {0, 65535}, {65535, 65535}};

TEST(LcdPixel, PixelsOffTheScreenAreDropped) {
    restore(random_buffer(1));
    const Buffer before = snapshot();
    for (const auto& p : kOffScreen) {
        lcd_putpixel(p.x, p.y, BLACK);
        // Reading off the screen has a defined result too: WHITE, whatever the random buffer
        // holds.
        EXPECT_EQ(lcd_getpixel(p.x, p.y), WHITE);
    }
    EXPECT_TRUE(changed(before, snapshot()).empty());
}

TEST(LcdClear, EveryByteBecomesZero) {
    restore(random_buffer(2));
    lcd_clear();
    for (unsigned i = 0; i < LCD_BUFFER_SIZE; ++i) ASSERT_EQ(lcd_buffer[i], 0) << "byte " << i;
}

TEST(LcdLines, BandsGrowDownAndRight) {
    lcd_clear();
    // The end column is included, so equal ends with width 1 still draw one pixel.
    lcd_draw_hrow(5, 5, 7, BLACK, 1);
    EXPECT_TRUE(only_rect(5, 7, 5, 7, BLACK));
    lcd_clear();
    lcd_draw_hrow(0, 9, 0, BLACK, 3);
    EXPECT_TRUE(only_rect(0, 0, 9, 2, BLACK));
    lcd_clear();
    // The arguments are first row, last row, then column: rows 10 to 20, with width 2 covering
    // columns 30 and 31.
    lcd_draw_vrow(10, 20, 30, DARKGRAY, 2);
    EXPECT_TRUE(only_rect(30, 10, 31, 20, DARKGRAY));
}

TEST(LcdLines, WidthZeroAndReversedEndsDrawNothing) {
    lcd_clear();
    // Width 0 is tried with ends in the right order and reversed ends with width 1, so each reason
    // for drawing nothing is tested alone.
    lcd_draw_hrow(0, 319, 0, BLACK, 0);
    lcd_draw_vrow(0, 239, 0, BLACK, 0);
    lcd_draw_box(10, 10, 20, 20, BLACK, 0);
    lcd_draw_hrow(9, 5, 0, BLACK, 1);
    lcd_draw_vrow(9, 5, 0, BLACK, 1);
    EXPECT_TRUE(only_rect(-1, -1, -1, -1, BLACK));
}

TEST(LcdLines, WidthTwoLineAtTheRightEdgeStaysInItsColumn) {
    // The second column is x = 320: its naive byte index is byte 0 of the next row.
    restore(random_buffer(3));
    // A spill from row y would land in column 0 of row y + 1, hence the range to 221, one row past
    // the line's end. Whitening the column first matters because a random pixel that was already
    // BLACK would hide the spill.
    for (int y = 138; y <= 221; ++y) lcd_putpixel(0, y, WHITE);
    const Buffer before = snapshot();
    lcd_draw_vrow(138, 220, 319, BLACK, 2);
    const auto diff = changed(before, snapshot());
    for (const auto& [x, y] : diff) EXPECT_EQ(x, 319) << "(" << x << ", " << y << ")";
    for (int y = 138; y <= 221; ++y) EXPECT_EQ(lcd_getpixel(0, y), WHITE);
    // The difference list leaves out pixels that were BLACK by chance before the call, so the line
    // itself is read back directly.
    for (int y = 138; y <= 220; ++y) EXPECT_EQ(lcd_getpixel(319, y), BLACK);
}

TEST(LcdLines, BandsPastTheBottomAndRightEdgesAreClipped) {
    restore(random_buffer(4));
    const Buffer before = snapshot();
    // Asks for rows 238 to 247 and columns 300 to 400, of which only rows 238 and 239 and columns
    // 300 to 319 exist. The vertical band below likewise keeps only columns 318 and 319.
    lcd_draw_hrow(300, 400, 238, BLACK, 10);
    lcd_draw_vrow(230, 300, 318, BLACK, 10);
    // The limits are the smallest column and row of the two bands together. A pixel that wrapped
    // round to the left or the top would fall below one of them.
    for (const auto& [x, y] : changed(before, snapshot())) {
        EXPECT_GE(x, 300);
        EXPECT_GE(y, 230);
    }
    EXPECT_EQ(lcd_getpixel(319, 239), BLACK);
}

TEST(LcdBox, WidthOneIsTheBorderOfTheSquare) {
    lcd_clear();
    lcd_draw_box(10, 10, 20, 20, BLACK, 1);
    int n = 0;
    for (int y = 0; y < LCD_HEIGHT; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x) {
            const bool border = (x == 10 || x == 20 || y == 10 || y == 20) && x >= 10 && x <= 20 && y >= 10 && y <= 20;
            EXPECT_EQ(lcd_getpixel(x, y), border ? BLACK : WHITE) << x << "," << y;
            n += lcd_getpixel(x, y) != WHITE;
        }
    // Four sides of 11 pixels make 44, less the 4 corners counted twice.
    EXPECT_EQ(n, 40);
}

TEST(LcdBox, WidthTwoSpillsOutwardAtTheBottomRight) {
    restore(random_buffer(5));
    for (int y = 0; y < LCD_HEIGHT; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x) lcd_putpixel(x, y, LIGHTGRAY);
    // The background is LIGHTGRAY so that a box routine that wrongly filled its inside with WHITE
    // would be noticed.
    lcd_draw_box(10, 10, 20, 20, BLACK, 2);
    for (int y = 0; y < LCD_HEIGHT; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x) {
            // The bands start at 10 and 20 and are two pixels thick, so they cover 10 to 11 and 20
            // to 21 in each direction.
            const bool span = x >= 10 && x <= 21 && y >= 10 && y <= 21;
            const bool interior = x >= 12 && x <= 19 && y >= 12 && y <= 19;
            // Pixel (21, 21) stays unpainted: the horizontal bands stop at column 20 and the
            // vertical ones at row 20, so neither reaches it.
            const bool corner = x == 21 && y == 21;
            const uint8 want = span && !interior && !corner ? BLACK : LIGHTGRAY;
            ASSERT_EQ(lcd_getpixel(x, y), want) << x << "," << y;
        }
}

// The reference behaviour: every drawing routine as a walk through lcd_putpixel.
void ref_hrow(uint16 xl, uint16 xr, uint16 y, uint8 c, uint16 w) {
    // The counters are 32 bits wide so that y + w cannot wrap. Nothing is clipped here: the
    // reference relies on lcd_putpixel to drop what is off the screen.
    for (uint32 r = y; r < uint32(y) + w; ++r)
        for (uint32 x = xl; x <= xr; ++x) lcd_putpixel(uint16(x), uint16(r), c);
}
void ref_putchar(uint16 x, uint16 y, uint8 c, char ch) {
    // A glyph is 16 bytes, one per row, with the leftmost pixel in bit 0x80. The cast to uint8
    // keeps codes such as 0xF1 from becoming a negative index where char is signed.
    const uint8* g = &font[uint8(ch) * 16];
    for (int row = 0; row < 16; ++row)
        for (int col = 0; col < 8; ++col)
            lcd_putpixel(uint16(x + col), uint16(y + row), (g[row] & (0x80 >> col)) ? c : WHITE);
}
void ref_putchar_x2(uint16 x, uint16 y, uint8 c, char ch) {
    const uint8* g = &font[uint8(ch) * 16];
    for (int row = 0; row < 16; ++row)
        for (int col = 0; col < 8; ++col) {
            const uint8 v = (g[row] & (0x80 >> col)) ? c : WHITE;
            // Each glyph pixel becomes columns X - 1 and X of rows Y and Y + 1, so the cell spans
            // x - 1 to x + 14. At x = 0 the column -1 turns into 65535 in the cast and is dropped.
            const int X = x + 2 * col, Y = y + 2 * row;
            lcd_putpixel(uint16(X), uint16(Y), v);
            lcd_putpixel(uint16(X - 1), uint16(Y), v);
            lcd_putpixel(uint16(X), uint16(Y + 1), v);
            lcd_putpixel(uint16(X - 1), uint16(Y + 1), v);
        }
}

TEST(LcdFast, ClearMatchesPuttingWhiteEverywhere) {
    restore(random_buffer(6));
    for (uint16 x = 0; x < LCD_WIDTH; ++x)
        for (uint16 y = 0; y < LCD_HEIGHT; ++y) lcd_putpixel(x, y, WHITE);
    const Buffer ref = snapshot();
    restore(random_buffer(6));
    lcd_clear();
    EXPECT_EQ(snapshot(), ref);
}

TEST(LcdFast, HrowMatchesTheReference) {
    // Both end parities, single pixels, full rows, clipping at the right and bottom edges,
    // colours above 15.
    struct Case {
        uint16 xl, xr, y, w;
        uint8 c;
    };
    // The case {1, 2, 5, 2} touches half of byte 800 and half of byte 801 in its first row, with
    // no whole byte between them. The colours 0x1C and 0xF3 must draw as 0xC and 3.
    const Case cases[] = {{0, 0, 0, 1, BLACK},     {1, 1, 0, 1, BLACK},     {0, 1, 5, 1, DARKGRAY},
                          {1, 2, 5, 2, LIGHTGRAY}, {1, 318, 9, 3, BLACK},   {0, 319, 239, 1, 7},
                          {3, 10, 100, 4, 0x1C},   {2, 9, 100, 4, 0xF3},    {310, 330, 235, 9, BLACK},
                          {319, 319, 0, 1, 9},     {318, 400, 10, 1, BLACK}, {1, 319, 138, 2, BLACK}};
    unsigned seed = 100;
    for (const auto& k : cases) {
        const Buffer start = random_buffer(seed++);
        restore(start);
        ref_hrow(k.xl, k.xr, k.y, k.c, k.w);
        const Buffer ref = snapshot();
        restore(start);
        lcd_draw_hrow(k.xl, k.xr, k.y, k.c, k.w);
        EXPECT_EQ(snapshot(), ref) << "hrow " << k.xl << ".." << k.xr << " y " << k.y << " w " << k.w;
    }
}

TEST(LcdFast, TextCellsMatchTheReference) {
    // Every alignment of a cell to the bytes, at both edges, in both sizes.
    const uint16 xs[] = {0, 1, 2, 3, 100, 101, 305, 311, 312, 313, 318, 319};
    // At y = 224 a normal cell just fits, in rows 224 to 239, and at 225 it loses one row. Across,
    // the last full fits are x = 312 for the normal size and x = 305 for the double one.
    const uint16 ys[] = {0, 100, 224, 225, 230, 239};
    const char chars[] = {'A', 'g', '\xF1', ' ', '#'};
    unsigned seed = 200;
    for (uint16 x : xs)
        for (uint16 y : ys)
            for (char ch : chars) {
                // The colour follows the seed before it is incremented below: 200 gives 8, while
                // 204, a multiple of 17, gives 0x2F to test the masking.
                const uint8 c = uint8(seed % 17 == 0 ? 0x2F : seed % 16);
                const Buffer start = random_buffer(seed++);
                restore(start);
                ref_putchar(x, y, c, ch);
                const Buffer ref1 = snapshot();
                restore(start);
                lcd_putchar(x, y, c, ch);
                ASSERT_EQ(snapshot(), ref1) << "putchar at " << x << "," << y << " code " << int(uint8(ch));
                // The double-size pair starts again from the same bytes, since the buffer now
                // holds the normal-size cell.
                restore(start);
                ref_putchar_x2(x, y, c, ch);
                const Buffer ref2 = snapshot();
                restore(start);
                lcd_putchar_x2(x, y, c, ch);
                ASSERT_EQ(snapshot(), ref2) << "putchar_x2 at " << x << "," << y << " code " << int(uint8(ch));
            }
}

TEST(LcdController, InitWritesTheSetUpSequenceAndEndsOff) {
    RecordingBus bus;
    bus.set(LCDCON1.address, 0);
    lcd_init();
    // The expected address registers are computed from where lcd_buffer really lies, cut to 32
    // bits. For an address of 0x0C000000, LCDSADDR1 would be 0x16000000 and LCDSADDR2, from the
    // end 38400 bytes on, 0x20004B00.
    const uint32 a = uint32(reinterpret_cast<uintptr_t>(lcd_buffer));
    const std::vector<RegWrite> want = {
        {DITHMODE.address, 0x12210},
        {DP1_2.address, 0xA5A5},
        {DP4_7.address, 0xBA5DA65},
        {DP3_5.address, 0xA5A5F},
        {DP2_3.address, 0xD6B},
        {DP5_7.address, 0xEB7B5ED},
        {DP3_4.address, 0x7DBE},
        {DP4_5.address, 0x7EBDF},
        {DP6_7.address, 0x7FDFBFE},
        {REDLUT.address, 0},
        {GREENLUT.address, 0},
        {BLUELUT.address, 0},
        {LCDCON1.address, 0x1C020},
        {LCDCON2.address, 0x13CEF},
        {LCDCON3.address, 0},
        {LCDSADDR1.address, 0x10000000u | ((a >> 1) & 0x07FFFFFFu)},
        {LCDSADDR2.address, 0x20000000u | (((a + 38400) & 0x3FFFFFu) >> 1)},
        {LCDSADDR3.address, 0x50},
        {LCDCON1.address, 0x1C020},  // lcd_off: bit 0 cleared, the rest kept
    };
    // The whole list is compared, so an extra, missing or reordered write fails, including the
    // second write to LCDCON1 at the end.
    EXPECT_EQ(bus.writes(), want) << describe(bus.writes());
    EXPECT_EQ(lcd_status(), OFF);

    // The touch driver's start-up calls it again, with the display on: the same sequence,
    // and the display ends off again.
    lcd_on();
    // Empties the log, which otherwise would still hold the first start-up and the write from
    // lcd_on, and could not equal the sequence.
    bus.clear();
    lcd_init();
    EXPECT_EQ(bus.writes(), want) << describe(bus.writes());
    EXPECT_EQ(lcd_status(), OFF);
}

TEST(LcdController, OnAndOffFlipOnlyBitZero) {
    RecordingBus bus;
    // Every bit but bit 0 starts set, so a call that rewrote the register instead of changing that
    // one bit would show up as a lost bit.
    bus.set(LCDCON1.address, 0xFFFFFFFEu);
    lcd_on();
    EXPECT_EQ(lcd_status(), ON);
    EXPECT_EQ(uint32(LCDCON1), 0xFFFFFFFFu);
    lcd_off();
    EXPECT_EQ(lcd_status(), OFF);
    EXPECT_EQ(uint32(LCDCON1), 0xFFFFFFFEu);
    lcd_on();
    EXPECT_EQ(uint32(LCDCON1) & 1u, 1u);
}

}  // namespace
