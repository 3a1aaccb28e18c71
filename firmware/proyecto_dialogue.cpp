// Customer dialogue: the meter's state machine on the touch screen, one step every 100 ms.
// Each run takes at most one press (tsPressedMsg) and one coin (coinAcceptorMsg), draws the
// screens, keeps the credit of the payment in progress, frees spaces whose stay is over and,
// on a sale, marks the space occupied, works out the refund, orders the coin mover to accept
// or return the coins and raises the ticket flag. It never waits.
//
// It posts at most one order to the coin mover in a run; the coin mover runs after it in
// every walk and takes each order as it comes, so no order replaces another.
//
// Time-outs count runs of the task: 100 runs are 10 s, 50 runs 5 s.
//
// A screen is drawn again only where that can change a pixel. The dialogue remembers what it
// left on the LCD; between its runs only the clock task draws, on the top line (rows 1..16),
// which no screen uses. So the welcome screen drawn over itself changes nothing but that line
// (which lcd_clear would wipe), the free-service screen drawn over itself nothing, and the
// payment screen drawn with the values it already shows nothing. And a run draws only the
// screen it leaves: a screen that a later step of the same run would clear is never seen, so
// it is not drawn (the welcome screen is drawn when the run ends, the payment screen last).
#include "proyecto.h"

#include "lcd.h"

