// The timers: the stop-and-calibrate sequence, the timer-0 set-ups, the timer-3 delays,
// stopwatch and time-out, and the calibrated software delays.
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <vector>

#include "recording_bus.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

namespace {

// Never called here; only its address matters, to show that it was installed in the timer 0 slot.
void tick_handler() {}

// A recording bus whose TCNTO3 answers from a script; a wait that reads past the script
// throws instead of spinning for ever.
class TimerBus : public RecordingBus {
public:
    // With no argument the script is empty, so a single read of TCNTO3 throws. Tests of calls that
    // must not wait rely on this.
    explicit TimerBus(std::vector<uint32_t> tcnto3 = {}) : script(tcnto3.begin(), tcnto3.end()) {}
    uint32 read(uint32 addr, unsigned size) override {
        if (addr == TCNTO3.address) {
            // The base class still sees the read, so it is handled like any other access; its
            // value is dropped in favour of the script's.
            RecordingBus::read(addr, size);
            if (script.empty()) throw std::runtime_error("TCNTO3 read past the script");
            uint32_t v = script.front();
            script.pop_front();
            return v;
        }
        return RecordingBus::read(addr, size);
    }
    // Values not yet read. Tests that check it is empty at the end prove that the code read the
    // counter exactly as often as scripted.
    std::deque<uint32_t> script;
};

TEST(TimersInit, StopsAndClearsEveryTimerThenCalibratesTheDelayLoop) {
    // The stopwatch's count is running at once, and reads 1000 counts (100 ms) gone at the stop.
    TimerBus bus({0xFFFF, 0xFFFF - 1000});
    // The start takes the first scripted value as its sign that the timer is loaded, and the stop
    // takes the second: 0xFFFF - (0xFFFF - 1000) = 1000 counts elapsed.
    timers_init();
    std::vector<RegWrite> expected = {
        {TCFG0.address, 0},  {TCFG1.address, 0},  {TCNTB0.address, 0}, {TCMPB0.address, 0},
        {TCNTB1.address, 0}, {TCMPB1.address, 0}, {TCNTB2.address, 0}, {TCMPB2.address, 0},
        {TCNTB3.address, 0}, {TCMPB3.address, 0}, {TCNTB4.address, 0}, {TCMPB4.address, 0},
        {TCNTB5.address, 0}, {TCON.address, 0x02222202}, {TCON.address, 0x00000000},
        // The stopwatch: prescaler 1 = 199, MUX3 = 1/32, count 0xFFFF, update, start.
        {TCFG0.address, 0xC700}, {TCFG1.address, 0x4000}, {TCNTB3.address, 0xFFFF},
        {TCON.address, 0x20000}, {TCON.address, 0x10000},
        // ... and its stop.
        {TCON.address, 0x00000},
    };
    EXPECT_EQ(bus.writes(), expected) << describe(bus.writes());
    // The calibration times one fixed run of a million passes; the bus adds up passes, so the
    // count is zeroed before each delay measured below.
    EXPECT_EQ(bus.delay_passes, 1000000u);

    // 1 000 000 passes in 100 ms: 10 000 passes per millisecond, 10 000 000 per second.
    bus.delay_passes = 0;
    sw_delay_ms(3);
    EXPECT_EQ(bus.delay_passes, 30000u);
    bus.delay_passes = 0;
    sw_delay_s(1);
    EXPECT_EQ(bus.delay_passes, 10000000u);
}

// Needs a state with no calibration in effect: the passes per millisecond are then unknown and the
// delays return without looping. At the rate calibrated above, 500 ms would show 5 000 000 passes.
TEST(SoftwareDelay, ReturnsAtOnceBeforeCalibrationAndForZero) {
    RecordingBus bus;
    sw_delay_ms(500);
    sw_delay_s(5);
    EXPECT_EQ(bus.delay_passes, 0u);
}

// Equal readings at start and stop make the elapsed time 0, the divisor of the calibration. Only a
// delay above zero is required afterwards, not a particular length.
TEST(SoftwareDelay, AStopwatchThatReadsZeroDoesNotDivideByZero) {
    TimerBus bus({0xFFFF, 0xFFFF});  // no time seen to pass during the calibration
    timers_init();
    bus.delay_passes = 0;
    sw_delay_ms(1);
    EXPECT_GT(bus.delay_passes, 0u);
}

// A rate in ticks per second and the settings expected for it. The input clock is 64 MHz, and the
// count is 64 000 000 / ((prescaler + 1) * divider * tps), rounded down, where mux 4 divides by
// 32, mux 2 by 8 and mux 0 by 2.
struct TickCase {
    uint16 tps;
    uint32 prescaler;
    uint32 mux;
    uint32 count;
};
class OpenTick : public ::testing::TestWithParam<TickCase> {};
TEST_P(OpenTick, InstallsUnmasksAndProgramsTimer0ForTheRate) {
    const TickCase& c = GetParam();
    RecordingBus bus;
    // Other bits of every register read-modify-written are set, to see them kept.
    bus.set(INTMSK.address, 0xFFFFFFFF);
    // Timer 0 owns the low byte of TCFG0 and the low four bits of TCFG1 and TCON. The rest belongs
    // to other timers, and a plain write would disturb them.
    bus.set(TCFG0.address, 0x00ABCD5A);
    bus.set(TCFG1.address, 0x00123457);
    bus.set(TCON.address, 0xFFF0FFF5);
    timer0_open_tick(tick_handler, c.tps);
    std::vector<RegWrite> expected = {
        {I_ISPC.address, BIT_TIMER0},
        {INTMSK.address, 0xFFFFFFFF & ~(BIT_GLOBAL | BIT_TIMER0)},
        {TCFG0.address, 0x00ABCD00 | c.prescaler},
        {TCFG1.address, 0x00123450 | c.mux},
        {TCNTB0.address, c.count},
        {TCON.address, 0xFFF0FFFA},
        {TCON.address, 0xFFF0FFF9},
    };
    // The order matters. The pending flag is cleared before the unmask, so an old request cannot
    // fire at once, and the manual update (0xA) loads the count before the start (0x9) sets the
    // timer running. Both values keep auto-reload on, for a periodic tick.
    EXPECT_EQ(bus.writes(), expected) << describe(bus.writes());
    EXPECT_EQ(static_cast<pisr_t>(pISR_TIMER0), &tick_handler);
}
// The rows sit on both sides of each change of range, at 10, 100 and 1000 ticks. For 11 ticks: 64
// 000 000 / (20 * 8) = 400 000 counts per second, and 400 000 / 11 = 36363. At 1 tick that range
// would need 400 000, too much for the 16-bit count.
constexpr TickCase kTicks[] = {
    {1, 49, 4, 40000},  {10, 49, 4, 4000},   {11, 19, 2, 36363},  {100, 19, 2, 4000},
    {101, 7, 0, 39603}, {1000, 7, 0, 4000},  {1001, 0, 0, 31968}, {65535, 0, 0, 488},
};
INSTANTIATE_TEST_SUITE_P(Timers, OpenTick, ::testing::ValuesIn(kTicks));

// A rate of 0 has no count and would divide by zero, so the settings are skipped; TCON still gets
// its update and start writes.
TEST(OpenTick, ZeroTicksLeavesPrescalerDividerAndCountAsTheyWere) {
    RecordingBus bus;
    bus.set(INTMSK.address, 0xFFFFFFFF);
    timer0_open_tick(tick_handler, 0);
    EXPECT_TRUE(bus.writes_to(TCFG0.address).empty());
    EXPECT_TRUE(bus.writes_to(TCFG1.address).empty());
    EXPECT_TRUE(bus.writes_to(TCNTB0.address).empty());
    EXPECT_EQ(bus.writes_to(TCON.address).size(), 2u);
}

struct MsCase {
    uint16 ms;
    uint8 mode;
    uint32 count;
    // Interval mode carries the auto-reload bit in both writes (0xA, 0x9); one-shot leaves it out
    // (0x2, 0x1), so the count runs down once.
    uint32 update, start;  // the timer-0 field of TCON, written twice
};
class OpenMs : public ::testing::TestWithParam<MsCase> {};
// Prescaler 0xC7 divides by 200 and mux 4 by 32, so 64 MHz becomes 10 kHz and 250 ms needs 2500
// counts.
TEST_P(OpenMs, LoadsTenCountsPerMillisecondAtTenKilohertz) {
    const MsCase& c = GetParam();
    RecordingBus bus;
    bus.set(INTMSK.address, 0xFFFFFFFF);
    bus.set(TCFG0.address, 0xFF00);
    bus.set(TCFG1.address, 0xF0);
    timer0_open_ms(tick_handler, c.ms, c.mode);
    std::vector<RegWrite> expected = {
        {I_ISPC.address, BIT_TIMER0},
        {INTMSK.address, 0xFFFFFFFF & ~(BIT_GLOBAL | BIT_TIMER0)},
        {TCFG0.address, 0xFFC7},
        {TCFG1.address, 0xF4},
        {TCNTB0.address, c.count},
        {TCON.address, c.update},
        {TCON.address, c.start},
    };
    EXPECT_EQ(bus.writes(), expected) << describe(bus.writes());
    EXPECT_EQ(static_cast<pisr_t>(pISR_TIMER0), &tick_handler);
}
// The limit comes from the 16-bit count: 6553 ms gives 65530, while 6554 ms would need 65540,
// above 65535.
constexpr MsCase kMs[] = {
    {250, TIMER_INTERVAL, 2500, 0xA, 0x9},
    {250, TIMER_ONE_SHOT, 2500, 0x2, 0x1},
    {6553, TIMER_INTERVAL, 65530, 0xA, 0x9},
    {6554, TIMER_ONE_SHOT, 65530, 0x2, 0x1},  // clamped to 6553 ms
    {65535, TIMER_INTERVAL, 65530, 0xA, 0x9},
    {100, 5, 1000, 0x2, 0x1},  // an unknown mode runs once and stays inside timer 0's field
};
INSTANTIATE_TEST_SUITE_P(Timers, OpenMs, ::testing::ValuesIn(kMs));

TEST(Timer0Close, StopsMasksAndRestoresTheDefault) {
    RecordingBus bus;
    bus.set(INTMSK.address, 0);  // global bit and everything else unmasked
    // Timer 0's field is 0xB, running with auto-reload, and timer 3's is 9. Closing may change
    // only the first, so 0x0009 has to survive in the upper half.
    bus.set(TCON.address, 0x0009000B);
    pISR_TIMER0 = tick_handler;
    timer0_close();
    // With a zero count and auto-reload off, the update and start leave nothing to run down. The
    // mask write then sets only timer 0's bit, leaving the other sources unmasked.
    EXPECT_EQ(bus.writes(), (std::vector<RegWrite>{{TCNTB0.address, 0},
                                                   {TCMPB0.address, 0},
                                                   {TCON.address, 0x00090002},
                                                   {TCON.address, 0x00090001},
                                                   {INTMSK.address, BIT_TIMER0}}))
        << describe(bus.writes());
    EXPECT_EQ(static_cast<pisr_t>(pISR_TIMER0), &isr_TIMER0_dummy);
}

// The empty script makes a read of the counter throw, and the empty log shows that the timer was
// not programmed either.
TEST(Timer3Delay, ZeroReturnsAtOnce) {
    TimerBus bus;
    timer3_delay_ms(0);
    timer3_delay_s(0);
    EXPECT_TRUE(bus.log.empty());
}

struct DelayCase {
    void (*delay)(uint16);
    uint32 prescaler, mux, count;
};
class Timer3DelayP : public ::testing::TestWithParam<DelayCase> {};
TEST_P(Timer3DelayP, ReprogramsTimer3EveryIterationAndWaitsForTheCountToRunOut) {
    const DelayCase& c = GetParam();
    // Per iteration: not loaded yet, loaded and counting, run out.
    TimerBus bus({0, 7, 0, 0, 7, 0});
    // Timer 3 uses bits 8 to 15 of TCFG0 and bits 12 to 15 of TCFG1, so AB and the leading F are
    // replaced while 12 and 0FF stay.
    bus.set(TCFG0.address, 0xAB12);
    bus.set(TCFG1.address, 0xF0FF);
    bus.set(TCON.address, 0x0F);
    c.delay(2);
    std::vector<RegWrite> once = {
        {TCFG0.address, 0x0012 | (c.prescaler << 8)},
        {TCFG1.address, 0x00FF | (c.mux << 12)},
        {TCNTB3.address, c.count},
        {TCON.address, 0x2000F},
        {TCON.address, 0x1000F},
    };
    std::vector<RegWrite> expected = once;
    // A delay of 2 is two full runs of one unit, not one run with a doubled count, so the same
    // five writes must appear twice.
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(bus.writes(), expected) << describe(bus.writes());
    EXPECT_TRUE(bus.script.empty());
}
// One unit per row. Dividing 64 MHz by 1 * 2 gives 32 000 counts in a millisecond; dividing by 64
// * 32 gives 31 250 in a second.
const DelayCase kDelays[] = {
    {timer3_delay_ms, 0, 0, 32000},
    {timer3_delay_s, 63, 4, 31250},
};
INSTANTIATE_TEST_SUITE_P(Timers, Timer3DelayP, ::testing::ValuesIn(kDelays));

TEST(Stopwatch, CountsTenthsOfAMillisecondFromTheStart) {
    // The start reads 0, waits on, and goes ahead at 0xFFFF; the stop reads 123 counts lower,
    // which is 12.3 ms.
    TimerBus bus({0, 0xFFFF, 0xFFFF - 123});
    bus.set(TCON.address, 0x000F000F);
    timer3_start();
    EXPECT_EQ(timer3_stop(), 123);
    EXPECT_EQ(bus.writes_to(TCON.address).back(), (RegWrite{TCON.address, 0x0000000F}));
    EXPECT_TRUE(bus.script.empty());
}

// The counter stops at 0, so 0xFFFF - 0 = 65535, about 6.55 s, is the longest time that can be
// told; a longer one reads the same.
TEST(Stopwatch, ReadsTheMaximumOnceTheCountHasRunOut) {
    TimerBus bus({0xFFFF, 0});
    timer3_start();
    EXPECT_EQ(timer3_stop(), 65535);
}

TEST(Timeout, LoadsTheCountAndExpiresWhenItReachesZero) {
    // The start uses up 0 and 5000 while it waits for the load, then the two polls read 4000,
    // still running, and 0, expired.
    TimerBus bus({0, 5000, 4000, 0});
    timer3_start_timeout(5000);
    EXPECT_EQ(bus.writes_to(TCNTB3.address), (std::vector<RegWrite>{{TCNTB3.address, 5000}}));
    EXPECT_EQ(timer3_timeout(), 0);
    EXPECT_EQ(timer3_timeout(), 1);
}

// A count loaded as 0 never turns non-zero, so the start must skip its usual wait or it would spin
// for ever.
TEST(Timeout, ZeroHasExpiredAtOnce) {
    TimerBus bus({0});  // one read: the time-out poll; a wait for a running count would throw
    timer3_start_timeout(0);
    EXPECT_EQ(bus.writes_to(TCNTB3.address), (std::vector<RegWrite>{{TCNTB3.address, 0}}));
    EXPECT_EQ(timer3_timeout(), 1);
}

}  // namespace
