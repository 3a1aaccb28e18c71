// Clock task: keeps rtc_time current from the real-time clock and draws the date and time on
// the top text line of the LCD (y = 1), above every screen. The date is drawn on every run;
// the time once a second, when the clock's tick interrupt has raised flag.
#include "proyecto.h"

#include "lcd.h"
#include "rtc.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

namespace {

constexpr uint16 kLineY = 1;
constexpr uint8 kTickCount = 127;

// The tick runs once a second into isr_tick, unmasked.
bool tick_armed() {
    return TICNT == (TICNT_ENABLE | kTickCount) && static_cast<pisr_t>(pISR_TICK) == isr_tick &&
           (INTMSK & (BIT_GLOBAL | BIT_TICK)) == 0;
}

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

    // One tick a second: (127 + 1) / 128 s. Armed again only when it is not armed so (the
    // first run, or after anything changed it): a chip that restarts the tick's countdown
    // on every TICNT write would otherwise never tick, as this task runs ten times a second.
    if (!tick_armed()) rtc_open(isr_tick, kTickCount);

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
