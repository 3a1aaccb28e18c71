// The drawing routines as the board runs them (its own code paths: store-multiples and the
// hand-scheduled double-size runs) against drawing pixel by pixel through lcd_putpixel, byte
// for byte over the whole frame buffer, from a buffer of pseudo-random bytes: double-size runs
// of every length up to the screen's width from every column modulo 8, at the edges, in black
// and in another grey; every glyph at every alignment; two-pixel and one-pixel lines. Each
// group reports on UART0 how many cases it ran and how many differed, and the first that did.
#include "font8x16.h"
#include "lcd.h"
#include "system.h"
#include "uart.h"

namespace {

const uint32 kRows[] = {0, 97, 208, 209};
const uint8 kColours[] = {BLACK, DARKGRAY};
const uint32 kLineColumns[] = {0, 1, 2, 3, 4, 5, 6, 7, 318, 319};
const uint32 kLineLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 83, 239};

uint8 start[LCD_BUFFER_SIZE] __attribute__((aligned(4)));
uint8 want[LCD_BUFFER_SIZE] __attribute__((aligned(4)));

// Copies and comparisons by block loads and stores: the references, pixel by pixel, are the
// slow part. A whole buffer, eight words a block.
__attribute__((naked, noinline)) void copy_words(uint8* /* to */, const uint8* /* from */) {
    asm volatile(
        "push {r4-r11}\n\t"
        "mov r2, %0\n"
        "1:\n\t"
        "ldmia r1!, {r4-r11}\n\t"
        "stmia r0!, {r4-r11}\n\t"
        "subs r2, r2, #1\n\t"
        "bne 1b\n\t"
        "pop {r4-r11}\n\t"
        "bx lr"
        :
        : "i"(LCD_BUFFER_SIZE / 32));
}
static_assert(LCD_BUFFER_SIZE % 32 == 0, "the buffer is whole blocks");

// Whether the buffers at a and b differ anywhere: four words of each a block load.
__attribute__((naked, noinline)) bool buffers_differ(const uint8*, const uint8*, uint32 /* blocks */) {
    asm volatile(
        "push {r4-r11}\n"
        "1:\n\t"
        "ldmia r0!, {r4-r7}\n\t"
        "ldmia r1!, {r8-r11}\n\t"
        "cmp r4, r8\n\t"
        "cmpeq r5, r9\n\t"
        "cmpeq r6, r10\n\t"
        "cmpeq r7, r11\n\t"
        "bne 2f\n\t"
        "subs r2, r2, #1\n\t"
        "bne 1b\n\t"
        "mov r0, #0\n\t"
        "pop {r4-r11}\n\t"
        "bx lr\n"
        "2:\n\t"
        "mov r0, #1\n\t"
        "pop {r4-r11}\n\t"
        "bx lr");
}

// The first byte at which a and b differ, or LCD_BUFFER_SIZE.
uint32 first_difference(const uint8* a, const uint8* b) {
    if (!buffers_differ(a, b, LCD_BUFFER_SIZE / 16)) return LCD_BUFFER_SIZE;
    uint32 k = 0;
    while (a[k] == b[k]) ++k;
    return k;
}

// The references, as the host's equivalence tests draw them.
void pixel(uint32 x, uint32 y, uint8 c) {
    if (x < LCD_WIDTH && y < LCD_HEIGHT) lcd_putpixel(uint16(x), uint16(y), c);
}
uint8 glyph_pixel(char ch, uint32 row, uint32 col, uint8 c) {
    return (font[uint8(ch) * 16 + row] & (0x80 >> col)) ? c : WHITE;
}
void ref_putchar_x2(uint32 x, uint32 y, uint8 c, char ch) {
    for (uint32 row = 0; row < 32; ++row)
        for (uint32 col = 0; col < 16; ++col)
            if (x + col >= 1) pixel(x + col - 1, y + row, glyph_pixel(ch, row / 2, col / 2, c));
}
void ref_puts_x2(uint32 x, uint32 y, uint8 c, const char* s) {
    for (uint32 i = 0; s[i] != '\0'; ++i) ref_putchar_x2(x + 16 * i, y, c, s[i]);
}
void ref_vrow(uint32 yu, uint32 yd, uint32 x, uint8 c, uint32 w) {
    for (uint32 col = x; col < x + w; ++col)
        for (uint32 r = yu; r <= yd; ++r) pixel(col, r, c);
}

