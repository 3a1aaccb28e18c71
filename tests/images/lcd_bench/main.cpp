// A board image that draws the customer screens and marks, by a write to the probe word at
// PROBE_ADDR, the start and end of each drawing. The bench test on boardsim maps a probe
// device there that notes the instruction count at every mark; without it the marks are
// logged as guest errors and nothing else changes. The screens end on the payment screen,
// drawn with the same settings as the host tests' golden of it.
#include "lcd.h"
#include "proyecto.h"
#include "system.h"

namespace {

constexpr uint32 PROBE_ADDR = 0x01FF0000;
constexpr hw::Reg32<PROBE_ADDR> PROBE{};

void set_day(int d, bool free, int oh, int om, int ch, int cm) {
    week_day_t& w = week[d - 1];
    w.is_free = free;
    w.open_time.hour = uint8(oh);
    w.open_time.min = uint8(om);
    w.close_time.hour = uint8(ch);
    w.close_time.min = uint8(cm);
}

// The drawing as it is, pixel by pixel through lcd_putpixel, for comparison.
void clear_by_pixels() {
    for (uint16 x = 0; x < LCD_WIDTH; ++x)
        for (uint16 y = 0; y < LCD_HEIGHT; ++y) lcd_putpixel(x, y, WHITE);
}

// The least a fill of the buffer can cost: 1,200 eight-word block stores in a row and nothing
// else, the yardstick lcd_clear is measured against. (The buffer comes as an argument: a
// literal of its own would lie beyond this code's reach.)
__attribute__((noipa)) void fill_by_blocks_unrolled(uint8* p) {
    asm volatile(
        "mov r2, #0\n\t"
        "mov r3, #0\n\t"
        "mov r4, #0\n\t"
        "mov r5, #0\n\t"
        "mov r6, #0\n\t"
        "mov r7, #0\n\t"
        "mov r8, #0\n\t"
        "mov r12, #0\n\t"
        ".rept 1200\n\t"
        "stmia %0!, {r2-r8, r12}\n\t"
        ".endr"
        : "+r"(p)
        :
        : "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r12", "memory");
}

}  // namespace

int main(void) {
    set_day(1, true, 0, 0, 0, 0);
    set_day(2, false, 8, 5, 20, 30);
    set_day(3, true, 0, 0, 0, 0);
    set_day(4, false, 9, 0, 14, 0);
    set_day(5, false, 8, 5, 20, 30);
    set_day(6, false, 10, 30, 19, 45);
    set_day(7, false, 9, 0, 13, 0);
    n_places = 5;
    parking[1].is_occupied = TRUE;
    parking[1].end_time.hour = 25;
    parking[1].end_time.min = 10;
    parking[2].end_time.hour = 14;
    parking[2].end_time.min = 7;
    rate_x_min = 5;
    min_time = 10;
    max_time = 120;
    rtc_time.wday = 3;
    rtc_time.mday = 5;
    rtc_time.mon = 3;
    rtc_time.year = 7;

    lcd_init();
    lcd_on();
    PROBE = 1;  // lcd_clear
    lcd_clear();
    PROBE = 2;  // lcd_clear, pixel by pixel
    clear_by_pixels();
    PROBE = 3;  // plotWelcomeScreen (which clears first)
    plotWelcomeScreen();
    PROBE = 4;  // select_parking_space on a cleared screen
    lcd_clear();
    PROBE = 5;
    select_parking_space();
    PROBE = 6;  // payment_screen on a cleared screen
    lcd_clear();
    PROBE = 7;
    payment_screen(3, 150);
    PROBE = 8;  // show_fin_date
    show_fin_date(3);
    PROBE = 9;  // the buffer filled by block stores alone
    fill_by_blocks_unrolled(lcd_buffer);
    PROBE = 10;  // done: rest, showing the payment screen (redrawn: the fill cleared it)
    lcd_clear();
    payment_screen(3, 150);
    show_fin_date(3);
    PROBE = 11;
    for (;;) sleep();
}
