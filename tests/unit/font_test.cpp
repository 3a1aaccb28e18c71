// The font's glyph set and metrics, and the text routines: opaque cells, placement of
// normal and double-size cells, numbers, the edges of the screen, and the wallpaper.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "font8x16.h"
#include "lcd.h"
#include "lcd_check.h"

namespace {

using Buffer = std::array<uint8, LCD_BUFFER_SIZE>;
// Returned by value, so a picture taken before a drawing call stays as it was while lcd_buffer
// changes.
Buffer snapshot() {
    Buffer b;
    std::memcpy(b.data(), lcd_buffer, LCD_BUFFER_SIZE);
    return b;
}
// Tests fill with a colour other than WHITE so that the white background a cell paints can be told
// from pixels left alone.
void fill(uint8 c) {
    for (uint16 y = 0; y < LCD_HEIGHT; ++y)
        for (uint16 x = 0; x < LCD_WIDTH; ++x) lcd_putpixel(x, y, c);
}
// A glyph is 16 bytes, one per row from the top, so 'A' (0x41) starts at byte 1040. Chars of 0x80
// and up must pass through uint8 first, or a signed char would turn into a huge index.
const uint8* glyph(unsigned code) { return &font[code * 16]; }
bool blank(unsigned code) {
    for (int r = 0; r < 16; ++r)
        if (glyph(code)[r]) return false;
    return true;
}
// The rows of a glyph that hold ink, as a bit mask (bit r = row r).
unsigned ink_rows(unsigned code) {
    unsigned m = 0;
    for (int r = 0; r < 16; ++r)
        if (glyph(code)[r]) m |= 1u << r;
    return m;
}
// Mask of rows from..to, both included: rows(3, 11) is 0xFFF & ~0x7 = 0xFF8.
unsigned rows(int from, int to) { return ((2u << to) - 1) & ~((1u << from) - 1); }

TEST(Font, TheTwoGivenGlyphsByteForByte) {
    const uint8 a[16] = {0, 0, 0, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0, 0, 0, 0};
    const uint8 zero[16] = {0, 0, 0, 0x7C, 0xC6, 0xCE, 0xDE, 0xF6, 0xE6, 0xC6, 0xC6, 0x7C, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(glyph(0x41), a, 16));
    EXPECT_EQ(0, std::memcmp(glyph(0x30), zero, 16));
}

TEST(Font, GlyphSetIsPrintableAsciiAndTheNWithTilde) {
    for (unsigned code = 0; code < 256; ++code) {
        // The space, 0x20, is left out on purpose: its glyph has to be blank.
        const bool has = (code >= 0x21 && code <= 0x7E) || code == 0xD1 || code == 0xF1;
        EXPECT_EQ(!blank(code), has) << "code 0x" << std::hex << code;
    }
    EXPECT_EQ(0, std::memcmp(glyph(0xD1), glyph(0xF1), 16));
}

TEST(Font, Metrics) {
    // This pass only forbids ink outside the band; the later pass over the capitals requires ink
    // on its first and last row. Digits are held to more: every row from 3 to 11 must have some.
    for (unsigned c = 'A'; c <= 'Z'; ++c)
        EXPECT_EQ(ink_rows(c) & ~rows(3, 11), 0u) << char(c) << " outside rows 3..11";
    for (unsigned c = '0'; c <= '9'; ++c) EXPECT_EQ(ink_rows(c), rows(3, 11)) << char(c);
    // Capitals reach from the cap line to the baseline.
    for (unsigned c = 'A'; c <= 'Z'; ++c) EXPECT_EQ(ink_rows(c) & (rows(3, 3) | rows(11, 11)), rows(3, 3) | rows(11, 11)) << char(c);
    for (char c : std::string("acemnorsuvwxz")) EXPECT_EQ(ink_rows(uint8(c)), rows(6, 11)) << c;
    for (char c : std::string("gpqy")) EXPECT_EQ(ink_rows(uint8(c)), rows(6, 13)) << c;
    EXPECT_EQ(ink_rows('j') & rows(12, 13), rows(12, 13));
    for (char c : std::string("bdhkl")) EXPECT_EQ(ink_rows(uint8(c)), rows(3, 11)) << c;
    EXPECT_EQ(ink_rows('_'), rows(13, 13));
    // The mask covers rows 0 to 5, so this also demands that rows 4 and 5, between tilde and
    // letter, stay empty.
    EXPECT_EQ(ink_rows(0xF1) & rows(0, 5), rows(2, 3)) << "tilde on rows 2..3";
    EXPECT_EQ(ink_rows(0xF1) & rows(6, 15), rows(6, 11));
    EXPECT_EQ(0, std::memcmp(glyph(0xF1) + 6, glyph('n') + 6, 10)) << "the n under the tilde";
}

TEST(Text, CellsAreOpaque) {
    lcd_clear();
    const Buffer cleared = snapshot();
    lcd_putchar(0, 0, BLACK, 'A');
    const Buffer after = snapshot();
    for (int y = 0; y < LCD_HEIGHT; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x)
            if (lcd_getpixel(x, y) != WHITE) {
                EXPECT_TRUE(x < 8 && y >= 3 && y <= 11) << x << "," << y;
            }
    EXPECT_NE(cleared, after);
    // On a black screen the ink alone would be invisible, so the cell matches only if its white
    // background is written too.
    fill(BLACK);
    lcd_putchar(0, 0, BLACK, 'A');
    EXPECT_TRUE(cell_shows(0, 0, 'A'));
    EXPECT_EQ(lcd_getpixel(8, 0), BLACK) << "the cell ends at x + 7";
    EXPECT_EQ(lcd_getpixel(0, 16), BLACK) << "the cell ends at y + 15";
}

TEST(Text, CodesWithoutAGlyphClearTheirCell) {
    // A line feed is a blank cell here, not a move to the next line. The last two codes are
    // negative where char is signed, so they also catch a font lookup that skips the conversion to
    // unsigned.
    for (char ch : {' ', '\n', '\x7F', '\x80', '\xE9'}) {
        fill(DARKGRAY);
        lcd_putchar(40, 40, BLACK, ch);
        EXPECT_TRUE(cell_shows(40, 40, 0x20)) << int(uint8(ch));
    }
}

TEST(Text, PutsPlacesCellsEightApart) {
    fill(LIGHTGRAY);
    const Buffer before = snapshot();
    lcd_puts(0, 0, BLACK, "");
    EXPECT_EQ(snapshot(), before);
    lcd_puts(0, 0, BLACK, "Hi");
    EXPECT_TRUE(cell_shows(0, 0, 'H'));
    EXPECT_TRUE(cell_shows(8, 0, 'i'));
    EXPECT_EQ(lcd_getpixel(16, 0), LIGHTGRAY);
    // The hex escape ends at the 'o' because that is no hex digit; a letter from a to f there
    // would be read as part of the code.
    lcd_puts(10, 100, DARKGRAY, "Espa\xF1ol");
    EXPECT_TRUE(text_shows(10, 100, "Espa\xF1ol", DARKGRAY));
}

struct NumberCase {
    int32 value;
    const char* text;
};
// The smallest int32 is written as a subtraction because 2147483648 does not fit an int. It is a
// case of its own: negating it overflows.
constexpr NumberCase kInts[] = {{0, "0"}, {7, "7"}, {-45, "-45"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}, {1000, "1000"}};
constexpr NumberCase kHex[] = {{0, "0"}, {0xABC, "abc"}, {int32(0xFFFFFFFFu), "ffffffff"}, {0x10, "10"}, {int32(0x0F1E2D3C), "f1e2d3c"}};

TEST(Text, DecimalIsLeftAlignedWithoutLeadingZeros) {
    for (const auto& k : kInts) {
        fill(LIGHTGRAY);
        lcd_putint(16, 40, BLACK, k.value);
        EXPECT_TRUE(text_shows(16, 40, k.text)) << k.value;
        // The first pixel after the last digit must keep the background, which rules out trailing
        // padding: "-45" ends at column 39, so column 40 is checked.
        EXPECT_EQ(lcd_getpixel(16 + 8 * std::strlen(k.text), 40), LIGHTGRAY) << k.value;
    }
}

TEST(Text, HexIsLowerCaseWithoutPrefix) {
    for (const auto& k : kHex) {
        fill(LIGHTGRAY);
        lcd_puthex(16, 40, BLACK, uint32(k.value));
        EXPECT_TRUE(text_shows(16, 40, k.text)) << k.text;
        EXPECT_EQ(lcd_getpixel(16 + 8 * std::strlen(k.text), 40), LIGHTGRAY) << k.text;
    }
}

TEST(TextX2, CellStartsOneColumnLeftOfX) {
    fill(LIGHTGRAY);
    const Buffer before = snapshot();
    lcd_putchar_x2(10, 20, BLACK, 'W');
    EXPECT_TRUE(cell_x2_shows(10, 20, 'W'));
    const Buffer after = snapshot();
    // For x = 10, y = 20 the cell is columns 9 to 24 and rows 20 to 51, 16 by 32 pixels;
    // everything else must be untouched.
    for (int y = 0; y < LCD_HEIGHT; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x)
            if (x < 9 || x > 24 || y < 20 || y > 51) {
                ASSERT_EQ(lcd_getpixel(x, y), LIGHTGRAY) << x << "," << y;
            }
    EXPECT_NE(before, after);
}

TEST(TextX2, StringsAndNumbersStepSixteen) {
    fill(LIGHTGRAY);
    lcd_puts_x2(10, 20, BLACK, "Ab");
    EXPECT_TRUE(cell_x2_shows(10, 20, 'A'));
    EXPECT_TRUE(cell_x2_shows(26, 20, 'b')) << "second cell at columns 25..40";
    EXPECT_EQ(lcd_getpixel(41, 20), LIGHTGRAY);
    lcd_putint_x2(100, 100, BLACK, -12);
    EXPECT_TRUE(cell_x2_shows(100, 100, '-'));
    EXPECT_TRUE(cell_x2_shows(116, 100, '1'));
    EXPECT_TRUE(cell_x2_shows(132, 100, '2'));
    lcd_puthex_x2(100, 150, BLACK, 0xBEu);
    EXPECT_TRUE(cell_x2_shows(100, 150, 'b'));
    EXPECT_TRUE(cell_x2_shows(116, 150, 'e'));
}

TEST(TextEdges, DoubleTextAtXZeroDropsColumnMinusOne) {
    // Column -1 of row y has the naive byte index of the last pixel of row y - 1.
    fill(LIGHTGRAY);
    lcd_puts_x2(0, 20, BLACK, "MW");
    // With two pixels to a byte and 160 bytes to a row, column -1 of row 20 would land in byte
    // 3199, the end of row 19. Hence the look at column 319.
    for (int y = 0; y < LCD_HEIGHT; ++y) ASSERT_EQ(lcd_getpixel(319, y), LIGHTGRAY) << y;
    // Each font pixel becomes a 2 by 2 block, so row and column are halved. Column 0 of the cell
    // is the one dropped; column 1, still the glyph's leftmost bit, shows at x = 0.
    for (int r = 0; r < 32; ++r)
        for (int col = 1; col < 16; ++col) {
            const uint8 want = (glyph('M')[r / 2] & (0x80 >> (col / 2))) ? BLACK : WHITE;
            ASSERT_EQ(lcd_getpixel(col - 1, 20 + r), want);
        }
}

TEST(TextEdges, TextPastTheRightAndBottomEdgesIsDropped) {
    fill(LIGHTGRAY);
    lcd_puts_x2(300, 220, BLACK, "MMMM");
    lcd_puts(312, 232, BLACK, "MMMM");
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 290; ++x) ASSERT_EQ(lcd_getpixel(x, y), LIGHTGRAY) << x << "," << y;
    // It is white because row 0 of 'M' has no ink and the normal text, drawn second, repaints what
    // the double-size text left there.
    EXPECT_EQ(lcd_getpixel(312, 232), WHITE);  // the one visible corner of the last normal cell
}

