// The floor of the meter's idle: the kernel_floor image (tests/images/kernel_floor: the
// kernel, six tasks at the meter's periods whose bodies return at once, the 100 Hz tick
// through the monitor's vectors and the handler table, the meter's main loop of sleep and
// dispatch) profiled for a minute under the cycle model. What it costs is what the meter
// costs idle before any of its tasks does anything: more than the idle budget of 0.1 %
// awake (64,000 cycles a second at 64 MHz), so no task code can bring the meter under it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "prof/report.h"
#include "shell.h"

namespace {

namespace fs = std::filesystem;
using sim::prof::Report;

// The floor as measured (cycles of the handler's own on a tick that marks no task; all
// cycles a second).
constexpr uint64_t kQuietTick = 80;
constexpr uint64_t kCyclesASecond = 74860;

const Report& floor_profile() {
    static const Report report = [] {
        // A directory of the test's own: ctest runs each test as a process of its own, side
        // by side, and two runs writing one profile file read each other's half-written file.
        fs::path dir = fs::path(testing::TempDir()) /
                       (std::string("floor_test_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        std::string out;
        int st = run_command(std::string(PROFILE_BENCH) + " --quiet --minutes 1 --timing arm7 --out " + dir.string() +
                                 " " + FLOOR_ELF + " " + FLOOR_STATE,
                             &out);
        EXPECT_EQ(st, 0) << out;
        Report r;
        std::string err;
        EXPECT_TRUE(sim::prof::from_json(read_file((dir / "kernel_floor.json").string()), &r, &err)) << err;
        return r;
    }();
    return report;
}

// Every activation of the six tasks is run, none dropped: 20 runs a second at 5 ticks, 10 at
// 10, each run the body's one return.
TEST(KernelFloor, TheSixTasksRunAtTheirPeriods) {
    const Report& r = floor_profile();
    ASSERT_EQ(r.virtual_ns, 60'000'000'000u);
    ASSERT_EQ(r.tasks.size(), 6u);
    for (int i = 0; i < 6; i++) {
        std::string name = "floor_task" + std::to_string(i);
        const auto* t = r.task(name);
        ASSERT_NE(t, nullptr) << name;
        uint64_t runs = i < 2 ? 1200 : 600;
        EXPECT_EQ(t->period_ticks, i < 2 ? 5u : 10u) << name;
        EXPECT_EQ(t->runs, runs) << name;
        EXPECT_EQ(t->activations, runs) << name;
        EXPECT_EQ(t->dropped, 0u) << name;
        EXPECT_EQ(t->cycles.max, 9u) << name;  // bx lr: 2S + 1N from SDRAM
    }
}

// Where the floor's cycles go, as measured: the board's share (the monitor's vectored
// dispatch from its 16-bit ROM at the memory controller's reset timing: 445 cycles an
// interrupt with the exception entry), then the kernel's tick, the dispatcher's walks and the
// main loop. A kernel change that moves them moves these figures (and the idle budget's
// comment in bench/budgets.txt).
TEST(KernelFloor, CostsMoreThanTheIdleBudgetAllows) {
    const Report& r = floor_profile();
    const auto* tick = r.source("IRQ TIMER0");
    ASSERT_NE(tick, nullptr);
    EXPECT_EQ(tick->runs, 6000u);
    const auto* monitor = r.function("[monitor]");
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->exclusive.cycles, 445u * tick->runs);
    EXPECT_EQ(tick->min.cycles, 445u + kQuietTick);  // a tick that marks no task
    EXPECT_EQ(r.total.cycles / 60, kCyclesASecond);
    EXPECT_GT(r.awake_fraction, 0.001);
}

}  // namespace
