// Clock task: keeps rtc_time current from the real-time clock and draws the date and time on
// the top text line of the LCD (y = 1), above every screen. The date is drawn on every run;
// the time once a second, when the clock's tick interrupt has raised flag.
#include "proyecto.h"

#include "lcd.h"
#include "rtc.h"
#include "s3c44b0x.h"

namespace {

constexpr uint16 kLineY = 1;

// Tens at x, units 10 pixels to the right; values below 10 keep their leading 0.
void draw_two_digits(uint16 x, uint8 value) { draw_two_digit_field(x, kLineY, 10, value); }

}  // namespace

void clockTask(void) {
    rtc_gettime(&rtc_time);

    lcd_puts(65, kLineY, BLACK, getwday(rtc_time.wday));
    lcd_puts(90, kLineY, BLACK, ",");
    draw_two_digits(100, rtc_time.mday);
    lcd_puts(120, kLineY, BLACK, "/");
    draw_two_digits(130, rtc_time.mon);
    lcd_puts(150, kLineY, BLACK, "/");
    draw_two_digits(160, rtc_time.year);

    // One tick a second: (127 + 1) / 128 s.
    rtc_open(isr_tick, 127);

    if (flag) {
        flag = FALSE;
        rtc_gettime(&rtc_time);
        draw_two_digits(190, rtc_time.hour);
        lcd_puts(210, kLineY, BLACK, ":");
        draw_two_digits(220, rtc_time.min);
        lcd_puts(240, kLineY, BLACK, ":");
        draw_two_digits(250, rtc_time.sec);
    }
}

void isr_tick(void) {
    flag = TRUE;
    I_ISPC = BIT_TICK;
}
