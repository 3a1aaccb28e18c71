// The S3C44B0X LCD controller driving the board's 320 x 240 panel in 16-level grey, and
// drawing into the frame buffer it refreshes from by DMA.
//
// Pixel format: 4 bits a pixel, 0 white .. 15 black; byte y * 160 + x / 2 holds pixels x
// and x + 1 of row y, the even (left) one in the high nibble. With the controller's byte
// swap on, it shows the bytes in ascending address order, each high nibble first.
//
// lcd_putpixel is the one place that defines a pixel write: it drops pixels off the screen
// (callers do draw a width-2 line at x = 319 and double-size text at x = 0) and keeps a
// colour to its four bits, so nothing outside lcd_buffer and no neighbouring pixel can
// ever be touched. The faster routines below clip to the screen first and then write
// whole bytes; they leave exactly the buffer that drawing pixel by pixel would.
#include "lcd.h"

#include "font8x16.h"
#include "numtext.h"
#include "s3c44b0x.h"

LCD_BUFFER_PLACEMENT uint8 lcd_buffer[LCD_BUFFER_SIZE];

namespace {

constexpr uint32 ROW_BYTES = LCD_WIDTH / 2;

uint8 state = OFF;

inline uint32 buffer_address() { return static_cast<uint32>(reinterpret_cast<uintptr_t>(lcd_buffer)); }

// Fills pixels xl .. xr (inclusive, on the screen) of row y with c (0..15).
void fill_span(uint32 xl, uint32 xr, uint32 y, uint8 c) {
    uint8* row = &lcd_buffer[y * ROW_BYTES];
    if (xl & 1u) {  // a lone left pixel in a low nibble
        row[xl / 2] = static_cast<uint8>((row[xl / 2] & 0xF0u) | c);
        ++xl;
    }
    if (xl > xr) return;
    if (!(xr & 1u)) {  // a lone right pixel in a high nibble
        row[xr / 2] = static_cast<uint8>((row[xr / 2] & 0x0Fu) | (c << 4));
        if (xr == xl) return;
        --xr;
    }
    const uint8 both = static_cast<uint8>(c * 0x11u);
    for (uint32 b = xl / 2; b <= xr / 2; ++b) row[b] = both;
}

// A row of a character cell as a stream of up to 16 pixels, four bits each, the leftmost
// pixel in the top nibble: written byte by byte instead of pixel by pixel.
// Columns before 0 and from LCD_WIDTH on are dropped, as are rows past the bottom.
void put_stream(int32 x0, uint32 y, uint64 stream, uint32 n) {
    if (y >= LCD_HEIGHT) return;
    if (x0 < 0) {
        const uint32 skip = static_cast<uint32>(-x0);
        if (skip >= n) return;
        stream <<= 4 * skip;
        n -= skip;
        x0 = 0;
    }
    const uint32 x = static_cast<uint32>(x0);
    if (x >= LCD_WIDTH) return;
    if (x + n > LCD_WIDTH) n = LCD_WIDTH - x;
    uint8* p = &lcd_buffer[y * ROW_BYTES + x / 2];
    if (x & 1u) {  // starts on the low nibble of a byte
        *p = static_cast<uint8>((*p & 0xF0u) | (stream >> 60));
        ++p;
        stream <<= 4;
        --n;
    }
    for (; n >= 2; n -= 2, stream <<= 8) *p++ = static_cast<uint8>(stream >> 56);
    if (n == 1) *p = static_cast<uint8>((*p & 0x0Fu) | ((stream >> 56) & 0xF0u));  // ends on a high nibble
}

// Four glyph bits, leftmost in bit 3, as four bytes of 0xFF or 0x00 (one double-width pixel
// each), leftmost in the top byte.
constexpr uint32 widen(uint32 bits4) {
    uint32 w = 0;
    for (int i = 3; i >= 0; --i) w = (w << 8) | (((bits4 >> i) & 1u) ? 0xFFu : 0u);
    return w;
}
constexpr uint32 kWide[16] = {widen(0),  widen(1),  widen(2),  widen(3),  widen(4),  widen(5),
                              widen(6),  widen(7),  widen(8),  widen(9),  widen(10), widen(11),
                              widen(12), widen(13), widen(14), widen(15)};

// Eight glyph bits as eight nibbles of 0xF or 0x0, leftmost in the top nibble.
struct NarrowTable {
    uint32 v[256];
    constexpr NarrowTable() : v() {
        for (uint32 bits = 0; bits < 256; ++bits)
            for (int i = 7; i >= 0; --i) v[bits] = (v[bits] << 4) | (((bits >> i) & 1u) ? 0xFu : 0u);
    }
};
constexpr NarrowTable kNarrow;

// A glyph row of normal size: eight nibbles, ink `color`, background WHITE.
inline uint64 normal_row(uint8 bits, uint8 color) {
    return static_cast<uint64>(kNarrow.v[bits] & (color * 0x11111111u)) << 32;
}

// A glyph row of double size: sixteen nibbles, each glyph pixel two wide.
inline uint64 double_row(uint8 bits, uint8 color) {
    const uint32 cc = color * 0x11111111u;
    return (static_cast<uint64>(kWide[bits >> 4] & cc) << 32) | (kWide[bits & 0xFu] & cc);
}

}  // namespace

