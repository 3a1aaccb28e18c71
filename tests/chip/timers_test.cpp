// The PWM timers as the firmware uses them: the kernel tick and the one-shot/interval
// set-ups on timer 0, the 10 kHz stopwatch and the delays on timer 3, TCON fields
// programmed read-modify-write per timer.
#include <gtest/gtest.h>

#include "chip/timers.h"
#include "irq_recorder.h"

namespace sim {
namespace {

constexpr uint32_t TCFG0 = Timers::TCFG0, TCFG1 = Timers::TCFG1, TCON = Timers::TCON;
constexpr uint32_t TCNTB0 = Timers::tcntb(0), TCNTO0 = Timers::tcnto(0), TCNTB3 = Timers::tcntb(3),
                   TCNTO3 = Timers::tcnto(3), TCNTB5 = Timers::TCNTB5, TCNTO5 = Timers::TCNTO5;
constexpr unsigned kTimer0Bit = irq::TIMER0, kTimer3Bit = irq::TIMER3, kTimer5Bit = irq::TIMER5;

// The clock source is a settable 64 MHz and time moves only with the queue, so the expected
// interrupt times are exact. The timers are declared last because they are built from references
// to the other three.
struct TimersTest : ::testing::Test {
    EventQueue q;
    test::IrqRecorder irq{q};
    FixedMclk mclk{64'000'000};
    Timers t{q, irq, mclk};

