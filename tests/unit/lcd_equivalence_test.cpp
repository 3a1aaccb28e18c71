// The drawing routines against drawing pixel by pixel through lcd_putpixel, byte for byte
// over the whole frame buffer: every start column modulo 8, widths 0, 1 and odd, every
// glyph, the edges of the screen and what falls past them. The routines write whole
// bytes, half-words and words; a fault in any alignment's path shows here as a byte that
// differs from the reference.
#include <gtest/gtest.h>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "font8x16.h"
#include "lcd.h"

namespace {

using Buffer = std::array<uint8, LCD_BUFFER_SIZE>;

// The buffer every case starts from: random bytes, so a routine that writes a pixel it
// should keep, or keeps one it should write, changes something.
const Buffer& start_buffer() {
    static const Buffer b = [] {
        Buffer r;
        std::mt19937 rng(20240601);
        for (auto& v : r) v = static_cast<uint8>(rng());
        return r;
    }();
    return b;
}

Buffer snapshot() {
    Buffer b;
    std::memcpy(b.data(), lcd_buffer, LCD_BUFFER_SIZE);
    return b;
}

// Runs the reference and the routine from the same start and tells the first byte that
// differs.
template <typename Ref, typename Fast>
::testing::AssertionResult same_buffer(Ref ref, Fast fast) {
    std::memcpy(lcd_buffer, start_buffer().data(), LCD_BUFFER_SIZE);
    ref();
    const Buffer want = snapshot();
    std::memcpy(lcd_buffer, start_buffer().data(), LCD_BUFFER_SIZE);
    fast();
    if (std::memcmp(lcd_buffer, want.data(), LCD_BUFFER_SIZE) == 0) return ::testing::AssertionSuccess();
    for (unsigned i = 0; i < LCD_BUFFER_SIZE; ++i)
        if (lcd_buffer[i] != want[i]) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "byte %u (row %u, columns %u..%u) is %02x, want %02x", i, i / 160,
                          (i % 160) * 2, (i % 160) * 2 + 1, lcd_buffer[i], want[i]);
            return ::testing::AssertionFailure() << msg;
        }
    return ::testing::AssertionSuccess();
}

// The references: pixel by pixel, with the coordinates kept wide so nothing wraps, and
// every pixel off the screen dropped.
void pixel(uint32 x, uint32 y, uint8 c) {
    if (x < LCD_WIDTH && y < LCD_HEIGHT) lcd_putpixel(uint16(x), uint16(y), c);
}
// (The loops stop at the screen's edges only to save time: past them pixel() drops all.)
void ref_hrow(uint16 xl, uint16 xr, uint16 y, uint8 c, uint16 w) {
    for (uint32 r = y; r < uint32(y) + w && r < LCD_HEIGHT; ++r)
        for (uint32 x = xl; x <= xr && x < LCD_WIDTH; ++x) pixel(x, r, c);
}
void ref_vrow(uint16 yu, uint16 yd, uint16 x, uint8 c, uint16 w) {
    for (uint32 col = x; col < uint32(x) + w && col < LCD_WIDTH; ++col)
        for (uint32 r = yu; r <= yd && r < LCD_HEIGHT; ++r) pixel(col, r, c);
}
void ref_box(uint16 xl, uint16 yu, uint16 xr, uint16 yd, uint8 c, uint16 w) {
    ref_hrow(xl, xr, yu, c, w);
    ref_hrow(xl, xr, yd, c, w);
    ref_vrow(yu, yd, xl, c, w);
    ref_vrow(yu, yd, xr, c, w);
}
uint8 glyph_pixel(char ch, int row, int col, uint8 c) {
    return (font[uint8(ch) * 16 + row] & (0x80 >> col)) ? c : WHITE;
}
void ref_putchar(uint32 x, uint32 y, uint8 c, char ch) {
    for (int row = 0; row < 16; ++row)
        for (int col = 0; col < 8; ++col) pixel(x + col, y + row, glyph_pixel(ch, row, col, c));
}
void ref_putchar_x2(uint32 x, uint32 y, uint8 c, char ch) {
    // Each glyph pixel a 2 x 2 block, the cell from column x - 1 (column -1 is dropped).
    for (int row = 0; row < 32; ++row)
        for (int col = 0; col < 16; ++col)
            if (x + col >= 1) pixel(x + col - 1, y + row, glyph_pixel(ch, row / 2, col / 2, c));
}
void ref_puts(uint16 x, uint16 y, uint8 c, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) ref_putchar(x + 8 * uint32(i), y, c, s[i]);
}
void ref_puts_x2(uint16 x, uint16 y, uint8 c, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) ref_putchar_x2(x + 16 * uint32(i), y, c, s[i]);
}

