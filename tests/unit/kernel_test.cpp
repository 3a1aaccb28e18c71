// The cooperative kernel: registration, the tick's marks and the dispatcher's walk.
#include <gtest/gtest.h>

#include <vector>

#include "kernelcoop.h"
#include "recording_bus.h"
#include "s3c44b0x.h"

namespace {

std::vector<int> runs;
template <int N>
void task() { runs.push_back(N); }

struct Kernel : ::testing::Test {
    RecordingBus bus;
    void SetUp() override {
        runs.clear();
        scheduler_init();
    }
    void ticks(int n) {
        for (int i = 0; i < n; i++) scheduler();
    }
};

TEST_F(Kernel, CreateTaskRunsTheBodyOnceAndReturnsItsSlot) {
    EXPECT_EQ(create_task(task<0>, 5), 0u);
    EXPECT_EQ(create_task(task<1>, 5), 1u);
    EXPECT_EQ(runs, (std::vector<int>{0, 1}));
}

TEST_F(Kernel, FullTableRegistersNothingAndReturnsMaxTasks) {
    for (int i = 0; i < MAX_TASKS; i++) create_task(task<0>, 1);
    runs.clear();
    EXPECT_EQ(create_task(task<9>, 1), static_cast<uint32>(MAX_TASKS));
    EXPECT_TRUE(runs.empty());
    ticks(1);
    dispacher();
    EXPECT_EQ(runs, std::vector<int>(MAX_TASKS, 0));
}

TEST_F(Kernel, TickAcknowledgesTimer0First) {
    create_task(task<0>, 5);
    bus.clear();
    scheduler();
    ASSERT_FALSE(bus.log.empty());
    EXPECT_EQ(bus.log.front(), (Access{Access::Write, I_ISPC.address, BIT_TIMER0, 4}));
}

TEST_F(Kernel, FiveAndTenTickPatternRunsInSlotOrder) {
    create_task(task<0>, 5);
    create_task(task<1>, 5);
    create_task(task<2>, 10);
    create_task(task<3>, 10);
    create_task(task<4>, 10);
    create_task(task<5>, 10);
    runs.clear();
    for (int t = 1; t <= 30; t++) {
        scheduler();
        dispacher();
        if (t % 10 == 0) {
            EXPECT_EQ(runs, (std::vector<int>{0, 1, 2, 3, 4, 5})) << "tick " << t;
        } else if (t % 5 == 0) {
            EXPECT_EQ(runs, (std::vector<int>{0, 1})) << "tick " << t;
        } else {
            EXPECT_TRUE(runs.empty()) << "tick " << t;
        }
        runs.clear();
    }
}

TEST_F(Kernel, PeriodOneIsDueEveryTick) {
    create_task(task<7>, 1);
    runs.clear();
    for (int t = 0; t < 4; t++) {
        scheduler();
        dispacher();
    }
    EXPECT_EQ(runs, (std::vector<int>{7, 7, 7, 7}));
}

TEST_F(Kernel, PeriodZeroIsNeverDueBeforeTheCountWraps) {
    create_task(task<3>, 0);
    runs.clear();
    ticks(1000);
    dispacher();
    EXPECT_TRUE(runs.empty());
}

// A task that runs for three of its periods (the tick keeps coming while it runs).
void long_task() {
    runs.push_back(8);
    if (runs.size() == 1) {
        for (int i = 0; i < 15; i++) scheduler();
    }
}

TEST_F(Kernel, MarksSetWhileATaskRunsLongAreDropped) {
    create_task(long_task, 5);  // slot 0
    create_task(task<1>, 5);    // slot 1
    runs.clear();
    ticks(5);
    dispacher();  // slot 0 runs 15 ticks long; slot 1 fell due three times meanwhile
    EXPECT_EQ(runs, (std::vector<int>{8, 1}));
    runs.clear();
    dispacher();
    EXPECT_TRUE(runs.empty()) << "nothing is run twice to catch up";
    ticks(4);
    dispacher();
    EXPECT_TRUE(runs.empty());
    ticks(1);
    dispacher();
    EXPECT_EQ(runs, (std::vector<int>{8, 1}));
}

// A task that, while it runs, lets five ticks pass: slot 0 (already passed in this walk) and
// itself fall due again.
void ticking_task() {
    runs.push_back(6);
    if (runs.size() == 2) {
        for (int i = 0; i < 5; i++) scheduler();
    }
}

TEST_F(Kernel, ASlotMarkedAfterTheWalkPassedItRunsAtTheNextCall) {
    create_task(task<0>, 5);        // slot 0
    create_task(ticking_task, 5);   // slot 1
    runs.clear();
    ticks(5);
    dispacher();
    EXPECT_EQ(runs, (std::vector<int>{0, 6}));
    runs.clear();
    dispacher();  // no tick in between: slot 0's mark from the walk is still waiting
    EXPECT_EQ(runs, (std::vector<int>{0}));
    runs.clear();
    dispacher();
    EXPECT_TRUE(runs.empty());
}

TEST_F(Kernel, SlotsFreedAtTheTopOrInTheMiddleAreSkippedAndTakenAgain) {
    create_task(task<0>, 1);
    create_task(task<1>, 1);
    create_task(task<2>, 1);
    delete_task(1);
    runs.clear();
    ticks(1);
    dispacher();
    EXPECT_EQ(runs, (std::vector<int>{0, 2}));
    EXPECT_EQ(create_task(task<1>, 1), 1u) << "the free slot in the middle is taken first";
    runs.clear();
    ticks(1);
    dispacher();
    EXPECT_EQ(runs, (std::vector<int>{0, 1, 2}));
    delete_task(2);
    runs.clear();
    ticks(1);
    dispacher();
    EXPECT_EQ(runs, (std::vector<int>{0, 1}));
    EXPECT_EQ(create_task(task<2>, 2), 2u);
    EXPECT_EQ(create_task(task<3>, 1), 3u);
    runs.clear();
    ticks(2);
    dispacher();  // the tasks marked since the last walk, once each
    EXPECT_EQ(runs, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(Kernel, DeletingAnIdOutsideTheTableWritesNothing) {
    create_task(task<0>, 1);
    for (uint32 id : {static_cast<uint32>(MAX_TASKS), 11u, 0xFFFFFFFFu}) delete_task(id);
    runs.clear();
    ticks(1);
    dispacher();
    EXPECT_EQ(runs, (std::vector<int>{0}));
}

TEST_F(Kernel, FreeSlotsAreNeverCalled) {
    create_task(task<0>, 1);
    create_task(task<1>, 1);
    delete_task(0);
    runs.clear();
    ticks(3);
    dispacher();
    EXPECT_EQ(runs, (std::vector<int>{1}));
}

}  // namespace
