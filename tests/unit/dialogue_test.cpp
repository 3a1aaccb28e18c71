// The customer dialogue: presses and coins in through the mailboxes; orders to the coin
// mover, the spaces, the sale's amounts, the ticket flag and the screen out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "lcd.h"
#include "proyecto.h"
#include "recording_bus.h"

namespace {

std::vector<uint8_t> frame() { return {lcd_buffer, lcd_buffer + LCD_BUFFER_SIZE}; }

// The frame buffer as the given drawing leaves it on a cleared screen.
std::vector<uint8_t> drawn(const std::function<void()>& draw) {
    std::vector<uint8_t> saved = frame();
    lcd_clear();
    draw();
    std::vector<uint8_t> out = frame();
    std::memcpy(lcd_buffer, saved.data(), saved.size());
    return out;
}
const auto kLanguageScreen = [] { selectLanguageScreen(); };
const auto kWelcomeScreen = [] { plotWelcomeScreen(); };
const auto kGrid = [] { select_parking_space(); };
const auto kFreeScreen = [] { freeServiceScreen(); };

constexpr uint16_t kSpanishX = 100, kEnglishX = 200, kLanguageY = 150;

struct Dialogue : ::testing::Test {
    RecordingBus bus;

    // Every day open 8:00 to 20:00; 10 cents a minute, stays of 5 to 60 minutes, 8 spaces;
    // Tuesday 5 March of year 24, 10:50.
    void SetUp() override {
        for (auto& d : week) {
            d = {};
            d.open_time.hour = 8;
            d.close_time.hour = 20;
        }
        for (auto& p : parking) p = {};
        rate_x_min = 10;
        min_time = 5;
        max_time = 60;
        n_places = 8;
        at(10, 50);
        rtc_time.sec = 0;
        rtc_time.wday = 3;
        rtc_time.mday = 5;
        rtc_time.mon = 3;
        rtc_time.year = 24;
        current_language = &spanish;
        lcd_clear();
    }
    void at(uint8_t hour, uint8_t min) {
        rtc_time.hour = hour;
        rtc_time.min = min;
    }
    void run(int n = 1) {
        for (int i = 0; i < n; i++) mainTask();
    }
    void press(uint16_t x, uint16_t y) {
        tsPressedMsg = {TRUE, x, y};
        run();
    }
    void press_space(int n) { press(static_cast<uint16_t>(40 + 80 * ((n - 1) % 4)), static_cast<uint16_t>(129 + 60 * ((n - 1) / 4))); }
    void coin(uint8_t cents) {
        coinAcceptorMsg = {TRUE, cents};
        run();
    }
    // The order waiting for the coin mover, taken as the coin mover would: 'A' accept,
    // 'd' return, 0 none.
    char order() {
        if (!coinsMoverMsg.flag) return 0;
        coinsMoverMsg.flag = FALSE;
        return coinsMoverMsg.accept ? 'A' : 'd';
    }
    // Registration run, language, welcome screen.
    void start(uint16_t language_x = kSpanishX) {
        run();
        press(language_x, kLanguageY);
    }
    // From the welcome screen to the payment screen of space n.
    void choose(int n) {
        press(160, 60);  // anywhere on the welcome screen
        press_space(n);
        run();  // the payment screen is drawn by the run after the choice
    }
};

TEST_F(Dialogue, LanguageScreenFirstThenWelcome) {
    run();
    EXPECT_EQ(frame(), drawn(kLanguageScreen));
    press(5, 5);  // outside both zones
    EXPECT_EQ(tsPressedMsg.flag, FALSE);
    EXPECT_EQ(frame(), drawn(kLanguageScreen));
    coin(100);
    EXPECT_EQ(order(), 'd') << "a coin on the language screen is returned";
    press(kEnglishX, kLanguageY);
    EXPECT_EQ(current_language, &english);
    EXPECT_EQ(frame(), drawn(kWelcomeScreen));
}

TEST_F(Dialogue, CoinsOutsideThePaymentScreenAreReturned) {
    start();
    coin(50);  // welcome screen
    EXPECT_EQ(order(), 'd');
    press(160, 60);
    EXPECT_EQ(frame(), drawn(kGrid));
    coin(20);  // space grid
    EXPECT_EQ(order(), 'd');
    EXPECT_EQ(coinAcceptorMsg.flag, FALSE);
}

struct Sale {
    const char* name;
    uint8_t hour, min;
    std::vector<uint8_t> coins;
    bool sold;
    char order;  // what the coin mover is told
    uint16_t payment, change;
    uint8_t end_hour, end_min;
    uint16_t rate = 10;
    uint8_t close_hour = 20;
};
void PrintTo(const Sale& s, std::ostream* os) { *os << s.name; }

const Sale kSales[] = {
    {"HundredCentsBuyTenMinutes", 10, 50, {100}, true, 'A', 100, 0, 11, 0},
    {"ExactlyTheMinimumSells", 10, 50, {50}, true, 'A', 50, 0, 10, 55},
    {"ExactlyTheMaximumSells", 10, 50, {100, 100, 100, 100, 100, 100}, true, 'A', 600, 0, 11, 50},
    {"BelowTheMinimumIsInsufficient", 10, 50, {20, 20}, false, 'd', 0, 0, 0, 0},
    {"StayPastClosingIsCutAndRefunded", 19, 50, {100, 100, 100}, true, 'd', 300, 200, 20, 0},
    {"StayBeforeClosingHasNoRefund", 19, 20, {100, 100, 100}, true, 'A', 300, 0, 19, 50},
    {"StayEndingAtClosingHasNoRefund", 19, 50, {100}, true, 'A', 100, 0, 20, 0},
    {"SaleAfterClosingRefundsTheWholeCredit", 20, 10, {100}, true, 'd', 100, 100, 20, 0},
    {"SaleAfterMidnightStayRefundsNoMoreThanPaid", 23, 30, {100, 100, 100, 100, 100}, true, 'd', 500, 500, 20, 0},
    // 4 euros at 73 cents buy 5 minutes, to 23:02; (23:02 - 8:00) x 73 cents is more than 16
    // bits hold (it would wrap to 310): everything comes back.
    {"RefundPastSixteenBitsGivesEverythingBack", 22, 57, {100, 100, 100, 100}, true, 'd', 400, 400, 8, 0, 73, 8},
};

class DialogueSale : public Dialogue, public ::testing::WithParamInterface<Sale> {};
TEST_P(DialogueSale, AcceptsOrReturns) {
    const Sale& s = GetParam();
    rate_x_min = s.rate;
    for (auto& d : week) d.close_time.hour = s.close_hour;
    at(s.hour, s.min);
    start();
    choose(3);
    for (uint8_t c : s.coins) coin(c);
    EXPECT_EQ(order(), 0) << "no order while coins go in";
    press(10, 10);  // the acceptance, wherever it falls

    EXPECT_EQ(order(), s.order);
    EXPECT_EQ(parking[2].is_occupied, s.sold ? TRUE : FALSE);
    EXPECT_EQ(printTicketFlag, s.sold ? TRUE : FALSE);
    if (s.sold) {
        EXPECT_EQ(payment, s.payment);
        EXPECT_EQ(change, s.change);
        EXPECT_LE(change, payment);
        EXPECT_EQ(parking_space, 3);
        EXPECT_EQ(parking[2].end_time.hour, s.end_hour);
        EXPECT_EQ(parking[2].end_time.min, s.end_min);
        // The stay carries the day it was sold.
        EXPECT_EQ(parking[2].end_time.wday, 3);
        EXPECT_EQ(parking[2].end_time.mday, 5);
        EXPECT_EQ(parking[2].end_time.mon, 3);
        EXPECT_EQ(parking[2].end_time.year, 24);
        EXPECT_EQ(frame(), drawn(kWelcomeScreen));
    } else {
        EXPECT_EQ(frame(), drawn([] { insufficient_balance(); }));
    }
    for (int i = 0; i < MAXPLACES; i++) {
        if (i != 2) {
            EXPECT_EQ(parking[i].is_occupied, FALSE) << i;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, DialogueSale, ::testing::ValuesIn(kSales),
                         [](const auto& info) { return std::string(info.param.name); });

// An acceptance with no coin in sells nothing, even when the minimum stay is 0: the
// insufficient notice, as for too little credit.
TEST_F(Dialogue, AcceptanceWithNoCreditSellsNothing) {
    min_time = 0;
    start();
    choose(3);
    press(10, 10);
    EXPECT_EQ(order(), 'd');
    EXPECT_EQ(printTicketFlag, FALSE);
    EXPECT_EQ(parking[2].is_occupied, FALSE);
    EXPECT_EQ(frame(), drawn([] { insufficient_balance(); }));
    // Back at the choice of space: a coin then sells.
    press_space(3);
    run();
    coin(10);
    press(10, 10);
    EXPECT_EQ(order(), 'A');
    EXPECT_EQ(printTicketFlag, TRUE);
    EXPECT_EQ(payment, 10);
    printTicketFlag = FALSE;
}

TEST_F(Dialogue, PaymentScreenShowsTheCreditAndTheEndItBuys) {
    start();
    choose(2);
    EXPECT_EQ(frame(), drawn([] { payment_screen(2, 0); show_fin_date(2); }));
    coin(100);
    coin(50);
    EXPECT_EQ(parking[1].end_time.hour, 11);
    EXPECT_EQ(parking[1].end_time.min, 5);
    EXPECT_EQ(parking[1].is_occupied, FALSE) << "the space is taken only by the sale";
}

// The payment screen is drawn on every run and again after each coin; drawing only where a
// value changed must leave the frame that drawing it in full each time leaves, shrinking
// numbers' old digits included. The reference is drawn in full into its own frame.
TEST_F(Dialogue, PaymentScreenDrawnOnlyWhereItChangesLooksAsDrawnInFull) {
    struct Step {
        const char* what;
        uint8_t coin;  // 0: none this run
        uint8_t hour, min;
        uint8_t wday, mday;
    };
    const Step steps[] = {
        {"no change", 0, 23, 50, 3, 5},        {"a coin", 50, 23, 50, 3, 5},
        {"the minute", 0, 23, 51, 3, 5},       {"to one euro fifty", 100, 23, 51, 3, 5},
        {"cents shrink to one digit", 50, 23, 51, 3, 5}, {"no change again", 0, 23, 51, 3, 5},
        {"midnight", 0, 0, 0, 4, 6},           {"a coin at midnight", 20, 0, 0, 4, 6},
        {"a coin and the minute", 10, 0, 1, 4, 6},
    };
    rate_x_min = 5;  // 2,50 euros buy 50 minutes, within the 60
    max_time = 200;
    for (auto& d : week) d.close_time.hour = 23;
    at(23, 50);
    start();
    choose(6);
    std::vector<uint8_t> reference = frame();
    uint16_t credit = 0;
    const auto full = [&reference](uint16_t c) {
        std::vector<uint8_t> mine = frame();
        std::memcpy(lcd_buffer, reference.data(), reference.size());
        payment_screen(6, c);
        calculate_fin_hour(static_cast<uint16_t>(c / rate_x_min), 6);
        show_fin_date(6);
        reference = frame();
        std::memcpy(lcd_buffer, mine.data(), mine.size());
    };
    for (const Step& st : steps) {
        at(st.hour, st.min);
        rtc_time.wday = st.wday;
        rtc_time.mday = st.mday;
        full(credit);
        if (st.coin != 0) {
            coinAcceptorMsg = {TRUE, st.coin};
            credit = static_cast<uint16_t>(credit + st.coin);
            full(credit);
        }
        run();
        ASSERT_EQ(frame(), reference) << "after: " << st.what;
    }
    EXPECT_EQ(order(), 0);
}

// The welcome screen drawn again over itself (its count ending, or a sale's count) leaves
// exactly the welcome screen: the clock's line is wiped as a clear would wipe it.
TEST_F(Dialogue, WelcomeScreenDrawnAgainWipesTheClockLine) {
    start();
    ASSERT_EQ(frame(), drawn(kWelcomeScreen));
    lcd_puts(65, 1, BLACK, "mar,05/03/24      10:50:00");  // the clock's line
    run(99);
    EXPECT_NE(frame(), drawn(kWelcomeScreen)) << "nothing is drawn before the count ends";
    run();
    EXPECT_EQ(frame(), drawn(kWelcomeScreen));
}

// Several things in one run: the screen the run leaves is the one its last step draws.
TEST_F(Dialogue, ARunThatEndsOnAnotherScreenLeavesOnlyThatScreen) {
    start();
    // The welcome screen's count ends in the run that takes a press: the grid.
    run(99);
    tsPressedMsg = {TRUE, 160, 60};
    run();
    EXPECT_EQ(frame(), drawn(kGrid));
    // The grid's count ends in the run that takes a press on a free space: the screen is
    // cleared for the payment screen, which the next run draws.
    run(99);
    tsPressedMsg = {TRUE, 40, 129};
    run();
    EXPECT_EQ(frame(), drawn([] {}));
    run();
    EXPECT_EQ(frame(), drawn([] { payment_screen(1, 0); show_fin_date(1); }));
    // A coin and the acceptance in one run: the sale's welcome screen.
    coinAcceptorMsg = {TRUE, 100};
    tsPressedMsg = {TRUE, 0, 0};
    run();
    EXPECT_EQ(order(), 'A');
    EXPECT_EQ(frame(), drawn(kWelcomeScreen));
}

TEST_F(Dialogue, CoinPastTheMaximumReturnsEverything) {
    start();
    choose(1);
    for (int i = 0; i < 6; i++) coin(100);
    EXPECT_EQ(order(), 0);
    coin(100);  // 700 cents buy 70 minutes
    EXPECT_EQ(order(), 'd');
    EXPECT_EQ(frame(), drawn([] { excedeed_balance(); }));
    coin(10);  // the notice takes no coins
    EXPECT_EQ(order(), 'd');
    // A press on the notice is taken as a press on the grid; the credit starts again at 0.
    press_space(1);
    run();
    coin(50);
    press(0, 0);
    EXPECT_EQ(order(), 'A');
    EXPECT_EQ(payment, 50);
}

TEST_F(Dialogue, PaymentTimesOutAfterTenSecondsAndCoinsComeBack) {
    start();
    press(160, 60);
    press_space(4);  // the ten seconds start here
    int returns = 0;
    bool welcome_at_timeout = false;
    for (int r = 1; r <= 120; r++) {
        if (r % 10 == 5) coinAcceptorMsg = {TRUE, 10};  // a coin every second, for 12 s
        run();
        if (order() == 'd') returns++;
        if (r == 100) {
            EXPECT_EQ(returns, 1) << "everything comes back with the time-out";
            welcome_at_timeout = frame() == drawn(kWelcomeScreen);
        }
    }
    EXPECT_TRUE(welcome_at_timeout);
    EXPECT_EQ(returns, 3) << "the two coins after the time-out come back one by one";
    EXPECT_EQ(parking[3].is_occupied, FALSE);
    EXPECT_EQ(printTicketFlag, FALSE);
}

// A coin that arrives in the very run the payment times out is not added to the dropped
// payment: the welcome screen stays as drawn and the next run returns the coin.
TEST_F(Dialogue, CoinInTheTimeOutRunIsReturnedByTheNextRun) {
    start();
    press(160, 60);
    press_space(4);
    run(99);
    coinAcceptorMsg = {TRUE, 100};
    run();  // the 100th run: time-out, nothing inserted yet, so no order
    EXPECT_EQ(order(), 0);
    EXPECT_EQ(frame(), drawn(kWelcomeScreen));
    run();
    EXPECT_EQ(order(), 'd');
    EXPECT_EQ(frame(), drawn(kWelcomeScreen));
}

TEST_F(Dialogue, OccupiedSpaceShowsItsNoticeForFiveSeconds) {
    start();
    choose(5);
    coin(100);
    press(0, 0);
    order();
    press(160, 60);
    press_space(5);
    std::vector<uint8_t> notice = drawn([] { parking_space_occupied(5); show_fin_date(5); });
    EXPECT_EQ(frame(), notice);
    run(49);
    EXPECT_EQ(frame(), notice);
    run();
    EXPECT_EQ(frame(), drawn(kWelcomeScreen));
}

TEST_F(Dialogue, PressOutsideTheSpacesInServiceIsIgnored) {
    n_places = 3;
    start();
    press(160, 60);
    press_space(4);  // not in service
    press(160, 20);  // above the grid
    EXPECT_EQ(frame(), drawn(kGrid));
    EXPECT_EQ(parking_space, 0);
    press_space(3);
    run();
    coin(100);
    press(0, 0);
    EXPECT_EQ(order(), 'A');
    EXPECT_EQ(parking[2].is_occupied, TRUE);
}

TEST_F(Dialogue, GridTimesOutToTheWelcomeScreen) {
    start();
    press(160, 60);
    run(99);
    EXPECT_EQ(frame(), drawn(kGrid));
    run();
    EXPECT_EQ(frame(), drawn(kWelcomeScreen));
}

// Stays end at the minute; every space in service is checked while the welcome screen is up,
// the current one or not, and a stay sold on an earlier day is over.
TEST_F(Dialogue, ExpiredStaysAreSetFree) {
    start();
    choose(1);
    coin(100);  // until 11:00
    press(0, 0);
    choose(2);
    coin(100);
    coin(100);  // until 11:10
    press(0, 0);
    EXPECT_EQ(parking_space, 2);
    at(10, 59);
    run();
    EXPECT_TRUE(parking[0].is_occupied);
    at(11, 0);
    run();
    EXPECT_FALSE(parking[0].is_occupied) << "space 1 is not the current space but its stay is over";
    EXPECT_TRUE(parking[1].is_occupied);
    // The next day, at an earlier hour than the stay's end.
    rtc_time.mday = 6;
    rtc_time.wday = 4;
    at(9, 0);
    run();
    EXPECT_FALSE(parking[1].is_occupied);
    press(160, 60);
    EXPECT_EQ(frame(), drawn(kGrid));
}

// A stay that ends while the grid or a notice is up is free when its space is chosen; one
// that still runs gives the occupied notice.
TEST_F(Dialogue, StayEndingWhileTheGridIsUpIsFreeWhenChosen) {
    at(10, 0);
    start();
    const int cents[3] = {50, 60, 100};  // until 10:05, 10:06 and 10:10
    for (int n = 1; n <= 3; n++) {
        choose(n);
        coin(static_cast<uint8_t>(cents[n - 1]));
        press(0, 0);
        EXPECT_EQ(order(), 'A');
    }
    printTicketFlag = FALSE;
    at(10, 4);
    press(160, 60);  // the grid, all three still taken
    EXPECT_EQ(frame(), drawn(kGrid));
    at(10, 5);
    press_space(1);
    EXPECT_FALSE(parking[0].is_occupied);
    EXPECT_TRUE(parking[1].is_occupied);
    run();
    EXPECT_EQ(frame(), drawn([] { payment_screen(1, 0); show_fin_date(1); }));
    press(0, 0);  // nothing paid: the insufficient notice, which takes presses as the grid
    EXPECT_EQ(order(), 'd');
    at(10, 6);
    press_space(2);
    EXPECT_FALSE(parking[1].is_occupied);
    run();
    EXPECT_EQ(frame(), drawn([] { payment_screen(2, 0); show_fin_date(2); }));
    press(0, 0);
    EXPECT_EQ(order(), 'd');
    press_space(3);  // runs until 10:10
    EXPECT_TRUE(parking[2].is_occupied);
    EXPECT_EQ(frame(), drawn([] { parking_space_occupied(3); show_fin_date(3); }));
}

TEST_F(Dialogue, LanguageIsChosenOnce) {
    start(kEnglishX);
    choose(1);
    coin(100);
    press(0, 0);
    run(200);  // welcome redraws, no way back to the language screen
    EXPECT_EQ(current_language, &english);
    EXPECT_EQ(frame(), drawn(kWelcomeScreen));
    press(kSpanishX, kLanguageY);  // now a press on the welcome screen: the grid
    EXPECT_EQ(current_language, &english);
    EXPECT_EQ(frame(), drawn(kGrid));
}

TEST_F(Dialogue, FreeDayChargesNothingUntilADayThatIsNotFree) {
    week[2].is_free = TRUE;  // Tuesday
    run();
    EXPECT_EQ(frame(), drawn(kFreeScreen));
    press(kSpanishX, kLanguageY);
    EXPECT_EQ(tsPressedMsg.flag, FALSE) << "the press is taken";
    EXPECT_EQ(current_language, &spanish);
    EXPECT_EQ(frame(), drawn(kFreeScreen)) << "and ignored";
    coin(100);
    EXPECT_EQ(order(), 'd') << "no coin is kept";
    coin(50);
    EXPECT_EQ(order(), 'd');

    rtc_time.wday = 4;  // Wednesday is not free: the language has not been chosen yet
    run();
    EXPECT_EQ(frame(), drawn(kLanguageScreen));
    press(kEnglishX, kLanguageY);
    EXPECT_EQ(frame(), drawn(kWelcomeScreen));

    week[3].is_free = TRUE;  // a later free day
    run();
    EXPECT_EQ(frame(), drawn(kFreeScreen));
    coin(20);
    EXPECT_EQ(order(), 'd');
    week[3].is_free = FALSE;
    run();
    EXPECT_EQ(frame(), drawn(kWelcomeScreen)) << "the language is kept";
    EXPECT_EQ(current_language, &english);
    choose(1);
    coin(100);
    press(0, 0);
    EXPECT_EQ(order(), 'A');
}

TEST_F(Dialogue, PaymentInProgressWhenAFreeDayBeginsIsFinished) {
    at(23, 58);
    start();
    choose(1);
    coin(50);
    week[3] = {};  // a free Wednesday, as the operator dialogue leaves it: no times
    week[3].is_free = TRUE;
    rtc_time.wday = 4;
    rtc_time.mday = 6;
    at(0, 0);
    run();
    EXPECT_EQ(frame(), drawn([] { payment_screen(1, 50); show_fin_date(1); }));
    press(0, 0);
    EXPECT_EQ(printTicketFlag, TRUE);
    EXPECT_EQ(order(), 'd') << "accepted on a free day: the whole credit comes back";
    EXPECT_EQ(change, 50);
    run();
    EXPECT_EQ(frame(), drawn(kFreeScreen));
}

TEST_F(Dialogue, ZeroPriceReturnsTheCoins) {
    rate_x_min = 0;
    start();
    choose(1);
    coin(10);
    EXPECT_EQ(order(), 'd');
    EXPECT_EQ(frame(), drawn([] { excedeed_balance(); }));
}

}  // namespace
