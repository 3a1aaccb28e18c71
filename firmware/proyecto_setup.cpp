// Operator dialogue: at every power-up the operator types the timetable, the tariff, the
// number of spaces and the date and time on the console (UART0), while the LCD shows the
// splash screen. Nothing of it is stored; no task or tick runs while it lasts.
//
// Every answer must be a plain decimal number that fits a byte, 0 to 255 (blanks before and
// after it are ignored), also for the 16-bit tariff variables. Nothing is echoed, so a slip
// (a blank inside, a letter O for a zero, a number too large) is never turned into another
// value: like an answer out of range, it brings the same question or block back. There are
// no error messages.
#include "proyecto.h"

#include "lcd.h"
#include "uart.h"

namespace {

// Reads one answer into *field. One that is not a number from 0 to 255 leaves *field as it
// was and clears *ok, so that the question or block it belongs to is asked again.
template <typename Field>
void read_byte(Field* field, bool* ok) {
    uint32 value;
    if (uart0_getnum(255, &value)) {
        *field = static_cast<uint8>(value);
    } else {
        *ok = false;
    }
}

void splash_screen(void) {
    lcd_clear();
    lcd_puts_x2(64, 25, BLACK, "PARKING TARV");
    lcd_draw_box(130, 85, 175, 140, BLACK, 1);
    lcd_puts_x2(148, 97, BLACK, "P");
    lcd_puts(79, 160, BLACK, "Equipo firmware TARV");
    lcd_puts(74, 180, BLACK, "S3CEV40 ARM7TDMI 2026");
}

// Asks "Hora: " and "Minuto: " after the given heading, again while either is out of range.
void ask_time_of_day(const char* heading, rtc_time_t* t) {
    bool ok;
    do {
        ok = true;
        uart0_puts(heading);
        uart0_puts("\nHora: ");
        read_byte(&t->hour, &ok);
        uart0_puts("Minuto: ");
        read_byte(&t->min, &ok);
    } while (!ok || t->hour > 23 || t->min > 59);
}

// A meter that can never sell (no price, a maximum of 0, or a minimum above the maximum)
// is not a configuration: the whole tariff block is asked again.
bool tariff_is_valid(void) { return max_time != 0 && rate_x_min != 0 && min_time <= max_time; }

uint8 days_in_month(uint8 mon, uint8 year) {
    switch (mon) {
        case 2: return (year % 4 == 0) ? 29 : 28;  // two-digit years: every fourth is a leap year
        case 4:
        case 6:
        case 9:
        case 11: return 30;
        default: return 31;
    }
}

// The clock only counts in real dates and times, so the block is asked again unless every
// field is one.
bool date_time_is_valid(const rtc_time_t& t) {
    if (t.wday < 1 || t.wday > 7) return false;
    if (t.mon < 1 || t.mon > 12) return false;
    if (t.year > 99) return false;
    if (t.mday < 1 || t.mday > days_in_month(t.mon, t.year)) return false;
    return t.hour <= 23 && t.min <= 59 && t.sec <= 59;
}

}  // namespace

void setup(void) {
    coinAcceptorMsg.flag = 0;
    coinAcceptorMsg.cents = 0;
    tsPressedMsg.flag = 0;
    tsPressedMsg.x = 0;
    tsPressedMsg.y = 0;
    coinsMoverMsg.flag = 0;
    coinsMoverMsg.accept = 0;
    printTicketFlag = 0;

    system_configuration();

    for (uint8 i = 0; i < n_places; i++) parking[i].is_occupied = FALSE;
    rtc_puttime(&rtc_time);
}

void system_configuration(void) {
    splash_screen();

    uart0_puts("\n- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - ");
    uart0_puts("\n        AJUSTES DEL SISTEMA\n");
    uart0_puts("- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - \n");
    uart0_puts("\nEstablece el horario de funcionamiento...\n");

    for (int d = 1; d <= NUMDAYS; d++) {
        week_day_t& day = week[d - 1];
        uart0_puts(getwday(d));
        uart0_puts("- dia ");
        uart0_putint(d);

        uint8 answer = 0;
        bool ok;
        do {
            ok = true;
            uart0_puts("\nDesea hacer gratuito el acceso al parking hoy? (Si: 0/No: 1): \n");
            read_byte(&answer, &ok);
        } while (!ok || (answer != 0 && answer != 1));

        if (answer == 0) {
            day.is_free = TRUE;
            continue;
        }
        day.is_free = FALSE;
        ask_time_of_day("Introduzca la hora de apertura: ", &day.open_time);
        ask_time_of_day("Introduzca la hora de cierre: ", &day.close_time);
    }

    bool ok;
    do {
        ok = true;
        uart0_puts("\nEstablece la tarifa del sistema...\n");
        uart0_puts("Precio por minuto (en centimos): ");
        read_byte(&rate_x_min, &ok);
        uart0_puts("Estancia minima (en minutos): ");
        read_byte(&min_time, &ok);
        uart0_puts("Estancia maxima (en minutos): ");
        read_byte(&max_time, &ok);
    } while (!ok || !tariff_is_valid());

    do {
        ok = true;
        uart0_puts("\nIntroduce el numero de plazas disponibles (max 8): ");
        read_byte(&n_places, &ok);
    } while (!ok || n_places == 0 || n_places > MAXPLACES);

    do {
        ok = true;
        uart0_puts("\nIntroduzca una fecha\n");
        uart0_puts("  - Dia de la semana (1 (dom) - 7 (sab): ");
        read_byte(&rtc_time.wday, &ok);
        uart0_puts("  - Dia: ");
        read_byte(&rtc_time.mday, &ok);
        uart0_puts("  - Mes: ");
        read_byte(&rtc_time.mon, &ok);
        uart0_puts("  - A\xF1o (2 digitos): ");
        read_byte(&rtc_time.year, &ok);
        uart0_puts("Introduzca una hora\n");
        uart0_puts("  - Hora: ");
        read_byte(&rtc_time.hour, &ok);
        uart0_puts("  - Minuto: ");
        read_byte(&rtc_time.min, &ok);
        uart0_puts("  - Segundo: ");
        read_byte(&rtc_time.sec, &ok);
    } while (!ok || !date_time_is_valid(rtc_time));

    lcd_clear();
}
