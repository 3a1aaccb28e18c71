/*
 * Compares what has been drawn into lcd_buffer with an expected picture and returns a gtest result
 * whose message says what differs. Whole screens are unpacked to one grey level per pixel and
 * compared with a PNG. Text is checked pixel by pixel against the font, and stops at the first
 * character that fails.
 */
#include "lcd_check.h"

#include <cstdlib>

#include "board/glass.h"
#include "font8x16.h"
#include "lcd.h"

sim::Frame frame_of_lcd_buffer() {
    sim::Frame f{};
    for (int y = 0; y < LCD_HEIGHT; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x) {
            // Two pixels share a byte, the even column in the high nibble: x = 5, y = 1 is the low
            // nibble of byte 162.
            const uint8 b = lcd_buffer[y * 160 + x / 2];
            f[size_t(y) * LCD_WIDTH + x] = (x & 1) ? (b & 0xF) : (b >> 4);
        }
    return f;
}

::testing::AssertionResult matches_golden(const std::string& path) {
    const sim::Frame f = frame_of_lcd_buffer();
    std::string msg;
    // Setting the variable to any value counts, and the comparison below still runs on the PNG
    // just written.
    if (std::getenv("UPDATE_GOLDEN") && !sim::write_frame_png(f, path, &msg))
        return ::testing::AssertionFailure() << msg;
    if (!sim::frame_matches(f, path, &msg)) {
        const std::string actual = ::testing::TempDir() + "/actual_" + path.substr(path.find_last_of('/') + 1);
        std::string ignored;
        sim::write_frame_png(f, actual, &ignored);
        return ::testing::AssertionFailure() << msg << " (what was drawn: " << actual << ")";
    }
    return ::testing::AssertionSuccess();
}

namespace {
::testing::AssertionResult cell(int x0, int y0, unsigned code, uint8 color, int scale, const char* what) {
    const uint8* g = &font[(code & 0xFF) * 16];
    for (int r = 0; r < 16 * scale; ++r)
        for (int c = 0; c < 8 * scale; ++c) {
            // A glyph has one byte per row, bit 7 leftmost. At scale 2, row 9 and column 5 test
            // bit 0x20 of byte 4.
            const uint8 want = (g[r / scale] & (0x80 >> (c / scale))) ? color : WHITE;
            const int x = x0 + c, y = y0 + r;
            // A glyph clipped at these edges is checked on its visible part only.
            if (x < 0 || x >= LCD_WIDTH || y >= LCD_HEIGHT) continue;
            if (lcd_getpixel(uint16(x), uint16(y)) != want)
                return ::testing::AssertionFailure()
                       << what << " of code 0x" << std::hex << (code & 0xFF) << std::dec << " at column " << x0
                       << ", row " << y0 << ": pixel (" << x << ", " << y << ") is "
                       << int(lcd_getpixel(uint16(x), uint16(y))) << ", want " << int(want);
        }
    return ::testing::AssertionSuccess();
}
}  // namespace

::testing::AssertionResult cell_shows(int x, int y, unsigned code, uint8 color) {
    return cell(x, y, code, color, 1, "cell");
}
::testing::AssertionResult cell_x2_shows(int x, int y, unsigned code, uint8 color) {
    // At x = 0 the cell starts in column -1, which cell() skips.
    return cell(x - 1, y, code, color, 2, "double cell");
}
::testing::AssertionResult text_shows(int x, int y, const std::string& s, uint8 color) {
    for (size_t i = 0; i < s.size(); ++i) {
        auto r = cell_shows(x + 8 * int(i), y, uint8(s[i]), color);
        if (!r) return r << " in \"" << s << "\"";
    }
    return ::testing::AssertionSuccess();
}
::testing::AssertionResult text_x2_shows(int x, int y, const std::string& s, uint8 color) {
    for (size_t i = 0; i < s.size(); ++i) {
        auto r = cell_x2_shows(x + 16 * int(i), y, uint8(s[i]), color);
        if (!r) return r << " in \"" << s << "\"";
    }
    return ::testing::AssertionSuccess();
}