// Every start column modulo 8 at the left edge, in the middle and at the right edge, and
// past it.
std::vector<uint16> columns() {
    std::vector<uint16> xs;
    for (uint16 x = 0; x < 17; ++x) xs.push_back(x);
    for (uint16 x = 152; x < 160; ++x) xs.push_back(x);
    for (uint16 x = 300; x <= 321; ++x) xs.push_back(x);
    xs.push_back(400);
    xs.push_back(65535);
    return xs;
}

TEST(LcdEquivalence, Clear) {
    EXPECT_TRUE(same_buffer([] { ref_hrow(0, 319, 0, WHITE, 240); }, [] { lcd_clear(); }));
}

TEST(LcdEquivalence, HorizontalAndVerticalBandsAndBoxes) {
    const uint16 lengths[] = {0, 1, 2, 3, 6, 7, 8, 9, 16, 17, 33, 320, 65535};
    const uint16 widths[] = {0, 1, 2, 3, 9};
    const uint16 rows[] = {0, 7, 236, 239, 240};
    int n = 0;
    for (uint16 x : columns())
        for (uint16 len : lengths)
            for (uint16 w : widths)
                for (uint16 y : rows) {
                    const uint16 x2 = uint16(std::min<uint32>(uint32(x) + len, 65535));
                    const uint16 y2 = uint16(std::min<uint32>(uint32(y) + len, 65535));
                    const uint8 c = uint8(++n % 19);  // 16..18 check the colour keeps to four bits
                    ASSERT_TRUE(same_buffer([&] { ref_hrow(x, x2, y, c, w); }, [&] { lcd_draw_hrow(x, x2, y, c, w); }))
                        << "hrow " << x << ".." << x2 << " y " << y << " width " << w;
                    ASSERT_TRUE(same_buffer([&] { ref_vrow(y, y2, x, c, w); }, [&] { lcd_draw_vrow(y, y2, x, c, w); }))
                        << "vrow " << y << ".." << y2 << " x " << x << " width " << w;
                    if (len > 40 && len < 320) continue;  // boxes: a few sizes are enough
                    ASSERT_TRUE(same_buffer([&] { ref_box(x, y, x2, y2, c, w); },
                                            [&] { lcd_draw_box(x, y, x2, y2, c, w); }))
                        << "box " << x << "," << y << " .. " << x2 << "," << y2 << " width " << w;
                }
    // Ends given the wrong way round draw nothing.
    EXPECT_TRUE(same_buffer([] {}, [] { lcd_draw_hrow(10, 9, 5, BLACK, 3); }));
    EXPECT_TRUE(same_buffer([] {}, [] { lcd_draw_vrow(10, 9, 5, BLACK, 3); }));
}

TEST(LcdEquivalence, CellsAtEveryColumnAndAtTheEdges) {
    const uint16 ys[] = {0, 101, 208, 209, 223, 224, 225, 239, 240, 65535};
    const char chars[] = {'W', 'g', '\xF1', ' ', '\x7F'};
    int n = 0;
    std::vector<uint16> xs = columns();
    for (uint16 x = 17; x < 300; x += 7) xs.push_back(x);
    for (uint16 x : xs)
        for (uint16 y : ys)
            for (char ch : chars) {
                const uint8 c = uint8(++n % 18);
                ASSERT_TRUE(same_buffer([&] { ref_putchar(x, y, c, ch); }, [&] { lcd_putchar(x, y, c, ch); }))
                    << "putchar at " << x << "," << y << " code " << int(uint8(ch)) << " colour " << int(c);
                ASSERT_TRUE(same_buffer([&] { ref_putchar_x2(x, y, c, ch); }, [&] { lcd_putchar_x2(x, y, c, ch); }))
                    << "putchar_x2 at " << x << "," << y << " code " << int(uint8(ch)) << " colour " << int(c);
            }
}

TEST(LcdEquivalence, EveryGlyphAtEveryAlignment) {
    for (unsigned code = 0; code < 256; ++code)
        for (uint16 x = 40; x < 48; ++x) {
            const char ch = char(code);
            const uint8 c = uint8(code % 15 + 1);
            ASSERT_TRUE(same_buffer([&] { ref_putchar(x, 60, c, ch); }, [&] { lcd_putchar(x, 60, c, ch); }))
                << "putchar at " << x << " code " << code;
            ASSERT_TRUE(same_buffer([&] { ref_putchar_x2(x, 60, c, ch); }, [&] { lcd_putchar_x2(x, 60, c, ch); }))
                << "putchar_x2 at " << x << " code " << code;
        }
}

