// The customer screens. Each procedure only draws into the frame buffer, in BLACK on the
// white that lcd_clear leaves; none reads input, waits or changes the application's state
// except the shared two-digit scratch bytes dig1 and dig2. The top text line (y 1..16)
// belongs to the clock task, so no screen draws there.
//
// Screens that do not clear draw over what is there: a shorter number redrawn in place
// leaves the old digits beside it, as the dialogue expects.
#include "lcd.h"
#include "proyecto.h"

// A digit is one character cell, so each is put as that character: the same pixels as
// printing it as a number, without the number's formatting and the string's set-up (and the
// same for the lone separators below).
void draw_two_digit_field(uint16 x, uint16 y, uint16 step, unsigned value) {
    split_two_digits(value);
    lcd_putchar(x, y, BLACK, static_cast<char>('0' + dig2));
    lcd_putchar(static_cast<uint16>(x + step), y, BLACK, static_cast<char>('0' + dig1));
}

namespace {

// "00" .. "99": the characters of a two-digit field, tens first.
struct TwoDigits {
    char c[100][2];
    constexpr TwoDigits() : c() {
        for (unsigned v = 0; v < 100; ++v) {
            c[v][0] = static_cast<char>('0' + v / 10);
            c[v][1] = static_cast<char>('0' + v % 10);
        }
    }
};
constexpr TwoDigits kTwoDigits;

// The two digits split_two_digits gives a byte (its last two), as characters at `at`.
void put_two_digits(char* at, uint8 value) {
    unsigned v = value;
    while (v >= 100) v -= 100;
    at[0] = kTwoDigits.c[v][0];
    at[1] = kTwoDigits.c[v][1];
}

// One row of the weekly timetable: "dom:08:05-20:30" or "dom:gratis". The hours and
// minutes, eight columns apart from x + 40 on, are one string of cells: drawn as one, the
// same pixels as digit by digit, at a fraction of the calls. dig1 and dig2 end as the
// digit-by-digit drawing leaves them (the last field's).
void put_timetable_row(uint16 x, uint16 y, uint8 d) {
    const week_day_t& day = week[d - 1];
    lcd_puts(x, y, BLACK, getwday(d));
    lcd_putchar(x + 30, y, BLACK, ':');
    if (day.is_free) {
        lcd_puts(x + 40, y, BLACK, current_language->free_m);
        return;
    }
    char text[] = "00:00-00:00";
    put_two_digits(&text[0], day.open_time.hour);
    put_two_digits(&text[3], day.open_time.min);
    put_two_digits(&text[6], day.close_time.hour);
    put_two_digits(&text[9], day.close_time.min);
    split_two_digits(day.close_time.min);
    lcd_puts(x + 40, y, BLACK, text);
}

}  // namespace

void freeServiceScreen(void) {
    lcd_puts_x2(24, 78, BLACK, " Free service 24h");
    lcd_puts_x2(24, 108, BLACK, "Servicio gratuito");
}

void selectLanguageScreen(void) {
    lcd_clear();
    lcd_puts_x2(24, 48, BLACK, " Select language");
    lcd_puts_x2(24, 78, BLACK, "Selecciona idioma");
    lcd_draw_box(kSpanishButton.left, kSpanishButton.top, kSpanishButton.right, kSpanishButton.bottom, BLACK, 1);
    lcd_draw_box(kEnglishButton.left, kEnglishButton.top, kEnglishButton.right, kEnglishButton.bottom, BLACK, 1);
    lcd_puts_x2(70, 135, BLACK, "ES");
    lcd_puts_x2(200, 135, BLACK, "EN");
    lcd_puts(60, 185, BLACK, "Espa\xF1ol");
    lcd_puts(190, 185, BLACK, "English");
}

void plotWelcomeScreen(void) {
    lcd_clear();
    lcd_draw_hrow(1, 319, 138, BLACK, 2);
    lcd_draw_vrow(138, 220, 1, BLACK, 2);
    lcd_draw_hrow(1, 319, 220, BLACK, 2);
    lcd_draw_vrow(138, 220, 319, BLACK, 2);  // its second column falls off the screen
    lcd_puts_x2(24, 48, BLACK, current_language->press_init_m);
    lcd_puts_x2(64, 76, BLACK, current_language->tostart_m);
    lcd_puts(64, 132, BLACK, current_language->timetable_m);

    // Sunday to Wednesday in the left column, Thursday to Saturday in the right one.
    uint16 x = 24;
    uint16 y = 150;
    for (uint8 d = 1; d <= NUMDAYS; ++d) {
        put_timetable_row(x, y, d);
        y += 18;
        if (d == 4) {
            x = 164;
            y = 150;
        }
    }
}

void select_parking_space(void) {
    lcd_puts_x2(24, 30, BLACK, current_language->select_space_m);
    lcd_draw_grid();
}

