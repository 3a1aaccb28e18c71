// The coin acceptor and the touch scanner as press detectors, run by hand the way the
// kernel runs them, against a recording bus standing in for the key and touch lines.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "BSP/src/ts_internal.h"
#include "leds.h"
#include "proyecto.h"
#include "segs.h"
#include "recording_bus.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

namespace {

constexpr uint32_t kRows[4] = {0x1C, 0x1A, 0x16, 0x0E};

struct Acceptor : ::testing::Test {
    RecordingBus bus;
    std::vector<int> coins;

    void SetUp() override {
        bus.keep_reads(PDATG.address);
        keys({});
        coinAcceptorMsg = {};
        coinsAcceptorTask();  // registration: only initialises
    }
    void keys(const std::vector<int>& down) {
        for (int r = 0; r < 4; r++) {
            uint32_t v = 0xFF;
            for (int k : down)
                if (k / 4 == r) v &= ~(1u << (3 - k % 4));
            bus.set(KEYPAD_ADDR + kRows[r], v);
        }
        bus.set(PDATG.address, down.empty() ? 0xFF : 0xFD);
    }
    void run(int n) {
        for (int i = 0; i < n; i++) {
            coinsAcceptorTask();
            if (coinAcceptorMsg.flag) {  // the dialogue takes each message at once
                coinAcceptorMsg.flag = FALSE;
                coins.push_back(coinAcceptorMsg.cents);
            }
        }
    }
};

TEST_F(Acceptor, EachKeyOfTheFirstRowIsOneCoinAndTheOthersNone) {
    const int cents[16] = {100, 50, 20, 10};
    for (int k = 0; k < 16; k++) {
        coins.clear();
        keys({k});
        run(3);
        keys({});
        run(2);
        EXPECT_EQ(coins, cents[k] ? std::vector<int>{cents[k]} : std::vector<int>{}) << "key " << k;
    }
}

TEST_F(Acceptor, KeyHeldLongGivesOneCoin) {
    keys({0});
    run(200);  // 10 s
    keys({});
    run(2);
    keys({0});
    run(2);
    EXPECT_EQ(coins, (std::vector<int>{100, 100}));
}

TEST_F(Acceptor, PressOverBeforeTheScanGivesNoCoin) {
    keys({1});
    run(1);  // seen
    // Released between the detection and the scan: the latch reads no key.
    for (int r = 0; r < 4; r++) bus.set(KEYPAD_ADDR + kRows[r], 0xFF);
    run(3);
    keys({});
    run(2);
    EXPECT_TRUE(coins.empty());
}

TEST_F(Acceptor, TwoCoinKeysTogetherGiveTheLowerCode) {
    keys({2, 1});
    run(3);
    EXPECT_EQ(coins, std::vector<int>{50});
}

// The touch line on port G pin 2. A driver stuck waiting for a touch would read the line
// without end; the bus gives up after many reads so that the test fails instead of hanging.
struct Scanner : ::testing::Test {
    RecordingBus bus;
    int line_reads = 0;
    int release_after = -1;  // reads of the line until the finger lifts; -1: never

