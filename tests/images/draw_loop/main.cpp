// The meter's customer screens drawn one after the other without end, for the benchmark
// of continuous drawing (bench/states/continuous_drawing.scenario).
#include "../common/testio.h"
#include "lcd.h"
#include "proyecto.h"

int main() {
    tio_init();
    for (int d = 1; d <= 7; d++) {
        week[d - 1].is_free = d == 1;
        week[d - 1].open_time.hour = 8;
        week[d - 1].close_time.hour = 20;
    }
    n_places = 8;
    parking[1].is_occupied = TRUE;
    parking[1].end_time.hour = 12;
    rate_x_min = 5;
    min_time = 10;
    max_time = 120;
    rtc_time.wday = 3;
    rtc_time.mday = 5;
    rtc_time.mon = 3;
    rtc_time.year = 24;
    lcd_init();
    lcd_on();
    for (;;) {
        plotWelcomeScreen();
        lcd_clear();
        select_parking_space();
        lcd_clear();
        payment_screen(3, 150);
        show_fin_date(3);
    }
}