void lcd_init(void) {
    DITHMODE = DITHMODE_16GREY;
    DP1_2 = DP1_2_16GREY;
    DP4_7 = DP4_7_16GREY;
    DP3_5 = DP3_5_16GREY;
    DP2_3 = DP2_3_16GREY;
    DP5_7 = DP5_7_16GREY;
    DP3_4 = DP3_4_16GREY;
    DP4_5 = DP4_5_16GREY;
    DP6_7 = DP6_7_16GREY;
    REDLUT = 0;
    GREENLUT = 0;
    BLUELUT = 0;
    LCDCON1 = LCDCON1_CLKVAL(28) | LCDCON1_4BIT_SINGLE;  // output off
    LCDCON2 = LCDCON2_HOZVAL(LCD_WIDTH / 4 - 1) | LCDCON2_LINEVAL(LCD_HEIGHT - 1);
    LCDCON3 = 0;  // no self-refresh
    const uint32 start = buffer_address();
    // Bank (address bits 27..22) and base (bits 21..1) of the start.
    LCDSADDR1 = LCDSADDR1_MODESEL_16GREY | ((start >> 1) & LCDSADDR1_ADDR_MASK);
    // Byte swap on, so bytes show in address order; bits 21..1 of the end address.
    LCDSADDR2 = LCDSADDR2_BSWP | (((start + LCD_BUFFER_SIZE) & LCDSADDR2_ADDR_MASK) >> 1);
    // A line of half-words, no gap between lines.
    LCDSADDR3 = LCDSADDR3_OFFSIZE(0) | LCDSADDR3_PAGEWIDTH(ROW_BYTES / 2);
    lcd_off();
}

void lcd_on(void) {
    LCDCON1 |= LCDCON1_ENVID;
    state = ON;
}

void lcd_off(void) {
    LCDCON1 &= ~LCDCON1_ENVID;
    state = OFF;
}

uint8 lcd_status(void) { return state; }

void lcd_clear(void) {
    // Same result as putting WHITE at every pixel; filled a word at a time.
    typedef uint32 __attribute__((may_alias)) word_t;
    word_t* w = reinterpret_cast<word_t*>(lcd_buffer);  // lcd_buffer is 4-byte aligned
    for (uint32 i = 0; i < LCD_BUFFER_SIZE / 4; ++i) w[i] = 0;
}

void lcd_putpixel(uint16 x, uint16 y, uint8 c) {
    if (x >= LCD_WIDTH || y >= LCD_HEIGHT) return;
    const uint32 i = static_cast<uint32>(y) * ROW_BYTES + x / 2;
    const unsigned shift = (x & 1u) ? 0 : 4;
    lcd_buffer[i] = static_cast<uint8>((lcd_buffer[i] & ~(0xFu << shift)) | ((c & 0xFu) << shift));
}