    void SetUp() override {
        bus.keep_reads(PDATG.address);
        bus.keep_reads(ADCCON.address);
        bus.set(ADCCON.address, ADCCON_FLAG);  // an idle converter that ends at once
        bus.set(ADCDAT.address, 500);
        ts_set(false);
        bus.on_read[PDATG.address] = [this] {
            if (++line_reads > 100000) throw std::runtime_error("waiting for the touch line for ever");
            if (release_after >= 0 && --release_after < 0) ts_set(false);
        };
        tsPressedMsg = {};
        tsScanTask();
    }
    void ts_set(bool down) { bus.set(PDATG.address, down ? 0xFB : 0xFF); }
};

TEST_F(Scanner, TapOverBeforeTheScanStepPostsNothingAndDoesNotWait) {
    ts_set(true);
    tsScanTask();  // seen
    ts_set(false);
    EXPECT_NO_THROW(tsScanTask());
    EXPECT_FALSE(tsPressedMsg.flag);
    // Back to waiting for a press: the next one is posted.
    ts_set(true);
    tsScanTask();
    release_after = 20;
    EXPECT_NO_THROW(tsScanTask());
    EXPECT_TRUE(tsPressedMsg.flag);
}

TEST_F(Scanner, PressIsPostedOnceWhenItEnds) {
    ts_set_calibration(0, 1000, 0, 1000);
    ts_set(true);
    tsScanTask();
    EXPECT_FALSE(tsPressedMsg.flag);
    release_after = 50;
    tsScanTask();  // returns once the finger is lifted
    EXPECT_TRUE(tsPressedMsg.flag);
    EXPECT_EQ(tsPressedMsg.x, 160);  // 500 of 1000
    EXPECT_EQ(tsPressedMsg.y, 119);
    tsPressedMsg.flag = FALSE;
    for (int i = 0; i < 10; i++) tsScanTask();
    EXPECT_FALSE(tsPressedMsg.flag);
}

// The coin mover: what the digit and both LEDs show after each run (the digit's code, or
// 0xFF for dark; LEDs lit or not).
struct Mover : ::testing::Test {
    RecordingBus bus;
    struct Shown {
        uint8_t digit;
        bool leds;
        bool operator==(const Shown&) const = default;
    };
    void SetUp() override {
        bus.set(PDATB.address, 0x7FF);
        coinsMoverMsg = {};
        coinsMoverTask();
    }
    Shown run() {
        coinsMoverTask();
        bool l = led_status(LEFT_LED) == ON, r = led_status(RIGHT_LED) == ON;
        EXPECT_EQ(l, r) << "the two LEDs go together";
        return {segs_status(), l};
    }
    void order(bool accept) {
        coinsMoverMsg.accept = accept;
        coinsMoverMsg.flag = TRUE;
    }
};

TEST_F(Mover, ShowsEachOrderForTenRuns) {
    for (bool accept : {true, false}) {
        order(accept);
        for (int i = 0; i < 10; i++)
            EXPECT_EQ(run(), (Shown{static_cast<uint8_t>(accept ? 0xA : 0xD), true})) << "run " << i;
        EXPECT_FALSE(coinsMoverMsg.flag);
        EXPECT_EQ(run(), (Shown{SEGS_OFF, false}));
    }
}

// Orders posted while another is shown wait their turn: every one is shown, in the order
// posted, each for its ten runs, with one dark run before the next.
struct Timeline {
    const char* name;
    std::vector<int> posted;  // one order per entry: the run it is posted in, or -1 after the last
    std::vector<bool> accepts;
};
void PrintTo(const Timeline& t, std::ostream* os) { *os << t.name; }
const Timeline kTimelines[] = {
    {"ReturnWhileAcceptShown", {0, 3}, {true, false}},
    {"AcceptWhileReturnShownThenReturn", {0, 4, 8}, {false, true, false}},
    {"TwoReturnsInARowAreTwo", {0, 1}, {false, false}},
    {"ManyOrdersWhileOneIsShown", {0, 1, 2, 3, 4, 5, 6}, {true, false, false, true, true, false, true}},
};
class MoverTimeline : public Mover, public ::testing::WithParamInterface<Timeline> {};
TEST_P(MoverTimeline, ShowsEveryOrderInOrder) {
    const Timeline& t = GetParam();
    std::vector<Shown> seen;
    size_t next = 0;
    for (int r = 0; r < 11 * static_cast<int>(t.posted.size()) + 5; r++) {
        if (next < t.posted.size() && t.posted[next] == r) {
            EXPECT_FALSE(coinsMoverMsg.flag) << "the previous order was taken at once";
            order(t.accepts[next++]);
        }
        seen.push_back(run());
    }
    std::vector<Shown> expected(seen.size(), Shown{SEGS_OFF, false});
    for (size_t i = 0; i < t.accepts.size(); i++)
        for (size_t k = 0; k < 10; k++)
            expected[11 * i + k] = Shown{static_cast<uint8_t>(t.accepts[i] ? 0xA : 0xD), true};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(coinsMoverMsg.flag);
}
INSTANTIATE_TEST_SUITE_P(Cases, MoverTimeline, ::testing::ValuesIn(kTimelines),
                         [](const auto& info) { return std::string(info.param.name); });

// Returns posted faster than they are shown: as many come out as went in.
TEST_F(Mover, ALongRunOfReturnsIsShownInFull) {
    int shown = 0;
    bool was_lit = false;
    for (int r = 0; r < 100 * 11 + 5; r++) {
        if (r < 100) order(false);
        Shown s = run();
        if (s.leds && !was_lit) shown++;
        was_lit = s.leds;
    }
    EXPECT_EQ(shown, 100);
}

// Only many changes between accept and return can fill the queue: here one every run, ten
// times faster than they are shown. The order that does not fit stays in the mailbox and is
// taken once there is room; every order still comes out, in order.
TEST_F(Mover, AFullQueueLeavesTheOrderInTheMailbox) {
    std::vector<uint8_t> posted, shown;
    bool was_lit = false;
    auto step = [&] {
        Shown s = run();
        if (s.leds && !was_lit) shown.push_back(s.digit);
        was_lit = s.leds;
    };
    bool accept = true;
    while (posted.size() < 40) {
        order(accept);
        posted.push_back(accept ? 0xA : 0xD);
        accept = !accept;
        step();
        if (coinsMoverMsg.flag) break;
    }
    ASSERT_TRUE(coinsMoverMsg.flag) << "the queue never filled";
    EXPECT_EQ(posted.size(), 19u) << "16 waiting, one in the mailbox, two shown";
    for (int r = 0; r < 20 * 11; r++) step();
    EXPECT_FALSE(coinsMoverMsg.flag);
    EXPECT_EQ(shown, posted);
    EXPECT_EQ(run(), (Shown{SEGS_OFF, false}));
}

}  // namespace
