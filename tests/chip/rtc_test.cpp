// The real-time clock model: the read/write enable, the calendar's carries in virtual time,
// and the tick's period and countdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "chip/rtc.h"

namespace sim {
namespace {

// Keeps the requested bits in order of arrival, so a test can check both which interrupt came and
// how often.
struct Irqs : IrqSink {
    std::vector<unsigned> bits;
    void request(unsigned bit) override { bits.push_back(bit); }
};

using Bcd = std::array<uint8_t, Rtc::kFields>;  // sec, min, hour, day, date, mon, year

// The clock runs on the event queue, so time moves only when a test runs the queue. The queue and
// the sink are declared before the clock because it is built from references to both.
struct RtcModel : ::testing::Test {
    EventQueue eq;
    Irqs irq;
    Rtc rtc{eq, irq};

    void enable() { rtc.write(Rtc::RTCCON, 1, 4); }
    // Writes the seven fields from BCDSEC upwards, 4 bytes apart, and leaves the enable set, so a
    // get() after it works. No virtual time passes, so the clock cannot count between two of the
    // writes.
    void set(const Bcd& b) {
        enable();
        for (int f = 0; f < Rtc::kFields; f++) rtc.write(Rtc::BCDSEC + 4 * f, b[f], 4);
    }
    // Needs the enable set: with it clear each field would read 0 and log a guest error.
    Bcd get() {
        Bcd b{};
        for (int f = 0; f < Rtc::kFields; f++) b[f] = static_cast<uint8_t>(rtc.read(Rtc::BCDSEC + 4 * f, 4));
        return b;
    }
    // Relative to the present time, and events due exactly at the end still run. The pairs of
    // run_for(p - 1) and run_for(1) below depend on that.
    void run_for(ns_t t) { eq.run_until(eq.now() + t); }
};

TEST_F(RtcModel, ResetsToAValidDateWithTheEnableAndTheTickOff) {
    EXPECT_EQ(rtc.read(Rtc::RTCCON, 4), 0u);
    EXPECT_EQ(rtc.read(Rtc::TICNT, 4), 0u);
    enable();
    // The fourth value is the day of the month and the fifth the day of the week, where 7 is
    // Saturday and 1 is Sunday.
    EXPECT_EQ(get(), (Bcd{0x00, 0x00, 0x00, 0x01, 0x07, 0x01, 0x00}));
}

TEST_F(RtcModel, ClockRegistersNeedTheReadWriteEnable) {
    set({0x30, 0x15, 0x10, 0x05, 0x03, 0x06, 0x24});
    rtc.write(Rtc::ALMMIN, 0x45, 4);
    rtc.write(Rtc::RTCCON, 0, 4);

    uint64_t errors = log_count(LogCat::GuestError);
    rtc.write(Rtc::BCDSEC, 0x11, 4);
    rtc.write(Rtc::ALMMIN, 0x22, 4);
    EXPECT_EQ(rtc.read(Rtc::BCDMIN, 4), 0u) << "a read with the enable clear gives 0";
    EXPECT_EQ(rtc.read(Rtc::ALMMIN, 4), 0u);
    // Two writes and two reads were gated, which makes four.
    EXPECT_EQ(log_count(LogCat::GuestError), errors + 4) << "each gated access is a guest error";

    enable();
    EXPECT_EQ(rtc.read(Rtc::BCDSEC, 4), 0x30u) << "the write with the enable clear was ignored";
    EXPECT_EQ(rtc.read(Rtc::ALMMIN, 4), 0x45u);
}

TEST_F(RtcModel, ControlAlarmEnableRoundResetAndTickAreAlwaysReachable) {
    uint64_t errors = log_count(LogCat::GuestError);
    rtc.write(Rtc::RTCALM, 0x01, 4);
    rtc.write(Rtc::RTCRST, 0x02, 4);
    rtc.write(Rtc::TICNT, 0x05, 4);
    EXPECT_EQ(rtc.read(Rtc::RTCALM, 4), 0x01u);
    EXPECT_EQ(rtc.read(Rtc::RTCRST, 4), 0x02u);
    EXPECT_EQ(rtc.read(Rtc::TICNT, 4), 0x05u);
    EXPECT_EQ(log_count(LogCat::GuestError), errors);
}

TEST_F(RtcModel, WritesKeepTheRegistersImplementedBits) {
    set({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    // All ones show which bits each field keeps: seven for seconds and minutes, six for hours and
    // the day of the month, three for the weekday, five for the month and eight for the year.
    EXPECT_EQ(get(), (Bcd{0x7F, 0x7F, 0x3F, 0x3F, 0x07, 0x1F, 0xFF}));
}

TEST_F(RtcModel, CountsOnceASecondOfVirtualTime) {
    set({0x00, 0x00, 0x12, 0x15, 0x02, 0x03, 0x24});
    // One millisecond short of the second nothing may have counted. The next millisecond completes
    // it, and 58 seconds more bring the BCD value to 0x59, from where the last step carries into
    // the minute.
    run_for(999 * NS_PER_MS);
    EXPECT_EQ(get()[Rtc::Sec], 0x00);
    run_for(1 * NS_PER_MS);
    EXPECT_EQ(get()[Rtc::Sec], 0x01);
    run_for(58 * NS_PER_S);
    EXPECT_EQ(get()[Rtc::Sec], 0x59);
    run_for(NS_PER_S);
    EXPECT_EQ(get(), (Bcd{0x00, 0x01, 0x12, 0x15, 0x02, 0x03, 0x24}));
}

struct CarryCase {
    const char* what;
    Bcd from;
    Bcd to;  // one second later
};
// RtcModel is a plain fixture, so the parameter comes from WithParamInterface and not from
// TestWithParam.
class Carries : public RtcModel, public ::testing::WithParamInterface<CarryCase> {};
TEST_P(Carries, OneSecondLater) {
    set(GetParam().from);
    run_for(NS_PER_S);
    EXPECT_EQ(get(), GetParam().to) << GetParam().what;
}
// Values are BCD, so 0x59 is followed by 0x00 with a carry. The weekday wraps from 7 to 1 apart
// from the month, and February has 29 days in years 24 and 00 but 28 in 23. A code such as 0x1A
// goes to 0x00 and still carries into the minute.
const CarryCase kCarries[] = {
    {"minute", {0x59, 0x08, 0x10, 0x15, 0x02, 0x03, 0x24}, {0x00, 0x09, 0x10, 0x15, 0x02, 0x03, 0x24}},
    {"hour", {0x59, 0x59, 0x09, 0x15, 0x02, 0x03, 0x24}, {0x00, 0x00, 0x10, 0x15, 0x02, 0x03, 0x24}},
    {"midnight", {0x59, 0x59, 0x23, 0x15, 0x02, 0x03, 0x24}, {0x00, 0x00, 0x00, 0x16, 0x03, 0x03, 0x24}},
    {"Saturday to Sunday", {0x59, 0x59, 0x23, 0x16, 0x07, 0x03, 0x24}, {0x00, 0x00, 0x00, 0x17, 0x01, 0x03, 0x24}},
    {"31-day month", {0x59, 0x59, 0x23, 0x31, 0x04, 0x01, 0x24}, {0x00, 0x00, 0x00, 0x01, 0x05, 0x02, 0x24}},
    {"30-day month", {0x59, 0x59, 0x23, 0x30, 0x04, 0x04, 0x24}, {0x00, 0x00, 0x00, 0x01, 0x05, 0x05, 0x24}},
    {"day 30 of a 31-day month", {0x59, 0x59, 0x23, 0x30, 0x04, 0x05, 0x24}, {0x00, 0x00, 0x00, 0x31, 0x05, 0x05, 0x24}},
    {"February, common year", {0x59, 0x59, 0x23, 0x28, 0x04, 0x02, 0x23}, {0x00, 0x00, 0x00, 0x01, 0x05, 0x03, 0x23}},
    {"February 28, leap year", {0x59, 0x59, 0x23, 0x28, 0x04, 0x02, 0x24}, {0x00, 0x00, 0x00, 0x29, 0x05, 0x02, 0x24}},
    {"leap day", {0x59, 0x59, 0x23, 0x29, 0x04, 0x02, 0x24}, {0x00, 0x00, 0x00, 0x01, 0x05, 0x03, 0x24}},
    {"leap day of year 00", {0x59, 0x59, 0x23, 0x28, 0x02, 0x02, 0x00}, {0x00, 0x00, 0x00, 0x29, 0x03, 0x02, 0x00}},
    {"new year", {0x59, 0x59, 0x23, 0x31, 0x03, 0x12, 0x13}, {0x00, 0x00, 0x00, 0x01, 0x04, 0x01, 0x14}},
    {"century", {0x59, 0x59, 0x23, 0x31, 0x06, 0x12, 0x99}, {0x00, 0x00, 0x00, 0x01, 0x07, 0x01, 0x00}},
    // Codes the clock does not count in roll over at their next count, carrying.
    {"seconds 75", {0x75, 0x10, 0x10, 0x15, 0x02, 0x03, 0x24}, {0x00, 0x11, 0x10, 0x15, 0x02, 0x03, 0x24}},
    {"non-decimal seconds", {0x1A, 0x10, 0x10, 0x15, 0x02, 0x03, 0x24}, {0x00, 0x11, 0x10, 0x15, 0x02, 0x03, 0x24}},
    {"hour 25", {0x59, 0x59, 0x25, 0x15, 0x02, 0x03, 0x24}, {0x00, 0x00, 0x00, 0x16, 0x03, 0x03, 0x24}},
};
INSTANTIATE_TEST_SUITE_P(Rtc, Carries, ::testing::ValuesIn(kCarries));

TEST_F(RtcModel, WritingTheTimeKeepsTheOneSecondGrid) {
    run_for(300 * NS_PER_MS);
    set({0x10, 0x00, 0x00, 0x01, 0x01, 0x01, 0x24});
    // The write came 300 ms into a second, so the next count is due 700 ms later. Had the write
    // started a new second, this would still read 0x10.
    run_for(700 * NS_PER_MS);
    EXPECT_EQ(get()[Rtc::Sec], 0x11);
}

struct TickCase {
    uint8_t ticnt;
    ns_t period;
};
class TickPeriod : public RtcModel, public ::testing::WithParamInterface<TickCase> {};
// Bit 7 of TICNT enables the tick and the low seven bits are n, giving a period of (n + 1)/128 s:
// n = 63 gives 64/128 s, or 500 ms. The test stops 1 ns short of the first period, steps onto it,
// then runs nine more for ten ticks in all.
TEST_P(TickPeriod, RequestsTheTickEveryNPlusOne128thsOfASecond) {
    rtc.write(Rtc::TICNT, GetParam().ticnt, 4);
    ns_t p = GetParam().period;
    run_for(p - 1);
    EXPECT_TRUE(irq.bits.empty());
    run_for(1);
    EXPECT_EQ(irq.bits, (std::vector<unsigned>{irq::TICK}));
    run_for(9 * p);
    EXPECT_EQ(irq.bits.size(), 10u);
}
constexpr TickCase kTickPeriods[] = {
    {0x80, 7'812'500},     // 1/128 s
    {0x80 | 63, 500'000'000},
    {0xFF, 1'000'000'000},  // one a second
};
INSTANTIATE_TEST_SUITE_P(Rtc, TickPeriod, ::testing::ValuesIn(kTickPeriods));

// The alarm: the fields enabled in RTCALM against the time, at each count of a second.
struct AlarmCase {
    const char* what;
    // Bit 6 turns the alarm on as a whole; below it bit 0 selects the seconds, bit 1 the minutes
    // and bit 5 the year.
    uint32_t rtcalm;
    Bcd alarm;  // sec, min, hour, day, (date unused), mon, year
    int seconds;             // how many seconds are counted
    std::vector<int> fires;  // the seconds (from 23:59:57 on 31/12/99) at which irq::RTC is requested
};
// Counting starts at 23:59:57, so second 3 is midnight and the start of year 00. Seconds equal to
// 00 therefore match at 3 and 63, 59:59 matches at 2, and 00:00:01 on the new date at 4. With no
// field selected nothing can differ, so each second matches.
const AlarmCase kAlarms[] = {
    {"off: nothing", 0x3F, {0x00, 0x00, 0x00, 0x01, 0, 0x01, 0x00}, 10, {}},
    {"seconds only: every minute at :00", 0x41, {0x00, 0, 0, 0, 0, 0, 0}, 70, {3, 63}},
    {"seconds and minutes", 0x43, {0x59, 0x59, 0, 0, 0, 0, 0}, 70, {2}},
    {"the whole date: 01/01/00 00:00:01", 0x7F, {0x01, 0x00, 0x00, 0x01, 0, 0x01, 0x00}, 70, {4}},
    {"the year alone: every second of 00", 0x60, {0, 0, 0, 0, 0, 0, 0x00}, 5, {3, 4, 5}},
    {"no field enabled: every second", 0x40, {0, 0, 0, 0, 0, 0, 0}, 3, {1, 2, 3}},
};
void PrintTo(const AlarmCase& c, std::ostream* os) { *os << c.what; }
class Alarm : public RtcModel, public ::testing::WithParamInterface<AlarmCase> {};
TEST_P(Alarm, RequestsWhenTheEnabledFieldsMatch) {
    const AlarmCase& c = GetParam();
    set(Bcd{0x57, 0x59, 0x23, 0x31, 0x06, 0x12, 0x99});
    // The 0 stands for the weekday, which has no alarm register, and the loop below skips it.
    const uint32_t alm_regs[] = {Rtc::ALMSEC, Rtc::ALMMIN, Rtc::ALMHOUR, Rtc::ALMDAY, 0, Rtc::ALMMON, Rtc::ALMYEAR};
    for (int f = 0; f < Rtc::kFields; f++)
        if (alm_regs[f]) rtc.write(alm_regs[f], c.alarm[f], 4);
    rtc.write(Rtc::RTCALM, c.rtcalm, 4);
    std::vector<int> fired;
    for (int s = 1; s <= c.seconds; s++) {
        // Cleared before each count, so a request found afterwards belongs to second s.
        irq.bits.clear();
        // next_second() is an absolute time, so it goes straight to run_until(), and each pass
        // counts exactly one second.
        eq.run_until(rtc.next_second());
        if (std::count(irq.bits.begin(), irq.bits.end(), irq::RTC)) fired.push_back(s);
    }
    EXPECT_EQ(fired, c.fires) << c.what;
}
INSTANTIATE_TEST_SUITE_P(Cases, Alarm, ::testing::ValuesIn(kAlarms));

TEST_F(RtcModel, NoTickWithoutTheEnableBit) {
    // 0x7F is the longest count with bit 7, the enable, left clear.
    rtc.write(Rtc::TICNT, 0x7F, 4);
    run_for(5 * NS_PER_S);
    EXPECT_TRUE(irq.bits.empty());
}

// A write of TICNT while the tick runs, under each value of the ticnt variant: the first
// tick after a rewrite of the same count, 600 ms into a one-second countdown, and the ticks
// of five seconds of rewrites every 100 ms.
struct TicntWriteCase {
    const char* variant;
    bool restart;
    // Measured from the first write of TICNT, since the test subtracts the 600 ms already run.
    // Keeping the countdown gives 1 s; restarting it gives 600 ms + 1 s = 1600 ms.
    ns_t first_tick;        // after the rewrite at 600 ms
    size_t ticks_rewritten;  // in 5 s of rewrites every 100 ms
};
class TicntWrite : public RtcModel, public ::testing::WithParamInterface<TicntWriteCase> {};
TEST_P(TicntWrite, RewriteKeepsOrRestartsTheCountdown) {
    rtc.set_ticnt_restart(GetParam().restart);
    rtc.reset();  // the variant is the chip's: it outlives a reset
    rtc.write(Rtc::TICNT, 0xFF, 4);
    run_for(600 * NS_PER_MS);
    rtc.write(Rtc::TICNT, 0xFF, 4);
    run_for(GetParam().first_tick - 600 * NS_PER_MS - 1);
    EXPECT_TRUE(irq.bits.empty());
    run_for(1);
    EXPECT_EQ(irq.bits.size(), 1u);

    irq.bits.clear();
    // Fifty rewrites 100 ms apart cover five seconds, starting right on a tick. A kept countdown
    // ticks five times, the last at the very end of the loop; a restarted one never gets past 100
    // ms of its second.
    for (int i = 0; i < 50; i++) {
        rtc.write(Rtc::TICNT, 0xFF, 4);
        run_for(100 * NS_PER_MS);
    }
    EXPECT_EQ(irq.bits.size(), GetParam().ticks_rewritten);
}
constexpr TicntWriteCase kTicntWrites[] = {
    {"keep", false, NS_PER_S, 5},
    {"restart", true, 1600 * NS_PER_MS, 0},
};
INSTANTIATE_TEST_SUITE_P(Rtc, TicntWrite, ::testing::ValuesIn(kTicntWrites),
                         [](const auto& info) { return std::string(info.param.variant); });

TEST_F(RtcModel, ANewCountTakesEffectAtTheNextTick) {
    rtc.write(Rtc::TICNT, 0x80, 4);  // 1/128 s, as the start-up leaves it
    // The extra 1000 ns puts the rewrite just after the third tick, inside the fourth countdown.
    run_for(3 * 7'812'500 + 1000);
    EXPECT_EQ(irq.bits.size(), 3u);
    rtc.write(Rtc::TICNT, 0xFF, 4);  // one a second from the next reload
    // The countdown already running ends at its old length, so the fourth tick still comes after
    // 1/128 s.
    run_for(7'812'500);
    EXPECT_EQ(irq.bits.size(), 4u);
    // The clock stands 1000 ns past the fourth tick. This run ends 1000 ns before the new
    // one-second period is over, and the next 2000 ns cross it.
    run_for(NS_PER_S - 2000);
    EXPECT_EQ(irq.bits.size(), 4u);
    run_for(2000);
    EXPECT_EQ(irq.bits.size(), 5u);
}

TEST_F(RtcModel, ClearingTheEnableStopsTheTickAndSettingItStartsAFreshCountdown) {
    rtc.write(Rtc::TICNT, 0xFF, 4);
    run_for(1500 * NS_PER_MS);
    EXPECT_EQ(irq.bits.size(), 1u);
    // Stopped 500 ms into the second countdown. The restart below must take a full second and not
    // the 500 ms that were left.
    rtc.write(Rtc::TICNT, 0x7F, 4);
    run_for(3 * NS_PER_S);
    EXPECT_EQ(irq.bits.size(), 1u);
    rtc.write(Rtc::TICNT, 0xFF, 4);
    run_for(NS_PER_S - 1);
    EXPECT_EQ(irq.bits.size(), 1u);
    run_for(1);
    EXPECT_EQ(irq.bits.size(), 2u);
}

TEST_F(RtcModel, ResetStopsTheTickAndRestoresTheRegisters) {
    set({0x30, 0x15, 0x10, 0x05, 0x03, 0x06, 0x24});
    rtc.write(Rtc::TICNT, 0x80, 4);
    rtc.reset();
    // Long enough for 64 ticks of 1/128 s had the reset left the tick running.
    run_for(NS_PER_S / 2);
    EXPECT_TRUE(irq.bits.empty());
    enable();
    EXPECT_EQ(get(), (Bcd{0x00, 0x00, 0x00, 0x01, 0x07, 0x01, 0x00}));
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// The time until the clock reads 00:00:00, as the front panel's "advance to midnight" runs
// it: running exactly that long brings the clock to midnight, never a second short or past.
TEST_F(RtcModel, UntilMidnightIsTheTimeTheClockTakesToReadMidnight) {
    run_for(300 * NS_PER_MS);  // off the second grid
    const Bcd cases[] = {
        {0x58, 0x59, 0x23, 0x15, 0x02, 0x03, 0x24},  // two seconds before
        {0x00, 0x00, 0x10, 0x15, 0x02, 0x03, 0x24},  // 10:00
        {0x00, 0x00, 0x00, 0x15, 0x02, 0x03, 0x24},  // midnight itself: the next one
    };
    for (const Bcd& b : cases) {
        set(b);
        // The first case starts 300 ms into a second, so 23:59:58 needs 700 ms + 1 s = 1.7 s. That
        // run ends on the second grid, and the other two cases take whole seconds: 14 hours and 24
        // hours.
        ns_t t = rtc.until_midnight();
        run_for(t - 1);
        // The OR of the three fields is 0 only at 00:00:00.
        EXPECT_NE(get()[Rtc::Hour] | get()[Rtc::Min] | get()[Rtc::Sec], 0) << "midnight came before";
        run_for(1);
        EXPECT_EQ(get()[Rtc::Hour], 0);
        EXPECT_EQ(get()[Rtc::Min], 0);
        EXPECT_EQ(get()[Rtc::Sec], 0);
        // Starting at midnight, the time and the day together show that a whole day went by and
        // not zero time.
        EXPECT_EQ(get()[Rtc::Day], 0x16) << "the day after";
    }
    set({0x00, 0x61, 0x10, 0x15, 0x02, 0x03, 0x24});  // no time of day
    // The minute code 0x61 is no valid time, so the answer is a flat 24 hours.
    EXPECT_EQ(rtc.until_midnight(), 24 * 3600 * NS_PER_S);
}

}  // namespace
}  // namespace sim