uint8 lcd_getpixel(uint16 x, uint16 y) {
    if (x >= LCD_WIDTH || y >= LCD_HEIGHT) return WHITE;
    const uint8 b = lcd_buffer[static_cast<uint32>(y) * ROW_BYTES + x / 2];
    return (x & 1u) ? (b & 0xFu) : (b >> 4);
}

void lcd_draw_hrow(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width) {
    if (xleft > xright || xleft >= LCD_WIDTH) return;
    const uint32 xr = xright < LCD_WIDTH ? xright : LCD_WIDTH - 1;
    const uint8 c = color & 0xFu;
    for (uint32 r = y; r < static_cast<uint32>(y) + width && r < LCD_HEIGHT; ++r) fill_span(xleft, xr, r, c);
}

void lcd_draw_vrow(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width) {
    for (uint32 col = x; col < static_cast<uint32>(x) + width && col < LCD_WIDTH; ++col)
        for (uint32 r = yup; r <= ydown && r < LCD_HEIGHT; ++r)
            lcd_putpixel(static_cast<uint16>(col), static_cast<uint16>(r), color);
}

void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width) {
    lcd_draw_hrow(xleft, xright, yup, color, width);
    lcd_draw_hrow(xleft, xright, ydown, color, width);
    lcd_draw_vrow(yup, ydown, xleft, color, width);
    lcd_draw_vrow(yup, ydown, xright, color, width);
}

// Text. Cells are opaque: ink in `color`, the rest of the cell WHITE. Strings are drawn on
// one line without wrapping; what falls off the screen is dropped like any other pixel.

void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch) {
    const uint8* g = &font[static_cast<uint8>(ch) * 16u];
    const uint8 c = color & 0xFu;
    for (uint32 row = 0; row < 16; ++row) put_stream(x, y + row, normal_row(g[row], c), 8);
}

void lcd_puts(uint16 x, uint16 y, uint8 color, const char* s) {
    for (uint32 cx = x; *s != '\0'; ++s, cx += 8)
        if (cx < LCD_WIDTH) lcd_putchar(static_cast<uint16>(cx), y, color, *s);
}

void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch) {
    // Each font pixel becomes a 2 x 2 block; the cell starts one column left of x.
    const uint8* g = &font[static_cast<uint8>(ch) * 16u];
    const uint8 c = color & 0xFu;
    for (uint32 row = 0; row < 16; ++row) {
        const uint64 stream = double_row(g[row], c);
        put_stream(static_cast<int32>(x) - 1, y + 2 * row, stream, 16);
        put_stream(static_cast<int32>(x) - 1, y + 2 * row + 1, stream, 16);
    }
}

void lcd_puts_x2(uint16 x, uint16 y, uint8 color, const char* s) {
    for (uint32 cx = x; *s != '\0'; ++s, cx += 16)
        if (cx <= LCD_WIDTH) lcd_putchar_x2(static_cast<uint16>(cx), y, color, *s);
}

void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i) {
    char buf[17];
    lcd_puts(x, y, color, format_decimal(buf, i));
}

void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i) {
    char buf[9];
    lcd_puts(x, y, color, format_hex(buf, i));
}

void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i) {
    char buf[17];
    lcd_puts_x2(x, y, color, format_decimal(buf, i));
}

void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i) {
    char buf[9];
    lcd_puts_x2(x, y, color, format_hex(buf, i));
}

void lcd_putWallpaper(const uint8* bmp) {
    // Offset of the pixel data, little-endian at bytes 10..13. The rows are stored
    // bottom-up and the palette runs the other way from our greys, hence the complement.
    const uint32 header = bmp[10] | (bmp[11] << 8) | (bmp[12] << 16) | (static_cast<uint32>(bmp[13]) << 24);
    const uint8* data = bmp + header;
    for (uint32 r = 0; r < LCD_HEIGHT; ++r) {
        uint8* dst = &lcd_buffer[(LCD_HEIGHT - 1 - r) * ROW_BYTES];
        const uint8* src = data + r * ROW_BYTES;
        for (uint32 b = 0; b < ROW_BYTES; ++b) dst[b] = static_cast<uint8>(~src[b]);
    }
}