// A 4-bit BMP image of exactly header + 38,400 bytes, so that any read past it is caught.
std::vector<uint8> wallpaper(uint32 header, uint8 fill_byte) {
    std::vector<uint8> img(header + LCD_BUFFER_SIZE, fill_byte);
    // The filler differs from the pixel bytes, so a header byte taken for a pixel shows up in the
    // frame.
    for (uint32 i = 0; i < header; ++i) img[i] = 0xEE;
    img[0] = 'B';
    img[1] = 'M';
    // The pixel data's offset, low byte first: 0x176 is stored as 0x76, 0x01, 0, 0.
    img[10] = uint8(header);
    img[11] = uint8(header >> 8);
    img[12] = uint8(header >> 16);
    img[13] = uint8(header >> 24);
    return img;
}

TEST(Wallpaper, AllWhiteImage) {
    fill(BLACK);
    const auto img = wallpaper(118, 0xFF);
    lcd_putWallpaper(img.data());
    // White is 15 in the image and 0 in the frame buffer, so each byte 0xFF must arrive as 0.
    for (unsigned i = 0; i < LCD_BUFFER_SIZE; ++i) ASSERT_EQ(lcd_buffer[i], 0) << i;
}

TEST(Wallpaper, FirstStoredRowIsTheBottomRowComplemented) {
    fill(DARKGRAY);
    auto img = wallpaper(0x0176, 0xFF);  // an offset that needs byte 11
    img[0x176 + 0] = 0x0F;               // first stored row, first byte
    // Stored row 239 is the top of the screen, so this byte lands in lcd_buffer[159] as ~0x3C =
    // 0xC3.
    img[0x176 + 160 * 239 + 159] = 0x3C;  // last stored row, last byte
    img[0x176 + 160 * 1 + 5] = 0x00;     // second stored row
    lcd_putWallpaper(img.data());
    // The high half of a byte is the left pixel: 0x0F is complemented to 0xF0, black and then
    // white.
    EXPECT_EQ(lcd_getpixel(0, 239), BLACK);
    EXPECT_EQ(lcd_getpixel(1, 239), WHITE);
    EXPECT_EQ(lcd_buffer[159], 0xC3);
    EXPECT_EQ(lcd_buffer[238 * 160 + 5], 0xFF);
    int non_white = 0;
    for (unsigned i = 0; i < LCD_BUFFER_SIZE; ++i) non_white += lcd_buffer[i] != 0;
    // One for each byte changed above (0xF0, 0xC3 and 0xFF); the rest of the image is white and
    // must give 0.
    EXPECT_EQ(non_white, 3);
}

}  // namespace
