// The cooperative kernel: registration, the tick's marks and the dispatcher's walk.
#include <gtest/gtest.h>

#include <random>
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

// The kernel against the table walked tick by tick as its data model describes it (every
// registered slot counted at every tick; the dispatcher runs the slots marked due in slot
// order), over random sequences of registrations, deletions, ticks and dispatcher calls,
// with tasks that let ticks pass while they run: the same runs in the same order.
struct Reference {
    struct Slot {
        bool used = false;
        uint32 period = 0, ticks = 0;
        bool ready = false;
    } slot[MAX_TASKS];
    int long_ticks[MAX_TASKS] = {};
    std::vector<int> runs;
    void tick() {
        for (auto& s : slot)
            if (s.used && ++s.ticks == s.period) {
                s.ticks = 0;
                s.ready = true;
            }
    }
    void run(int id) {
        runs.push_back(id);
        for (int k = 0; k < long_ticks[id]; k++) tick();
    }
    uint32 create(uint32 period) {
        uint32 id = 0;
        while (id < MAX_TASKS && slot[id].used) id++;
        if (id == MAX_TASKS) return id;
        slot[id] = Slot{true, period, 0, false};
        run(static_cast<int>(id));
        return id;
    }
    void erase(uint32 id) {
        if (id < MAX_TASKS) slot[id] = Slot{};
    }
    void dispatch() {
        for (int id = 0; id < MAX_TASKS; id++)
            if (slot[id].ready) {
                run(id);
                slot[id].ready = false;
            }
    }
};

int long_ticks[MAX_TASKS];
template <int N>
void counted_task() {
    runs.push_back(N);
    for (int k = 0; k < long_ticks[N]; k++) scheduler();
}
constexpr pisr_t kCountedTasks[MAX_TASKS] = {counted_task<0>, counted_task<1>, counted_task<2>, counted_task<3>,
                                             counted_task<4>, counted_task<5>, counted_task<6>, counted_task<7>,
                                             counted_task<8>, counted_task<9>};

TEST_F(Kernel, RunsAsTheTableWalkedTickByTick) {
    for (uint32 seed = 1; seed <= 40; seed++) {
        scheduler_init();
        runs.clear();
        Reference ref;
        std::mt19937 rng(seed);
        auto pick = [&](uint32 n) { return static_cast<uint32>(rng() % n); };
        for (int step = 0; step < 400; step++) {
            uint32 what = pick(20);
            if (what == 0) {
                uint32 id = 0;
                while (id < MAX_TASKS && ref.slot[id].used) id++;
                uint32 period = pick(9);  // 0: never due in this run
                if (id < MAX_TASKS) long_ticks[id] = ref.long_ticks[id] = pick(4) == 0 ? static_cast<int>(pick(12)) : 0;
                ASSERT_EQ(create_task(id < MAX_TASKS ? kCountedTasks[id] : task<9>, period), ref.create(period));
            } else if (what == 1) {
                uint32 id = pick(MAX_TASKS + 2);
                delete_task(id);
                ref.erase(id);
            } else if (what < 12) {
                for (uint32 k = pick(4) + 1; k > 0; k--) {
                    scheduler();
                    ref.tick();
                }
            } else {
                dispacher();
                ref.dispatch();
            }
            ASSERT_EQ(runs, ref.runs) << "seed " << seed << ", step " << step;
        }
    }
    for (int& n : long_ticks) n = 0;
}

}  // namespace