    uint32_t rd(uint32_t off) { return t.read(off, 4); }
    void wr(uint32_t off, uint32_t v) { t.write(off, v, 4); }
    // The timer-0 field of TCON, written read-modify-write like the driver does.
    void tcon_field(unsigned shift, uint32_t field) { wr(TCON, (rd(TCON) & ~(0xFu << shift)) | (field << shift)); }
    // In a timer's TCON field 1 is start, 2 is manual update and 8 is auto-reload. The first TCON
    // write copies the buffer into the counter; the second drops manual update, which would hold
    // the count, and starts it. The buffer must be written before both.
    void open_timer0(uint32_t prescaler, uint32_t mux, uint32_t count, bool reload) {
        wr(TCFG0, (rd(TCFG0) & ~0xFFu) | prescaler);
        wr(TCFG1, (rd(TCFG1) & ~0xFu) | mux);
        wr(TCNTB0, count);
        tcon_field(0, (reload ? 8u : 0u) | 2u);
        tcon_field(0, (reload ? 8u : 0u) | 1u);
    }
    // The stopwatch: prescaler 1 = 199, MUX3 = 1/32 (10 kHz), one-shot from `count`.
    void start_timer3(uint32_t count) {
        // Prescaler 1 sits in bits 8 to 15 of TCFG0 and timer 3's divider in bits 12 to 15 of
        // TCFG1. Masking just those keeps timer 0's settings, which may be running.
        wr(TCFG0, (rd(TCFG0) & ~0xFF00u) | (199u << 8));
        wr(TCFG1, (rd(TCFG1) & ~0xF000u) | (4u << 12));
        wr(TCNTB3, count);
        tcon_field(16, 2);
        tcon_field(16, 1);
    }
};

struct PeriodCase {
    const char* what;
    uint32_t prescaler, mux, count;
    ns_t period;
};
// The count rate is 64 MHz / (prescaler + 1) / 2^(mux + 1). Prescaler 19 with mux 2 gives 64 MHz /
// 20 / 8 = 400 kHz, so 4000 counts take 10 ms. The counts written as quotients are cut to whole
// numbers: 400000 / 11 = 36363, which takes 90.9075 ms and not 1/11 s.
constexpr PeriodCase kPeriods[] = {
    {"tick 100/s: 400 kHz, 4000", 19, 2, 4000, 10 * NS_PER_MS},
    {"tick 10/s: 40 kHz, 4000", 49, 4, 4000, 100 * NS_PER_MS},
    {"tick 11/s: 400 kHz, 36363", 19, 2, 400000 / 11, 90907500},
    {"tick 1000/s: 4 MHz, 4000", 7, 0, 4000, 1 * NS_PER_MS},
    {"tick 1001/s: 32 MHz, 31968", 0, 0, 32000000 / 1001, 999000},
    {"250 ms interval: 10 kHz, 2500", 199, 4, 2500, 250 * NS_PER_MS},
    {"1/4 and 1/16 dividers", 0, 1, 16000, 1 * NS_PER_MS},
    {"1/16 divider", 3, 3, 1000, 1 * NS_PER_MS},
};

struct Timer0Period : TimersTest, ::testing::WithParamInterface<PeriodCase> {};

TEST_P(Timer0Period, AutoReloadInterruptsEveryPeriod) {
    const PeriodCase& c = GetParam();
    open_timer0(c.prescaler, c.mux, c.count, true);
    // Stops 1 ns before the fourth interrupt and then goes on, so splitting the run must not shift
    // or lose it.
    q.run_until(4 * c.period - 1);
    q.run_until(4 * c.period + c.period / 2);
    EXPECT_EQ(irq.times(kTimer0Bit), (std::vector<ns_t>{c.period, 2 * c.period, 3 * c.period, 4 * c.period}));
    // Half-way through the fifth period the count is half the buffer.
    EXPECT_NEAR(static_cast<double>(rd(TCNTO0)), c.count / 2.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Setups, Timer0Period, ::testing::ValuesIn(kPeriods));

TEST_F(TimersTest, OneShotInterruptsOnceAndRestsAtZero) {
    open_timer0(199, 4, 2500, false);
    q.run_until(10 * NS_PER_S);
    // 2500 counts at 10 kHz are 250 ms, and the rest of the ten seconds adds no second interrupt.
    EXPECT_EQ(irq.times(kTimer0Bit), std::vector<ns_t>{250 * NS_PER_MS});
    EXPECT_EQ(rd(TCNTO0), 0u);
    // An unrelated TCON write with timer 0's start bit still set does not restart it.
    tcon_field(16, 2);
    q.run_until(20 * NS_PER_S);
    EXPECT_EQ(irq.count(kTimer0Bit), 1u);
}

TEST_F(TimersTest, StopwatchCountsDownAt10kHzAndStopsAtZero) {
    // Counts must be timed from the start of the timer, not from multiples of 100 us since time
    // zero.
    q.run_until(123456);  // not at a round time
    ns_t t0 = q.now();
    start_timer3(0xFFFF);
    EXPECT_EQ(rd(TCNTO3), 0xFFFFu);
    q.run_until(t0 + 1 * NS_PER_MS);
    EXPECT_EQ(0xFFFFu - rd(TCNTO3), 10u);
    // The extra 50 us is half a count at 10 kHz, so the elapsed count stays at 15000.
    q.run_until(t0 + 1500 * NS_PER_MS + 50 * NS_PER_US);
    EXPECT_EQ(0xFFFFu - rd(TCNTO3), 15000u);
    q.run_until(t0 + 10 * NS_PER_S);
    EXPECT_EQ(rd(TCNTO3), 0u);  // the stopwatch reads 65535 beyond 6.5535 s
    // 65535 counts of 100 us are 6.5535 s, measured from the start.
    EXPECT_EQ(irq.times(kTimer3Bit), std::vector<ns_t>{t0 + 6553500 * NS_PER_US});
}

TEST_F(TimersTest, DelayOfOneMillisecondAt32MHz) {
    // The prescaler and divider are left at their reset value 0, so the rate is 64 MHz / 1 / 2 =
    // 32 MHz and 32000 counts last 1 ms.
    wr(TCNTB3, 32000);
    tcon_field(16, 2);
    tcon_field(16, 1);
    EXPECT_NE(rd(TCNTO3), 0u);
    q.run_until(NS_PER_MS - 1);
    EXPECT_NE(rd(TCNTO3), 0u);
    q.run_until(NS_PER_MS);
    EXPECT_EQ(rd(TCNTO3), 0u);
}

TEST_F(TimersTest, ManualUpdateHoldsTheBufferUntilStart) {
    wr(TCFG0, 199u << 8);
    wr(TCFG1, 4u << 12);
    wr(TCNTB3, 5000);
    EXPECT_EQ(rd(TCNTO3), 0u);  // the buffer alone does not reach the counter
    tcon_field(16, 2);
    EXPECT_EQ(rd(TCNTO3), 5000u);
    q.run_until(100 * NS_PER_MS);
    EXPECT_EQ(rd(TCNTO3), 5000u);  // held while the manual-update bit is set
    tcon_field(16, 1);
    q.run_until(200 * NS_PER_MS);
    // Started at 100 ms, the counter has run for 100 ms at 10 kHz, which takes 1000 off 5000.
    EXPECT_EQ(rd(TCNTO3), 4000u);
    // Clearing the start bit freezes the count.
    tcon_field(16, 0);
    q.run_until(300 * NS_PER_MS);
    EXPECT_EQ(rd(TCNTO3), 4000u);
    EXPECT_EQ(irq.count(kTimer3Bit), 0u);
}

TEST_F(TimersTest, ReprogrammingTimer3LeavesTheTickAlone) {
    open_timer0(19, 2, 4000, true);  // 100 Hz
    q.run_until(5 * NS_PER_MS);
    // Everything timer 3 does, with TCFG0/TCFG1/TCON written read-modify-write.
    start_timer3(0xFFFF);
    q.run_until(13 * NS_PER_MS);
    tcon_field(16, 0);
    wr(TCFG0, (rd(TCFG0) & ~0xFF00u) | (63u << 8));
    wr(TCFG1, (rd(TCFG1) & ~0xF000u));
    tcon_field(16, 2);
    tcon_field(16, 1);
    q.run_until(35 * NS_PER_MS);
    // Timer 3 was set up at 5 ms and again at 13 ms, yet timer 0 stays on its 10 ms grid.
    EXPECT_EQ(irq.times(kTimer0Bit), (std::vector<ns_t>{10 * NS_PER_MS, 20 * NS_PER_MS, 30 * NS_PER_MS}));
    // 9 is auto-reload with start, as open_timer0() left it.
    EXPECT_EQ(rd(TCON) & 0xFu, 0x9u);
    EXPECT_EQ(rd(TCFG0) & 0xFFu, 19u);
    EXPECT_EQ(rd(TCFG1) & 0xFu, 2u);
}

TEST_F(TimersTest, InitSequenceStopsEveryTimer) {
    open_timer0(19, 2, 4000, true);
    start_timer3(0xFFFF);
    q.run_until(5 * NS_PER_MS);
    // Zeroes the configuration and the buffers. It skips TCON, which has its own writes below, and
    // the read-only count registers.
    for (uint32_t off = TCFG0; off <= TCNTB5; off += 4)
        if (off != TCON && off != TCNTO0 && off != TCNTO3 && off % 12 != 8) wr(off, 0);
    // Sets manual-update bits with the start bits clear, so the zero buffers are loaded into the
    // counters. Without this step the counters would keep what they held when stopped.
    wr(TCON, 0x02222202);
    wr(TCON, rd(TCON) & 0xF0000000u);
    EXPECT_EQ(rd(TCON), 0u);
    q.run_until(10 * NS_PER_S);
    // At 5 ms neither timer had reached its first interrupt, so the log must still be empty.
    EXPECT_TRUE(irq.log.empty());
    EXPECT_EQ(rd(TCNTO0), 0u);
    EXPECT_EQ(rd(TCNTO3), 0u);
}

TEST_F(TimersTest, CloseWithZeroCountRequestsNothing) {
    open_timer0(19, 2, 4000, true);
    q.run_until(15 * NS_PER_MS);
    wr(TCNTB0, 0);
    tcon_field(0, 2);
    tcon_field(0, 1);
    q.run_until(NS_PER_S);
    // The one interrupt is the regular one at 10 ms. Starting from a count of 0 must not add
    // another.
    EXPECT_EQ(irq.count(kTimer0Bit), 1u);
    EXPECT_EQ(rd(TCNTO0), 0u);
}

TEST_F(TimersTest, NewBufferValueTakesEffectAtTheNextReload) {
    open_timer0(19, 2, 4000, true);  // 10 ms
    q.run_until(5 * NS_PER_MS);
    // The period under way still ends at 10 ms. The reload then picks up 2000 counts, which take 5
    // ms at 400 kHz.
    wr(TCNTB0, 2000);  // 5 ms from the next period on
    q.run_until(21 * NS_PER_MS);
    EXPECT_EQ(irq.times(kTimer0Bit), (std::vector<ns_t>{10 * NS_PER_MS, 15 * NS_PER_MS, 20 * NS_PER_MS}));
}

TEST_F(TimersTest, Timer5AutoReloadIsBit26) {
    wr(TCFG0, 199u << 16);
    wr(TCFG1, 4u << 20);
    wr(TCNTB5, 10);  // 1 ms at 10 kHz
    // Timer 5's field starts at bit 24, with start at 24 and manual update at 25, but its
    // auto-reload is bit 26, where timer 0's lies three bits above start.
    wr(TCON, (1u << 26) | (1u << 25));
    wr(TCON, (1u << 26) | (1u << 24));
    q.run_until(3 * NS_PER_MS);
    EXPECT_EQ(irq.times(kTimer5Bit), (std::vector<ns_t>{NS_PER_MS, 2 * NS_PER_MS, 3 * NS_PER_MS}));
    // The reload happens at the same instant as the third interrupt, so the counter already shows
    // the full buffer.
    EXPECT_EQ(rd(TCNTO5), 10u);
}

TEST_F(TimersTest, MclkChangeKeepsTheCountAndChangesTheRate) {
    open_timer0(19, 2, 4000, true);  // 10 ms at 64 MHz
    q.run_until(5 * NS_PER_MS);
    mclk.set(32'000'000);
    // Tells the timers that the rate has changed. The 2000 counts used up at the old rate must
    // stay used up.
    t.clock_changed();
    EXPECT_EQ(rd(TCNTO0), 2000u);
    q.run_until(40 * NS_PER_MS);
    // The remaining 2000 counts take 10 ms at 200 kHz, then a period is 20 ms.
    EXPECT_EQ(irq.times(kTimer0Bit), (std::vector<ns_t>{15 * NS_PER_MS, 35 * NS_PER_MS}));
}

TEST_F(TimersTest, ExternalClockHoldsTheCount) {
    wr(TCFG1, 5);  // TCLK
    wr(TCNTB0, 100);
    tcon_field(0, 2);
    tcon_field(0, 1);
    q.run_until(NS_PER_S);
    // Manual update still loads the buffer, but no clock arrives on this input, so the count
    // neither moves nor interrupts.
    EXPECT_EQ(rd(TCNTO0), 100u);
    EXPECT_EQ(irq.count(kTimer0Bit), 0u);
}

TEST_F(TimersTest, BuffersAre16BitsAndCountReadsAreReadOnly) {
    wr(TCNTB0, 0x12345);
    // 0x12345 needs 17 bits; the register keeps the low 16.
    EXPECT_EQ(rd(TCNTB0), 0x2345u);
    wr(TCNTO0, 77);
    EXPECT_EQ(rd(TCNTO0), 0u);
}

TEST_F(TimersTest, ResetStopsAndClears) {
    open_timer0(19, 2, 4000, true);
    q.run_until(5 * NS_PER_MS);
    t.reset();
    // Runs well past the 10 ms at which the interrupt of the stopped timer was due.
    q.run_until(NS_PER_S);
    EXPECT_TRUE(irq.log.empty());
    EXPECT_EQ(rd(TCON), 0u);
    EXPECT_EQ(rd(TCFG0), 0u);
}

}  // namespace
}  // namespace sim