namespace {

enum class dialogue_state : uint8 { init_state = 0, demo_waiting = 1, select_space = 2, payment_state = 3 };

constexpr uint16 kPaymentRuns = 100;  // from the choice of a space to the acceptance
constexpr uint16 kScreenRuns = 100;   // the space grid, and the welcome screen's redraw
constexpr uint16 kNoticeRuns = 50;    // occupied, insufficient and exceeded notices

week_day_t& today(void) { return week[rtc_time.wday - 1]; }

// Whole minutes the credit buys; what does not make a whole minute buys nothing.
uint16 minutes_bought(uint16 credit) {
    // The operator dialogue refuses a zero price; should one get here all the same, any
    // credit counts as more than the maximum stay, so the coins go back.
    if (rate_x_min == 0) return credit == 0 ? 0 : 0xFFFF;
    return static_cast<uint16>(credit / rate_x_min);
}

// What the dialogue last left on the LCD, besides the clock's top line.
enum class screen_shown : uint8 { other, welcome, payment };

// The values a payment screen shows (payment_screen followed by show_fin_date).
struct payment_values {
    const strings_t* language;
    uint8 num;
    uint16 credit, rate, min, max;
    const char* wday;
    uint8 mday, mon, year, end_hour, end_min;
    bool operator==(const payment_values&) const = default;
};

struct lcd_contents {
    screen_shown screen;
    const strings_t* language;  // of the welcome screen
    payment_values payment;     // of the payment screen
};
constinit lcd_contents shown = {};

// The welcome screen is to be drawn when this run ends, unless a later step clears the
// screen for another one.
constinit bool welcome_due = false;

uint32 text_length(const char* s) {
    uint32 n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

// Called before any screen that clears the LCD, except the welcome screen: after it nothing
// is assumed of the LCD, and a welcome screen due in this run would be wiped unseen.
void new_screen(void) {
    shown.screen = screen_shown::other;
    welcome_due = false;
}

// plotWelcomeScreen, which clears the screen first. When the welcome screen in this language
// is already up, the only pixels a clear and a redraw would change are the clock's line:
// that line is wiped instead, and the clock task draws it again as after any clear.
void show_welcome(void) {
    if (shown.screen == screen_shown::welcome && shown.language == current_language) {
        lcd_draw_hrow(0, LCD_WIDTH - 1, 1, WHITE, 16);
    } else {
        plotWelcomeScreen();
        shown.screen = screen_shown::welcome;
        shown.language = current_language;
    }
}

// The payment screen with the credit and the end of stay it buys (worked out and written
// into the space just before): payment_screen, then show_fin_date. Drawn over itself with the same values it changes no
// pixel, so it is then left as it is. When only the end of stay's date or time moved, only
// show_fin_date is drawn again: its cells come after all of payment_screen's and are the
// same cells as before (its weekday text as long as the one shown), so they cover the same
// pixels and nothing drawn before them shows through differently.
void draw_payment(uint16 credit) {
    const rtc_time_t& end = parking[parking_space - 1].end_time;
    const payment_values now = {current_language,
                                parking_space,
                                credit,
                                rate_x_min,
                                min_time,
                                max_time,
                                getwday(rtc_time.wday),
                                rtc_time.mday,
                                rtc_time.mon,
                                rtc_time.year,
                                static_cast<uint8>(end.hour > 23 ? end.hour - 24 : end.hour),
                                end.min};
    const payment_values& was = shown.payment;
    if (shown.screen == screen_shown::payment) {
        if (now == was) return;
        if (now.language == was.language && now.num == was.num && now.credit == was.credit && now.rate == was.rate &&
            now.min == was.min && now.max == was.max && text_length(now.wday) == text_length(was.wday)) {
            show_fin_date(parking_space);
            shown.payment = now;
            return;
        }
    }
    payment_screen(parking_space, credit);
    show_fin_date(parking_space);
    shown.screen = screen_shown::payment;
    shown.payment = now;
}

void order_coins(boolean accept) {
    coinsMoverMsg.accept = accept;
    coinsMoverMsg.flag = TRUE;
}

bool take_press(uint16* x, uint16* y) {
    if (!tsPressedMsg.flag) return false;
    tsPressedMsg.flag = FALSE;
    *x = tsPressedMsg.x;
    *y = tsPressedMsg.y;
    return true;
}

bool take_coin(uint8* cents) {
    if (!coinAcceptorMsg.flag) return false;
    coinAcceptorMsg.flag = FALSE;
    *cents = coinAcceptorMsg.cents;
    return true;
}

// A coin that arrives where no payment is taken goes straight back.
void return_waiting_coin(void) {
    uint8 cents;
    if (take_coin(&cents)) order_coins(FALSE);
}

// The clock only moves forward, so an end of stay dated another day than today was sold on
// an earlier day and is over, whatever its hour.
bool stay_is_over(const rtc_time_t& end) {
    if (end.mday != rtc_time.mday || end.mon != rtc_time.mon || end.year != rtc_time.year) return true;
    return rtc_time.hour > end.hour || (rtc_time.hour == end.hour && rtc_time.min >= end.min);
}

// The spaces in service whose stay is over are set free (the credit with them).
__attribute__((noinline)) void free_expired_spaces(uint16* credit) {
    const uint8 n = n_places;  // set by the operator dialogue before the tasks run
    for (uint32 i = 0; i < n; i++) {
        if (parking[i].is_occupied && stay_is_over(parking[i].end_time)) {
            parking[i].is_occupied = FALSE;
            *credit = 0;
        }
    }
}

// Every space in service whose stay is over is set free. Run wherever the spaces are looked
// at: before the grid is drawn and before a press on it is taken, so a stay that ends while
// the grid or a notice is up is free when it is chosen.
void free_expired_stays(uint16* credit) {
    // Most runs find every space free: that first, a byte of each of the table's spaces with
    // no branch between them (one beyond n_places is never occupied; were it, the walk below
    // would only look at it in vain).
    uint8 occupied = 0;
#pragma GCC unroll 8
    for (uint32 i = 0; i < MAXPLACES; i++) occupied |= parking[i].is_occupied;
    if (occupied != 0) free_expired_spaces(credit);
}

// What the states share besides the state itself: the credit of the payment in progress and
// the count-down of runs for the current time-out.
struct dialogue_vars {
    uint16 credit;
    uint16 ticks;
};

// One run in each state returns the state of the next run. The steps of a state are not
// alternatives: a time-out that changes the state does not end the run, unless a step
// says otherwise.

// The language screen.
dialogue_state language_run(dialogue_vars& v) {
    dialogue_state next = dialogue_state::init_state;
    uint16 x, y;
    if (take_press(&x, &y)) {
        uint8 language = getlanguage(x, y);
        if (language == 1) current_language = &spanish;
        if (language == 2) current_language = &english;
        if (language != 0) {
            show_welcome();
            next = dialogue_state::demo_waiting;
            v.ticks = kScreenRuns;
        }
    }
    return_waiting_coin();
    return next;
}

// The welcome screen, or the occupied notice.
dialogue_state welcome_run(dialogue_vars& v) {
    dialogue_state next = dialogue_state::demo_waiting;
    v.ticks = static_cast<uint16>(v.ticks - 1);
    if (v.ticks == 0) welcome_due = true;
    free_expired_stays(&v.credit);
    uint16 x, y;
    if (take_press(&x, &y)) {
        new_screen();
        lcd_clear();
        select_parking_space();
        next = dialogue_state::select_space;
        v.ticks = kScreenRuns;
    }
    return_waiting_coin();
    return next;
}

// The space grid, or the insufficient or exceeded notice.
dialogue_state grid_run(dialogue_vars& v) {
    dialogue_state next = dialogue_state::select_space;
    v.ticks = static_cast<uint16>(v.ticks - 1);
    if (v.ticks == 0) {
        welcome_due = true;
        next = dialogue_state::demo_waiting;
    }
    uint16 x, y;
    if (take_press(&x, &y)) {
        free_expired_stays(&v.credit);
        uint8 space = getparking_space(x, y);
        if (space > n_places) space = 0;
        parking_space = space;
        v.credit = 0;
        if (space != 0) {
            new_screen();
            lcd_clear();
            if (parking[space - 1].is_occupied) {
                parking_space_occupied(space);
                show_fin_date(space);
                next = dialogue_state::demo_waiting;
                v.ticks = kNoticeRuns;
            } else {
                next = dialogue_state::payment_state;  // drawn by the next run
                v.ticks = kPaymentRuns;
            }
        }
    }
    return_waiting_coin();
    return next;
}

// The sale of the current space for the credit: the space occupied, the refund, the coin
// mover's order and the ticket.
void sell(uint16 credit) {
    parking_t& space = parking[parking_space - 1];
    show_welcome();
    space.is_occupied = TRUE;
    // The refund is for the whole minutes beyond today's closing time; it is never more than
    // was paid, so a sale after closing time gives everything back and the ticket's cost is
    // never negative.
    uint16 refund = calculate_change();
    if (refund > credit) refund = credit;
    // A payment begun before a free day and accepted on it is not charged.
    if (today().is_free) refund = credit;
    change = refund;
    if (change != 0) space.end_time = today().close_time;
    // The sale's one order to the coin mover: accept, or return when part of the stay is
    // refunded.
    order_coins(change == 0 ? TRUE : FALSE);
    // The date of the sale, so that the stay is over on any later day and the ticket shows
    // the day it was sold on.
    space.end_time.wday = rtc_time.wday;
    space.end_time.mday = rtc_time.mday;
    space.end_time.mon = rtc_time.mon;
    space.end_time.year = rtc_time.year;
    payment = credit;
    printTicketFlag = TRUE;
}

// The payment screen. It is drawn once, at the end of a run that leaves it up, with the
// credit as the run leaves it: drawn first with the credit before a coin and then with the
// one after, it would end the same, since the two drawings differ only in the credit's cells
// (when the weekday's text keeps its length; otherwise it is drawn first as well). The end
// of stay the credit buys is written into the space wherever it was worked out before.
dialogue_state payment_run(dialogue_vars& v) {
    calculate_fin_hour(minutes_bought(v.credit), parking_space);
    if (shown.screen == screen_shown::payment &&
        text_length(getwday(rtc_time.wday)) != text_length(shown.payment.wday))
        draw_payment(v.credit);

    // Coins do not restart the count. Once the payment has timed out, a coin or a press
    // waiting in this run belongs to the welcome screen and is taken there by the next run (a
    // coin is returned); taking it as part of the dropped payment would keep the coin and
    // draw the payment screen over the welcome screen.
    v.ticks = static_cast<uint16>(v.ticks - 1);
    if (v.ticks == 0) {
        show_welcome();
        if (v.credit != 0) {
            v.credit = 0;
            order_coins(FALSE);
        }
        return dialogue_state::demo_waiting;
    }

    uint8 cents;
    if (take_coin(&cents)) {
        v.credit = static_cast<uint16>(v.credit + cents);
        calculate_fin_hour(minutes_bought(v.credit), parking_space);
        if (minutes_bought(v.credit) > max_time) {
            new_screen();
            excedeed_balance();
            v.credit = 0;
            order_coins(FALSE);
            v.ticks = kNoticeRuns;
            return dialogue_state::select_space;
        }
    }

    // The press is the customer's acceptance, wherever it falls.
    uint16 x, y;
    if (!take_press(&x, &y)) {
        draw_payment(v.credit);
        return dialogue_state::payment_state;
    }
    // With no coin in there is nothing to sell, even with a minimum stay of 0.
    if (v.credit == 0 || minutes_bought(v.credit) < min_time) {
        new_screen();
        insufficient_balance();
        order_coins(FALSE);
        v.ticks = kNoticeRuns;
        return dialogue_state::select_space;
    }
    sell(v.credit);
    return dialogue_state::demo_waiting;  // ticks keeps its count
}

}  // namespace

void mainTask(void) {
    static boolean init = TRUE;
    static dialogue_state state = dialogue_state::init_state;
    static dialogue_vars v = {0, 0};
    static boolean free_service = FALSE;  // the free-service screen is up

    // Nearly every run: the welcome screen up, no press, no coin, not its redraw's run, a day
    // that is not free; only the spaces to look at (the rest out of line, so that this run
    // needs no frame of its own).
    if (state == dialogue_state::demo_waiting && !init && !free_service && v.ticks != 1 && !tsPressedMsg.flag &&
        !coinAcceptorMsg.flag && !today().is_free) {
        v.ticks = static_cast<uint16>(v.ticks - 1);
        free_expired_stays(&v.credit);
        return;
    }
    []() __attribute__((noinline)) {
        // A day free of charge: no coin is kept and no press leads anywhere, on the day the meter
        // starts as on any later one. A payment already in progress is finished first.
        if (today().is_free && (init || state != dialogue_state::payment_state)) {
            // Drawn once: drawn again over itself it would change nothing.
            if (!free_service) {
                new_screen();
                lcd_clear();
                freeServiceScreen();
                free_service = TRUE;
            }
            uint16 x, y;
            take_press(&x, &y);  // taken and ignored
            return_waiting_coin();
            return;
        }

        if (init) {
            init = FALSE;
            free_service = FALSE;
            new_screen();
            selectLanguageScreen();
            v.credit = 0;
            state = dialogue_state::init_state;
            return;
        }

        if (free_service) {
            // A day that is not free has begun: back where the dialogue would have been.
            free_service = FALSE;
            if (state == dialogue_state::init_state) {
                new_screen();
                selectLanguageScreen();
            } else {
                show_welcome();
                state = dialogue_state::demo_waiting;
                v.ticks = kScreenRuns;
            }
            v.credit = 0;
            return;
        }

        switch (state) {
            case dialogue_state::init_state: state = language_run(v); break;
            case dialogue_state::demo_waiting: state = welcome_run(v); break;
            case dialogue_state::select_space: state = grid_run(v); break;
            case dialogue_state::payment_state: state = payment_run(v); break;
        }
        if (welcome_due) {
            welcome_due = false;
            show_welcome();
        }
    }();
}