TEST(LcdEquivalence, StringsAndNumbers) {
    const std::string texts[] = {"", "A", "Pulsa la pantalla", "Espa\xF1ol 0123456789:,-/",
                                 "a text longer than the screen is wide, cut at its right edge"};
    const uint16 xs[] = {0, 1, 2, 3, 4, 5, 6, 7, 55, 195, 290, 305, 306, 311, 312, 313, 319, 320, 321};
    const uint16 ys[] = {1, 224, 230};
    for (const auto& s : texts)
        for (uint16 x : xs)
            for (uint16 y : ys) {
                ASSERT_TRUE(same_buffer([&] { ref_puts(x, y, BLACK, s); }, [&] { lcd_puts(x, y, BLACK, s.c_str()); }))
                    << "puts \"" << s << "\" at " << x << "," << y;
                ASSERT_TRUE(
                    same_buffer([&] { ref_puts_x2(x, y, DARKGRAY, s); }, [&] { lcd_puts_x2(x, y, DARKGRAY, s.c_str()); }))
                    << "puts_x2 \"" << s << "\" at " << x << "," << y;
            }
    const int32 ints[] = {0, 7, -7, 1234567890, INT32_MIN, INT32_MAX};
    const uint32 hexes[] = {0, 0xA, 0xDEADBEEF, 0xFFFFFFFF, 0x10};
    char want[16];
    for (uint16 x : xs) {
        for (int32 i : ints) {
            std::snprintf(want, sizeof want, "%" PRId32, i);
            ASSERT_TRUE(same_buffer([&] { ref_puts(x, 100, BLACK, want); }, [&] { lcd_putint(x, 100, BLACK, i); }))
                << "putint " << i << " at " << x;
            ASSERT_TRUE(same_buffer([&] { ref_puts_x2(x, 100, BLACK, want); }, [&] { lcd_putint_x2(x, 100, BLACK, i); }))
                << "putint_x2 " << i << " at " << x;
        }
        for (uint32 h : hexes) {
            std::snprintf(want, sizeof want, "%" PRIx32, h);
            ASSERT_TRUE(same_buffer([&] { ref_puts(x, 100, BLACK, want); }, [&] { lcd_puthex(x, 100, BLACK, h); }))
                << "puthex " << h << " at " << x;
            ASSERT_TRUE(same_buffer([&] { ref_puts_x2(x, 100, BLACK, want); }, [&] { lcd_puthex_x2(x, 100, BLACK, h); }))
                << "puthex_x2 " << h << " at " << x;
        }
    }
}

// Strings are drawn a buffer row at a time across all their cells: runs of one to five
// cells (where the first, the middle and the last word of a row meet) from every column
// modulo 8, in every colour, up to the right edge. '_' and '*' ink the last column, which
// from an odd column shares a byte with the next cell (or with what follows the run).
TEST(LcdEquivalence, RunsOfEveryLengthAtEveryAlignment) {
    const std::string text = "_gW\xF1*_";
    for (size_t len = 1; len <= text.size(); ++len)
        for (uint16 x : {96, 97, 98, 99, 100, 101, 102, 103, 104, 280, 281, 285, 288, 291, 295})
            for (uint8 c : {uint8(BLACK), uint8(LIGHTGRAY), uint8(1)}) {
                const std::string s = text.substr(0, len);
                ASSERT_TRUE(same_buffer([&] { ref_puts(x, 50, c, s); }, [&] { lcd_puts(x, 50, c, s.c_str()); }))
                    << "puts of " << len << " at " << x << " colour " << int(c);
                ASSERT_TRUE(same_buffer([&] { ref_puts_x2(x, 50, c, s); }, [&] { lcd_puts_x2(x, 50, c, s.c_str()); }))
                    << "puts_x2 of " << len << " at " << x << " colour " << int(c);
            }
}

TEST(LcdEquivalence, WallpaperWithItsPixelDataAtEveryAlignment) {
    // The pixel data's offset in the file decides whether it can be read a word at a time.
    std::mt19937 rng(7);
    for (uint32 offset : {118u, 119u, 120u, 121u, 0x176u}) {
        alignas(4) static uint8 file[0x180 + LCD_BUFFER_SIZE];
        for (auto& v : file) v = uint8(rng());
        file[10] = uint8(offset);
        file[11] = uint8(offset >> 8);
        file[12] = 0;
        file[13] = 0;
        auto ref = [&] {
            for (uint32 r = 0; r < LCD_HEIGHT; ++r)
                for (uint32 x = 0; x < LCD_WIDTH; ++x) {
                    const uint8 b = file[offset + r * 160 + x / 2];
                    pixel(x, LCD_HEIGHT - 1 - r, uint8(~((x & 1) ? b : b >> 4) & 0xF));
                }
        };
        EXPECT_TRUE(same_buffer(ref, [&] { lcd_putWallpaper(file); })) << "pixel data at offset " << offset;
    }
}

}  // namespace