void lcd_draw_grid(void) {
    // All eight boxes whatever the number of spaces in service: two rows of four, from
    // (0, 99) to (319, 219), neighbours sharing their edges, so three lines across and five
    // down draw every box's four sides (the same pixels as box by box, each drawn once).
    static const uint16 across[] = {99, 159, 219};
    static const uint16 down[] = {0, 79, 159, 239, 319};
    for (uint16 y : across) lcd_draw_hrow(0, 319, y, BLACK, 1);
    for (uint16 x : down) lcd_draw_vrow(99, 219, x, BLACK, 1);
    const uint8 n = n_places <= MAXPLACES ? n_places : MAXPLACES;  // never read past parking[]
    for (uint8 i = 0; i < n; ++i) {
        const uint16 x = static_cast<uint16>(32 + 80 * (i % 4));
        const uint16 y = static_cast<uint16>(116 + 60 * (i / 4));
        if (parking[i].is_occupied)
            lcd_putchar_x2(x, y, BLACK, 'X');
        else
            lcd_putint_x2(x, y, BLACK, i + 1);
    }
}

void payment_screen(uint8 num, uint16 credit) {
    const strings_t* t = current_language;
    const uint16 rate = rate_x_min;
    lcd_draw_box(0, 30, 319, 94, BLACK, 1);
    lcd_puts(120, 24, BLACK, t->tariff_m);
    lcd_puts(55, 38, BLACK, t->price_x_min_m);
    lcd_putint(200, 38, BLACK, rate / 100);
    lcd_putchar(210, 38, BLACK, ',');
    if (rate % 100 <= 9) {
        lcd_putchar(220, 38, BLACK, '0');
        lcd_putchar(230, 38, BLACK, static_cast<char>('0' + rate % 100));
        lcd_puts(240, 38, BLACK, "euros");
    } else {
        lcd_putint(220, 38, BLACK, rate % 100);
        lcd_puts(250, 38, BLACK, "euros");
    }
    lcd_puts(60, 52, BLACK, t->time_min_m);
    lcd_putint(195, 52, BLACK, min_time);
    lcd_puts(220, 52, BLACK, t->min_m);
    lcd_puts(60, 66, BLACK, t->time_max_m);
    lcd_putint(195, 66, BLACK, max_time);
    lcd_puts(220, 66, BLACK, t->min_m);

    lcd_puts_x2(95, 100, BLACK, t->space_m);
    lcd_putint_x2(185, 100, BLACK, num);

    const uint16 euros = credit / 100;
    const uint16 centimos = credit % 100;
    lcd_puts(75, 130, BLACK, t->credit_m);
    lcd_putint(145, 130, BLACK, euros);
    lcd_putchar(160, 130, BLACK, ',');
    lcd_putint(180, 130, BLACK, centimos);
    lcd_puts(195, 130, BLACK, " euros");
    lcd_puts(50, 145, BLACK, t->end_m);

    lcd_puts(120, 180, BLACK, t->insert_coins_m);
    lcd_puts(60, 200, BLACK, t->press_to_accept_m);
}

void parking_space_occupied(uint8 num) {
    lcd_puts_x2(24, 110, BLACK, current_language->space_m);
    lcd_putint_x2(120, 110, BLACK, num);
    lcd_puts_x2(160, 110, BLACK, current_language->occupied_m);
    lcd_puts(50, 145, BLACK, current_language->end_m);
}

void show_fin_date(uint8 i) {
    if (i < 1 || i > MAXPLACES) return;  // no such space: nothing to show
    const rtc_time_t& end = parking[i - 1].end_time;
    lcd_puts(85, 145, BLACK, getwday(rtc_time.wday));
    lcd_putchar(110, 145, BLACK, ',');
    draw_two_digit_field(120, 145, 10, rtc_time.mday);
    lcd_putchar(140, 145, BLACK, '/');
    draw_two_digit_field(150, 145, 10, rtc_time.mon);
    lcd_putchar(170, 145, BLACK, '/');
    draw_two_digit_field(180, 145, 10, rtc_time.year);
    // An hour of 24 or more ends after midnight; only the hour is brought back, the date
    // shown stays today's.
    draw_two_digit_field(210, 145, 10, end.hour > 23 ? end.hour - 24u : end.hour);
    lcd_putchar(230, 145, BLACK, ':');
    draw_two_digit_field(240, 145, 10, end.min);
}

void insufficient_balance(void) {
    lcd_clear();
    lcd_puts_x2(1, 110, BLACK, current_language->insufficient_m);
    lcd_puts(24, 160, BLACK, current_language->insufficient_m1);
}

void excedeed_balance(void) {
    lcd_clear();
    lcd_puts_x2(1, 110, BLACK, current_language->excedeed_m);
    lcd_puts(44, 160, BLACK, current_language->excedeed_m1);
    lcd_puts(130, 175, BLACK, current_language->excedeed_m2);
}
