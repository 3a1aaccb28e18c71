// The floor of the meter's idle, profiled for a minute under the cycle model:
//   - kernel_floor (tests/images/kernel_floor): the kernel, six tasks at the meter's periods
//     whose bodies return at once, the 100 Hz tick through the monitor's vectors and the
//     handler table, the meter's main loop of sleep and dispatch. What it costs is what the
//     meter costs idle before any of its tasks does anything: more than the idle budget of
//     0.1 % awake (64,000 cycles a second at 64 MHz), so no task code can bring the meter
//     under it;
//   - tick_floor (tests/images/tick_floor): the same tick into a handler that only
//     acknowledges it, a core that only idles: what the board costs any firmware with a
//     100 Hz tick, before counting, marking or running anything.
#include <gtest/gtest.h>
#include <unistd.h>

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

// A minute of the image's state under the cycle model, read back.
Report profile(const std::string& elf, const std::string& state, const std::string& name) {
    // A directory per test process: ctest runs the tests side by side, each making its runs.
    fs::path dir = fs::path(testing::TempDir()) / ("floor_test." + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string out;
    int st = run_command(std::string(PROFILE_BENCH) + " --quiet --minutes 1 --timing arm7 --out " + dir.string() + " " +
                             elf + " " + state,
                         &out);
    EXPECT_EQ(st, 0) << out;
    Report r;
    std::string err;
    EXPECT_TRUE(sim::prof::from_json(read_file((dir / (name + ".json")).string()), &r, &err)) << err;
    std::error_code ec;
    fs::remove_all(dir, ec);
    return r;
}

const Report& floor_profile() {
    static const Report report = profile(FLOOR_ELF, FLOOR_STATE, "kernel_floor");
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

// The board's share alone: 445 cycles of the monitor's and 42 of the handler's (two registers
// saved, the acknowledgement, restored, the return) a tick, 23 a wake-up of the idle loop
// (CLKCON read, the IDLE bit, the store, the branch back): 51,000 cycles a second, 0.080 %,
// which leaves 13,000 a second under the budget for all the kernel counts, marks and
// dispatches and all the tasks do.
TEST(TickFloor, TheBoardsShareOfAnIdleWithATick) {
    const Report r = profile(TICK_FLOOR_ELF, TICK_FLOOR_STATE, "tick_floor");
    const auto* tick = r.source("IRQ TIMER0");
    ASSERT_NE(tick, nullptr);
    EXPECT_EQ(tick->runs, 6000u);
    EXPECT_EQ(tick->min.cycles, 445u + 42u);
    EXPECT_EQ(tick->max.cycles, 445u + 42u);
    EXPECT_EQ(r.total.cycles / 60, 51000u);
    EXPECT_LT(r.awake_fraction, 0.001);
}

}  // namespace
