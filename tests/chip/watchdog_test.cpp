// The watchdog: enabled at reset, so firmware that never stops it is reset after the
// time-out; WTCON = 0 (the start-up's first write) stops it for good.
#include <gtest/gtest.h>

#include "chip/watchdog.h"
#include "irq_recorder.h"

namespace sim {
namespace {

constexpr uint32_t WTCON = Watchdog::WTCON, WTDAT = Watchdog::WTDAT, WTCNT = Watchdog::WTCNT;
constexpr unsigned kWdtBit = irq::WDT;

struct WatchdogTest : ::testing::Test {
    EventQueue q;
    test::IrqRecorder irq{q};
    FixedMclk mclk{64'000'000};
    Watchdog w{q, irq, mclk};
    std::vector<ns_t> resets;

    WatchdogTest() {
        w.on_reset = [this] {
            resets.push_back(q.now());
            w.reset();  // as the board does
        };
    }
    uint32_t rd(uint32_t off) { return w.read(off, 4); }
    void wr(uint32_t off, uint32_t v) { w.write(off, v, 4); }
};

// 32768 counts at 64 MHz / 129 / 16.
constexpr ns_t kResetTimeout = 1056768000;

TEST_F(WatchdogTest, ResetValues) {
    EXPECT_EQ(rd(WTCON), 0x8021u);
    EXPECT_EQ(rd(WTDAT), 0x8000u);
    EXPECT_EQ(rd(WTCNT), 0x8000u);
}

TEST_F(WatchdogTest, LeftEnabledItResetsTheBoardAtItsTimeout) {
    q.run_until(kResetTimeout - 1);
    EXPECT_TRUE(resets.empty());
    EXPECT_EQ(rd(WTCNT), 1u);
    q.run_until(kResetTimeout);
    EXPECT_EQ(resets, std::vector<ns_t>{kResetTimeout});
    // Reset again, it starts over.
    EXPECT_EQ(rd(WTCON), 0x8021u);
    q.run_until(2 * kResetTimeout);
    EXPECT_EQ(resets, (std::vector<ns_t>{kResetTimeout, 2 * kResetTimeout}));
    EXPECT_EQ(irq.count(kWdtBit), 0u);  // the interrupt is not enabled at reset
}

TEST_F(WatchdogTest, WritingZeroToWtconStopsIt) {
    q.run_until(NS_PER_MS);
    wr(WTCON, 0);
    uint32_t held = rd(WTCNT);
    q.run_until(100 * NS_PER_S);
    EXPECT_TRUE(resets.empty());
    EXPECT_TRUE(irq.log.empty());
    EXPECT_EQ(rd(WTCNT), held);
}

TEST_F(WatchdogTest, ServicedBeforeTheTimeoutItNeverBites) {
    for (int i = 1; i <= 10; ++i) {
        q.run_until(i * 500 * NS_PER_MS);
        wr(WTCNT, 0x8000);
    }
    EXPECT_TRUE(resets.empty());
}

TEST_F(WatchdogTest, InterruptModeReloadsFromWtdat) {
    // Prescaler 63, 1/16: 62 500 counts a second; 625 counts = 10 ms, no reset.
    wr(WTCON, 0);
    wr(WTDAT, 625);
    wr(WTCNT, 625);
    wr(WTCON, (63u << 8) | (1u << 5) | (1u << 2));
    q.run_until(35 * NS_PER_MS);
    EXPECT_EQ(irq.times(kWdtBit), (std::vector<ns_t>{10 * NS_PER_MS, 20 * NS_PER_MS, 30 * NS_PER_MS}));
    EXPECT_TRUE(resets.empty());
    EXPECT_NEAR(static_cast<double>(rd(WTCNT)), 625 / 2.0, 1.0);
}

TEST_F(WatchdogTest, ZeroCountForcesAResetAtTheNextCount) {
    q.run_until(NS_PER_MS);
    wr(WTCON, 0);
    wr(WTCNT, 0);
    wr(WTCON, (1u << 5) | 1u);  // prescaler 0, 1/16: a count is 250 ns at 64 MHz
    q.run_until(NS_PER_MS + 249);
    EXPECT_TRUE(resets.empty());
    q.run_until(NS_PER_MS + 250);
    EXPECT_EQ(resets, std::vector<ns_t>{NS_PER_MS + 250});
}

TEST_F(WatchdogTest, DivisionSelectsTheRate) {
    wr(WTCON, 0);
    for (uint32_t sel = 0; sel < 4; ++sel) {
        wr(WTCON, (sel << 3));
        EXPECT_EQ(w.rate_hz(), 64'000'000u / (16u << sel)) << sel;
    }
}

}  // namespace
}  // namespace sim
