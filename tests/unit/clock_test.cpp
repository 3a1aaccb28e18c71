// The clock task: the date line kept on every run, the time once a tick has come (each drawn
// only where it changed, to the same frame), the tick armed once (and again when it was
// changed), and the tick handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "lcd.h"
#include "proyecto.h"
#include "recording_bus.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

namespace {

struct Cell {
    uint16_t x;
    const char* text;
};

std::vector<uint8_t> frame() { return {lcd_buffer, lcd_buffer + LCD_BUFFER_SIZE}; }

// The top line as it should look: each text at its x, y = 1.
std::vector<uint8_t> top_line(std::initializer_list<Cell> cells) {
    std::vector<uint8_t> saved = frame();
    lcd_clear();
    for (const Cell& c : cells) lcd_puts(c.x, 1, BLACK, c.text);
    std::vector<uint8_t> out = frame();
    std::memcpy(lcd_buffer, saved.data(), saved.size());
    return out;
}

const std::initializer_list<Cell> kDate = {{65, "mar"}, {90, ","}, {100, "0"}, {110, "5"}, {120, "/"},
                                           {130, "0"},  {140, "3"}, {150, "/"}, {160, "2"}, {170, "4"}};

struct Clock : ::testing::Test {
    RecordingBus bus;
    void SetUp() override {
        // Tuesday 5 March of year 24, 09:05:07.
        bus.set(BCDYEAR.address, 0x24);
        bus.set(BCDMON.address, 0x03);
        bus.set(BCDDAY.address, 0x05);
        bus.set(BCDDATE.address, 0x03);
        bus.set(BCDHOUR.address, 0x09);
        bus.set(BCDMIN.address, 0x05);
        bus.set(BCDSEC.address, 0x07);
        current_language = &spanish;
        flag = FALSE;
        lcd_clear();
    }
};

TEST_F(Clock, DrawsTheDateOnEveryRunAndTheTimeOnlyAfterATick) {
    clockTask();
    EXPECT_EQ(rtc_time.wday, 3);
    EXPECT_EQ(rtc_time.mday, 5);
    EXPECT_EQ(rtc_time.hour, 9);
    EXPECT_EQ(rtc_time.sec, 7);
    EXPECT_EQ(frame(), top_line(kDate)) << "before the first tick only the date is shown";

    flag = TRUE;
    clockTask();
    std::vector<Cell> all(kDate);
    for (Cell c : {Cell{190, "0"}, {200, "9"}, {210, ":"}, {220, "0"}, {230, "5"}, {240, ":"}, {250, "0"}, {260, "7"}})
        all.push_back(c);
    std::vector<uint8_t> expected = frame();
    lcd_clear();
    for (const Cell& c : all) lcd_puts(c.x, 1, BLACK, c.text);
    EXPECT_EQ(expected, frame());
    EXPECT_EQ(flag, FALSE);
}

TEST_F(Clock, RedrawsTheDateAfterTheScreenIsCleared) {
    clockTask();
    lcd_clear();
    clockTask();
    EXPECT_EQ(frame(), top_line(kDate));
}

TEST_F(Clock, WeekdayFollowsTheChosenLanguage) {
    current_language = &english;
    clockTask();
    EXPECT_EQ(frame(), top_line({{65, "tue"}, {90, ","}, {100, "0"}, {110, "5"}, {120, "/"},
                                 {130, "0"},  {140, "3"}, {150, "/"}, {160, "2"}, {170, "4"}}));
}

TEST_F(Clock, ArmsTheOneSecondTickOnceAndAgainOnlyWhenItWasChanged) {
    bus.set(INTMSK.address, 0x07FFFFFFu);  // everything masked, as after start-up
    for (int i = 0; i < 3; i++) clockTask();
    // A chip may restart the countdown on every write: one write, or no tick would come.
    EXPECT_EQ(bus.writes_to(TICNT.address), (std::vector<RegWrite>{{TICNT.address, 0xFF}}));
    EXPECT_EQ(static_cast<pisr_t>(pISR_TICK), isr_tick);
    EXPECT_EQ(static_cast<uint32_t>(INTMSK) & (BIT_TICK | BIT_GLOBAL), 0u);

    struct Change {
        const char* what;
        void (*apply)(RecordingBus&);
    };
    const Change changes[] = {
        {"the count", [](RecordingBus& b) { b.set(TICNT.address, 0x80); }},
        {"the enable", [](RecordingBus& b) { b.set(TICNT.address, 0x7F); }},
        {"the tick's mask", [](RecordingBus& b) { b.set(INTMSK.address, BIT_TICK); }},
        {"the global mask", [](RecordingBus& b) { b.set(INTMSK.address, BIT_GLOBAL); }},
        {"the handler", [](RecordingBus&) { pISR_TICK = nullptr; }},
    };
    for (const Change& c : changes) {
        c.apply(bus);
        size_t before = bus.writes_to(TICNT.address).size();
        clockTask();
        clockTask();
        EXPECT_EQ(bus.writes_to(TICNT.address).size(), before + 1) << c.what;
        EXPECT_EQ(static_cast<uint32_t>(TICNT), 0xFFu) << c.what;
        EXPECT_EQ(static_cast<pisr_t>(pISR_TICK), isr_tick) << c.what;
        EXPECT_EQ(static_cast<uint32_t>(INTMSK) & (BIT_TICK | BIT_GLOBAL), 0u) << c.what;
    }
}

// The line as drawing everything would leave it: the date on every run, the whole time after
// a tick. The task draws only the cells that changed; the frame must come out the same.
void draw_everything(bool ticked) {
    const auto field = [](uint16_t x, unsigned v) {
        lcd_putint(x, 1, BLACK, (v / 10) % 10);
        lcd_putint(static_cast<uint16_t>(x + 10), 1, BLACK, v % 10);
    };
    lcd_puts(65, 1, BLACK, getwday(rtc_time.wday));
    lcd_puts(90, 1, BLACK, ",");
    field(100, rtc_time.mday);
    lcd_puts(120, 1, BLACK, "/");
    field(130, rtc_time.mon);
    lcd_puts(150, 1, BLACK, "/");
    field(160, rtc_time.year);
    if (!ticked) return;
    field(190, rtc_time.hour);
    lcd_puts(210, 1, BLACK, ":");
    field(220, rtc_time.min);
    lcd_puts(240, 1, BLACK, ":");
    field(250, rtc_time.sec);
}

struct ClockStep {
    const char* what;
    uint8_t wday, mday, mon, year, hour, min, sec;  // binary; set in BCD on the clock
    bool tick;                                      // flag raised before the run
    bool clear;                                     // lcd_clear before the run
    const strings_t* language;
};

constexpr uint8_t bcd(uint8_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// From Tuesday 29 February of year 24, 23:59:58: the second, minute, hour, day, month and year
// roll over; a clear blanks the time until the next tick (the date comes back at once, also
// on a new day and in another language); a language change; a run with no tick while the
// clock moved shows nothing new of the time.
const ClockStep kSteps[] = {
    {"first run", 3, 29, 2, 24, 23, 59, 58, false, false, &spanish},
    {"first tick", 3, 29, 2, 24, 23, 59, 58, true, false, &spanish},
    {"no change", 3, 29, 2, 24, 23, 59, 58, false, false, &spanish},
    {"a second", 3, 29, 2, 24, 23, 59, 59, true, false, &spanish},
    {"moved, no tick yet", 4, 1, 3, 24, 0, 0, 0, false, false, &spanish},
    {"midnight's tick", 4, 1, 3, 24, 0, 0, 0, true, false, &spanish},
    {"units of a second", 4, 1, 3, 24, 0, 0, 9, true, false, &spanish},
    {"tens of a second", 4, 1, 3, 24, 0, 0, 10, true, false, &spanish},
    {"a minute", 4, 1, 3, 24, 0, 1, 0, true, false, &spanish},
    {"an hour", 4, 1, 3, 24, 1, 0, 0, true, false, &spanish},
    {"language", 4, 1, 3, 24, 1, 0, 1, false, false, &english},
    {"cleared", 4, 1, 3, 24, 1, 0, 2, false, true, &english},
    {"cleared, no tick", 4, 1, 3, 24, 1, 0, 2, false, false, &english},
    {"tick after the clear", 4, 1, 3, 24, 1, 0, 3, true, false, &english},
    {"cleared with a tick", 4, 1, 3, 24, 1, 0, 4, true, true, &english},
    {"new year", 1, 1, 1, 25, 0, 0, 0, true, false, &english},
    {"cleared on the new day", 1, 1, 1, 25, 0, 0, 1, false, true, &english},
    {"year wraps", 2, 1, 1, 0, 0, 0, 0, true, false, &spanish},
    {"cleared in the other language", 2, 1, 1, 0, 0, 0, 1, true, true, &english},
    {"cleared back in Spanish", 2, 1, 1, 0, 0, 0, 2, true, true, &spanish},
    {"no weekday", 0, 1, 1, 0, 0, 0, 1, true, false, &spanish},
    {"weekday back", 2, 1, 1, 0, 0, 0, 2, true, false, &spanish},
};

TEST_F(Clock, DrawingOnlyWhatChangedLeavesTheFrameDrawingEverythingWould) {
    std::vector<uint8_t> reference = frame();
    for (const ClockStep& s : kSteps) {
        bus.set(BCDDATE.address, s.wday);
        bus.set(BCDDAY.address, bcd(s.mday));
        bus.set(BCDMON.address, bcd(s.mon));
        bus.set(BCDYEAR.address, bcd(s.year));
        bus.set(BCDHOUR.address, bcd(s.hour));
        bus.set(BCDMIN.address, bcd(s.min));
        bus.set(BCDSEC.address, bcd(s.sec));
        current_language = s.language;
        if (s.clear) {
            lcd_clear();
            std::fill(reference.begin(), reference.end(), 0);
        }
        flag = s.tick ? TRUE : FALSE;
        clockTask();

        std::vector<uint8_t> mine = frame();
        std::memcpy(lcd_buffer, reference.data(), reference.size());
        draw_everything(s.tick);
        reference = frame();
        std::memcpy(lcd_buffer, mine.data(), mine.size());
        ASSERT_EQ(mine, reference) << "after: " << s.what;
    }
}

TEST_F(Clock, ARunWithNothingNewDrawsNothing) {
    flag = TRUE;
    clockTask();
    // Spoil one pixel of the year's units and one of the seconds' units: a run that drew them
    // again would mend them.
    for (uint16_t x : {172, 262}) lcd_putpixel(x, 8, static_cast<uint8_t>(15 - lcd_getpixel(x, 8)));
    const std::vector<uint8_t> spoilt = frame();
    clockTask();
    flag = TRUE;
    clockTask();  // a tick with the same time
    EXPECT_EQ(frame(), spoilt);
}

TEST(ClockTick, RaisesFlagAndAcknowledgesOnlyTheTick) {
    RecordingBus bus;
    flag = FALSE;
    isr_tick();
    EXPECT_EQ(flag, TRUE);
    EXPECT_EQ(bus.writes(), (std::vector<RegWrite>{{I_ISPC.address, BIT_TICK}}));
}

}  // namespace
