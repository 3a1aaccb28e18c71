// The parking application: shared state, mailboxes, the six tasks, the operator dialogue,
// the screens, the ticket and the stay arithmetic.
//
// Mailboxes: the sender writes the payload, then raises flag; the receiver lowers flag and
// uses the payload in the same step; a newer message replaces an older one.
#pragma once

#include <stddef.h>

#include "common_types.h"
#include "port.h"
#include "languages.h"
#include "rtc.h"

#define MAXPLACES 8
#define NUMDAYS 7

typedef struct {
    boolean is_occupied;
    // End of the paid stay in hour and min (an hour of 24 or more is the next day); wday,
    // mday, mon and year hold the date of the sale.
    rtc_time_t end_time;
} parking_t;

typedef struct {
    boolean is_free;
    rtc_time_t open_time;
    rtc_time_t close_time;
} week_day_t;

typedef parking_t array_parking[MAXPLACES];
typedef week_day_t array_days[8];  // the first NUMDAYS are used; weekday d is week[d-1]

typedef struct {
    boolean flag;
    uint8 cents;
} mbox1;  // a coin

typedef struct {
    boolean flag;
    uint16 x;
    uint16 y;
} mbox2;  // a screen press

typedef struct {
    boolean flag;
    boolean accept;
} mbox3;  // an order to the coin mover: TRUE accept, FALSE return

static_assert(sizeof(parking_t) == 8 && offsetof(parking_t, end_time) == 1, "parking_t layout");
static_assert(sizeof(week_day_t) == 15 && offsetof(week_day_t, open_time) == 1 &&
                  offsetof(week_day_t, close_time) == 8,
              "week_day_t layout");
static_assert(sizeof(mbox1) == 2 && offsetof(mbox1, cents) == 1, "mbox1 layout");
static_assert(sizeof(mbox2) == 6 && offsetof(mbox2, x) == 2 && offsetof(mbox2, y) == 4, "mbox2 layout");
static_assert(sizeof(mbox3) == 2 && offsetof(mbox3, accept) == 1, "mbox3 layout");

// Shared state (zero at load unless noted).
extern array_parking parking;
extern array_days week;
extern rtc_time_t rtc_time;
extern volatile uint8 n_places;
extern volatile uint8 parking_space;  // 1..n_places, 0 = none
extern volatile uint16 rate_x_min;
extern volatile uint16 min_time;
extern volatile uint16 max_time;
extern volatile uint8 dig1;  // units of a two-digit field
extern volatile uint8 dig2;  // tens of a two-digit field
extern volatile uint16 payment;
extern volatile uint16 change;
extern mbox1 coinAcceptorMsg;
extern mbox2 tsPressedMsg;
extern mbox3 coinsMoverMsg;
extern boolean printTicketFlag;
extern volatile boolean flag;  // raised once a second by the clock's tick

// The six tasks.
void tsScanTask(void);
void coinsAcceptorTask(void);
void mainTask(void);
void coinsMoverTask(void);
void clockTask(void);
void ticketPrinterTask(void);

// The clock's once-a-second tick handler.
void isr_tick(void) IRQ_HANDLER;

// Operator dialogue.
void setup(void);
void system_configuration(void);

// The two-digit field shared by the screens, the clock line and the ticket: dig2 gets the
// tens (value / 10, modulo 10) and dig1 the units, just before they are printed.
inline void split_two_digits(unsigned value) {
    dig1 = static_cast<uint8>(value % 10);
    dig2 = static_cast<uint8>((value / 10) % 10);
}
// Draws a two-digit field on the LCD: tens at x, units at x + step (values below 10 keep
// their leading 0; 100 and more show their last two digits).
void draw_two_digit_field(uint16 x, uint16 y, uint16 step, unsigned value);

// The two buttons of the language screen, as drawn: corners included in the box.
struct screen_box {
    uint16 left, top, right, bottom;
};
inline constexpr screen_box kSpanishButton = {29, 119, 139, 179};
inline constexpr screen_box kEnglishButton = {159, 119, 269, 179};

// Screens.
void freeServiceScreen(void);
void selectLanguageScreen(void);
void plotWelcomeScreen(void);
void select_parking_space(void);
void lcd_draw_grid(void);
void payment_screen(uint8 num, uint16 credit);
void parking_space_occupied(uint8 num);
void show_fin_date(uint8 i);
void insufficient_balance(void);
void excedeed_balance(void);

// Ticket.
void show_price_uart0(uint16 price);

// Stay, refund and touch-zone arithmetic.
uint8 getlanguage(uint16 X, uint16 Y);
uint8 getparking_space(uint16 X, uint16 Y);
const char* getwday(int wday);
void calculate_fin_hour(uint16 time_reserved, uint8 i);
uint16 calculate_change(void);

// The meter: the start-up sequence, then sleep and dispatch for ever. The board's entry
// point main (board/main.cpp) runs it; a host test can run it against the models.
[[noreturn]] void meter_main(void);
