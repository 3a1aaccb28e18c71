// The customer screens: each screen in each language against a committed PNG, and the
// positions of the fields that depend on the data (timetable rows, the grid, prices,
// credits, the end of stay).
#include <gtest/gtest.h>

#include <string>

#include "lcd.h"
#include "lcd_check.h"
#include "proyecto.h"

namespace {

std::string golden(const std::string& name) { return std::string(TEST_SOURCE_DIR) + "/unit/golden/" + name + ".png"; }

void set_day(int d, bool free, int oh, int om, int ch, int cm) {
    week_day_t& w = week[d - 1];
    w = {};
    w.is_free = free;
    w.open_time.hour = uint8(oh);
    w.open_time.min = uint8(om);
    w.close_time.hour = uint8(ch);
    w.close_time.min = uint8(cm);
}

// A meter configured as an operator might: Sunday and Tuesday free, five spaces in
// service with space 2 taken until 01:10 tomorrow, 5 cents a minute, today Tuesday 5 March 2007.
struct Screens : ::testing::Test {
    void SetUp() override {
        set_day(1, true, 0, 0, 0, 0);
        set_day(2, false, 8, 5, 20, 30);
        set_day(3, true, 0, 0, 0, 0);
        set_day(4, false, 9, 0, 14, 0);
        set_day(5, false, 8, 5, 20, 30);
        set_day(6, false, 10, 30, 19, 45);
        set_day(7, false, 9, 0, 13, 0);
        n_places = 5;
        for (auto& p : parking) p = {};
        parking[1].is_occupied = TRUE;
        parking[1].end_time.hour = 25;
        parking[1].end_time.min = 10;
        parking[2].end_time.hour = 14;
        parking[2].end_time.min = 7;
        rate_x_min = 5;
        min_time = 10;
        max_time = 120;
        rtc_time = {};
        rtc_time.wday = 3;
        rtc_time.mday = 5;
        rtc_time.mon = 3;
        rtc_time.year = 7;
        current_language = &spanish;
        lcd_clear();
    }
    void TearDown() override { current_language = &spanish; }
};

struct LanguageCase {
    const strings_t* table;
    const char* suffix;
};
constexpr LanguageCase kLanguages[] = {{&spanish, "es"}, {&english, "en"}};

// One golden per screen and language. A screen that does not clear is drawn on the white
// the dialogue leaves with lcd_clear.
TEST_F(Screens, EachScreenInEachLanguageMatchesItsGolden) {
    struct ScreenCase {
        const char* name;
        void (*draw)();
    };
    const ScreenCase screens[] = {
        {"welcome", [] { plotWelcomeScreen(); }},
        {"select_space", [] { select_parking_space(); }},
        {"payment", [] { payment_screen(3, 150); show_fin_date(3); }},
        {"occupied", [] { parking_space_occupied(2); show_fin_date(2); }},
        {"insufficient", [] { insufficient_balance(); }},
        {"exceeded", [] { excedeed_balance(); }},
    };
    for (const auto& lang : kLanguages)
        for (const auto& s : screens) {
            current_language = lang.table;
            s.draw();
            EXPECT_TRUE(matches_golden(golden(std::string(s.name) + "_" + lang.suffix))) << s.name << " " << lang.suffix;
            lcd_clear();
        }
}

TEST_F(Screens, ScreensBeforeTheLanguageIsChosenAreBilingual) {
    freeServiceScreen();
    EXPECT_TRUE(matches_golden(golden("free_service")));
    current_language = &english;  // not consulted
    lcd_clear();
    freeServiceScreen();
    EXPECT_TRUE(matches_golden(golden("free_service")));
    selectLanguageScreen();
    EXPECT_TRUE(matches_golden(golden("select_language")));
    EXPECT_TRUE(text_shows(60, 185, "Espa\xF1ol"));
}

TEST_F(Screens, OnlySomeScreensClearFirst) {
    struct Case {
        void (*draw)();
        bool clears;
    };
    const Case cases[] = {{freeServiceScreen, false},    {selectLanguageScreen, true},
                          {plotWelcomeScreen, true},     {select_parking_space, false},
                          {[] { payment_screen(1, 0); }, false}, {[] { parking_space_occupied(1); }, false},
                          {[] { show_fin_date(1); }, false},     {insufficient_balance, true},
                          {excedeed_balance, true}};
    for (const auto& k : cases) {
        lcd_clear();
        lcd_putpixel(300, 5, BLACK);  // in the clock's line, which no screen draws on
        k.draw();
        EXPECT_EQ(lcd_getpixel(300, 5), k.clears ? WHITE : BLACK);
    }
}

TEST_F(Screens, TimetableRows) {
    plotWelcomeScreen();
    // Tuesday is free: the abbreviation, ":" and the word, no times.
    EXPECT_TRUE(text_shows(24, 186, "mar"));
    EXPECT_TRUE(cell_shows(54, 186, ':'));
    EXPECT_TRUE(text_shows(64, 186, "gratis"));
    EXPECT_TRUE(text_shows(112, 186, "  ")) << "nothing after the word";
    // Monday 8:05 to 20:30, each digit in its own 8-pixel cell.
    EXPECT_TRUE(text_shows(24, 168, "lun"));
    EXPECT_TRUE(cell_shows(54, 168, ':'));
    EXPECT_TRUE(text_shows(64, 168, "08:05-20:30"));
    // Thursday to Saturday in the right column.
    EXPECT_TRUE(text_shows(164, 150, "jue"));
    EXPECT_TRUE(text_shows(204, 150, "08:05-20:30"));
    EXPECT_TRUE(text_shows(164, 186, "sab"));
    EXPECT_TRUE(text_shows(204, 186, "09:00-13:00"));
    EXPECT_TRUE(text_shows(24, 204, "mie"));
    // The title's cells interrupt the top of the frame.
    EXPECT_TRUE(text_shows(64, 132, "HORARIO DE FUNCIONAMIENTO"));
    EXPECT_EQ(lcd_getpixel(63, 138), BLACK);
    EXPECT_EQ(lcd_getpixel(66, 138), WHITE) << "a blank column of the H";
    EXPECT_EQ(lcd_getpixel(264, 138), BLACK);
}

// A field of 100 or more shows its last two digits; dig1 and dig2 end as the last field
// drawn leaves them (Saturday's closing minutes), whatever a free day after it.
TEST_F(Screens, TimetableFieldsKeepTheirLastTwoDigits) {
    set_day(5, false, 100, 159, 255, 7);
    set_day(6, false, 10, 30, 19, 48);
    set_day(7, true, 0, 0, 0, 0);
    dig1 = 9;
    dig2 = 9;
    plotWelcomeScreen();
    EXPECT_TRUE(text_shows(164, 150, "jue"));
    EXPECT_TRUE(text_shows(204, 150, "00:59-55:07"));
    EXPECT_TRUE(text_shows(204, 168, "10:30-19:48"));
    EXPECT_EQ(dig2, 4);
    EXPECT_EQ(dig1, 8);
}

TEST_F(Screens, GridShowsEveryBoxAndOnlyTheSpacesInService) {
    select_parking_space();
    EXPECT_TRUE(cell_x2_shows(32, 116, '1'));
    EXPECT_TRUE(cell_x2_shows(112, 116, 'X'));
    EXPECT_TRUE(cell_x2_shows(192, 116, '3'));
    EXPECT_TRUE(cell_x2_shows(272, 116, '4'));
    EXPECT_TRUE(cell_x2_shows(32, 176, '5'));
    for (int x : {112, 192, 272}) EXPECT_TRUE(cell_x2_shows(x, 176, ' ')) << x;
    for (int x : {0, 79, 159, 239, 319}) EXPECT_EQ(lcd_getpixel(x, 200), BLACK) << "edge at x " << x;
    for (int y : {99, 159, 219}) EXPECT_EQ(lcd_getpixel(300, y), BLACK) << "edge at y " << y;
}

TEST_F(Screens, PricePerMinuteKeepsItsCentsTwoWide) {
    rate_x_min = 5;
    payment_screen(1, 0);
    EXPECT_TRUE(cell_shows(200, 38, '0'));
    EXPECT_TRUE(cell_shows(210, 38, ','));
    EXPECT_TRUE(cell_shows(220, 38, '0'));
    EXPECT_TRUE(cell_shows(230, 38, '5'));
    EXPECT_TRUE(text_shows(240, 38, "euros"));
    lcd_clear();
    rate_x_min = 125;
    payment_screen(1, 0);
    EXPECT_TRUE(cell_shows(200, 38, '1'));
    EXPECT_TRUE(cell_shows(210, 38, ','));
    EXPECT_TRUE(text_shows(220, 38, "25"));
    EXPECT_TRUE(text_shows(250, 38, "euros"));
}

TEST_F(Screens, CreditRedrawnOverAnOlderOneLeavesItsDigits) {
    payment_screen(1, 150);
    EXPECT_TRUE(cell_shows(145, 130, '1'));
    EXPECT_TRUE(cell_shows(160, 130, ','));
    EXPECT_TRUE(text_shows(180, 130, "50"));
    EXPECT_TRUE(text_shows(195, 130, " euros"));
    payment_screen(1, 200);  // no clear between, as after a coin
    EXPECT_TRUE(cell_shows(145, 130, '2'));
    EXPECT_TRUE(text_shows(180, 130, "00")) << "the new 0 and the old second 0 of 50";
    lcd_clear();
    payment_screen(1, 200);
    EXPECT_TRUE(cell_shows(180, 130, '0'));
    EXPECT_TRUE(cell_shows(188, 130, ' ')) << "a single 0 on a cleared screen";
}

TEST_F(Screens, EndOfStayAfterMidnightShowsTodaysDate) {
    parking_space_occupied(2);
    show_fin_date(2);
    EXPECT_TRUE(text_shows(50, 145, "Fin:"));
    EXPECT_TRUE(text_shows(85, 145, "mar"));
    EXPECT_TRUE(cell_shows(110, 145, ','));
    const struct {
        int x;
        char ch;
    } cells[] = {{120, '0'}, {130, '5'}, {140, '/'}, {150, '0'}, {160, '3'}, {170, '/'}, {180, '0'},
                 {190, '7'}, {210, '0'}, {220, '1'}, {230, ':'}, {240, '1'}, {250, '0'}};
    for (const auto& c : cells) EXPECT_TRUE(cell_shows(c.x, 145, uint8(c.ch))) << "x " << c.x;
    EXPECT_EQ(dig2, 1) << "the last field drawn was the minute 10";
    EXPECT_EQ(dig1, 0);
}

TEST_F(Screens, TwoDigitFieldsShowOnlyTheLastTwoDigits) {
    rtc_time.year = 107;
    parking[2].end_time.hour = 23;
    show_fin_date(3);
    EXPECT_TRUE(cell_shows(180, 145, '0'));
    EXPECT_TRUE(cell_shows(190, 145, '7'));
    EXPECT_TRUE(cell_shows(210, 145, '2'));
    EXPECT_TRUE(cell_shows(220, 145, '3'));
}

}  // namespace

namespace {

// Numbers the dialogue never passes (no space 0 or 9, never more than eight in service)
// must not index past the table of spaces.
TEST_F(Screens, SpaceNumbersOutsideTheTableReadNothingPastIt) {
    const auto before = frame_of_lcd_buffer();
    show_fin_date(0);
    show_fin_date(MAXPLACES + 1);
    EXPECT_EQ(frame_of_lcd_buffer(), before);
    n_places = 200;
    lcd_draw_grid();
    EXPECT_TRUE(cell_x2_shows(272, 176, '8'));
}

}  // namespace