struct Group {
    const char* name;
    uint32 cases = 0, differ = 0;
};

// Runs the reference and the routine from the same start and counts a difference.
template <typename Ref, typename Fast>
void check(Group& g, uint32 what, Ref ref, Fast fast) {
    copy_words(lcd_buffer, start);
    ref();
    copy_words(want, lcd_buffer);
    copy_words(lcd_buffer, start);
    fast();
    ++g.cases;
    const uint32 i = first_difference(lcd_buffer, want);
    if (i != LCD_BUFFER_SIZE && g.differ++ == 0) {
        uart0_puts(g.name);
        uart0_puts(": case ");
        uart0_puthex(what);
        uart0_puts(" differs at byte ");
        uart0_putint(int32(i));
        uart0_puts("\n");
    }
}

void report(const Group& g) {
    uart0_puts(g.name);
    uart0_puts(": ");
    uart0_putint(int32(g.cases));
    uart0_puts(" cases, ");
    uart0_putint(int32(g.differ));
    uart0_puts(" differ\n");
}

}  // namespace

int main(void) {
    sys_init();
    uint32 seed = 20240601;
    for (auto& b : start) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        b = uint8(seed);
    }
    uart0_puts("\nLCD EQUIVALENCE\n");

    // Runs of 1 to 6, 9 and 20 cells ('_' and '*' ink a cell's last column, which from an odd column
    // shares a byte with the next cell), from columns 0..16 and up to the right edge, cut
    // there; rows at the top and bottom edges; black (the hand-scheduled runs) and grey.
    {
        static const char text[] = "_gW\xF1*_M*_ 9\xF1q_*Wg_*#";
        Group g{"double-size runs"};
        char s[sizeof text];
        for (uint32 len = 1; len < sizeof text; len = len == 6 ? 9 : len == 9 ? sizeof text - 1 : len + 1) {
            for (uint32 i = 0; i < len; ++i) s[i] = text[i];
            s[len] = '\0';
            for (uint32 x = 0; x <= 320; x = x == 16 ? 281 : x == 296 ? 319 : x + 1)
                for (uint32 y : kRows)
                    for (uint8 c : kColours) {
                        if (y != 97 && (x & 3) != 1) continue;  // the edges at a few columns
                        check(g, len << 24 | x << 12 | y << 4 | c, [&] { ref_puts_x2(x, y, c, s); },
                              [&] { lcd_puts_x2(uint16(x), uint16(y), c, s); });
                    }
        }
        report(g);
    }
    // Every glyph as a lone cell from every column modulo 8, and between two others.
    {
        Group g{"double-size glyphs"};
        for (uint32 code = 0; code < 256; ++code)
            for (uint32 x = 40; x < 48; ++x) {
                const char ch = char(code);
                check(g, code << 12 | x, [&] { ref_putchar_x2(x, 60, BLACK, ch); },
                      [&] { lcd_putchar_x2(uint16(x), 60, BLACK, ch); });
                if (x > 41 && x < 46) continue;  // between others: from four columns
                const char s[] = {'\x7F', ch, '_', '\0'};
                check(g, 1u << 24 | code << 12 | x, [&] { ref_puts_x2(x, 120, BLACK, s); },
                      [&] { lcd_puts_x2(uint16(x), 120, BLACK, s); });
            }
        report(g);
    }
    // Vertical lines one to three pixels wide from every column modulo 8 and at the right
    // edge, of every length up to nine rows and longer.
    {
        Group g{"vertical lines"};
        for (uint32 x : kLineColumns)
            for (uint32 w = 1; w <= 3; ++w)
                for (uint32 len : kLineLengths) {
                    const uint32 yd = len == 239 ? 239 : 100 + len;
                    const uint32 yu = len == 239 ? 0 : 100;
                    const uint32 xr = x + w - 1 < LCD_WIDTH ? x + w - 1 : LCD_WIDTH - 1;
                    check(g, x << 16 | w << 12 | len, [&] { ref_vrow(yu, yd, x, BLACK, xr + 1 - x); },
                          [&] { lcd_draw_vrow(uint16(yu), uint16(yd), uint16(x), BLACK, uint16(w)); });
                }
        report(g);
    }
    uart0_puts("LCD EQUIVALENCE DONE\n");
    for (;;) sleep();
}
