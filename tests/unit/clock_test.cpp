// The clock task: the date line on every run, the time once a tick has come, the tick armed
// once (and again when it was changed), and the tick handler.
#include <gtest/gtest.h>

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

TEST(ClockTick, RaisesFlagAndAcknowledgesOnlyTheTick) {
    RecordingBus bus;
    flag = FALSE;
    isr_tick();
    EXPECT_EQ(flag, TRUE);
    EXPECT_EQ(bus.writes(), (std::vector<RegWrite>{{I_ISPC.address, BIT_TICK}}));
}

}  // namespace
