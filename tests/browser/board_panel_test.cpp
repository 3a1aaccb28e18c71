// The panel's inputs on a board: they reach the parts only through the run loop's command
// queue, and every press lasts at least BoardPanel::MIN_PRESS of virtual time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "run/control.h"
#include "panel/board_panel.h"

using namespace sim;
using namespace sim::panel;

namespace {

// Parts that log what is done to them, with the virtual time.
struct Log {
    // The clock for the time stamps; add() reads through it, so it must be set before a fake part
    // logs anything.
    const EventQueue* ev = nullptr;
    std::vector<std::string> lines;
    // The division drops any part of a millisecond, so an action at 150.9 ms would be logged as
    // 150ms.
    void add(const std::string& s) { lines.push_back(std::to_string(ev->now() / NS_PER_MS) + "ms " + s); }
};

class FakeKeypad : public KeypadInput {
public:
    explicit FakeKeypad(Log& l) : log_(l) {}
    void key(int k, bool down) override { log_.add("key " + std::to_string(k) + (down ? " down" : " up")); }
    bool down(int) const override { return false; }
    uint8_t latch_read(uint32_t) const override { return 0xFF; }

private:
    Log& log_;
};

class FakeTouch : public TouchInput {
public:
    explicit FakeTouch(Log& l) : log_(l) {}
    void press(int x, int y) override {
        pressed_ = true;
        log_.add("press " + std::to_string(x) + "," + std::to_string(y));
    }
    void release() override {
        pressed_ = false;
        log_.add("release");
    }
    bool pressed() const override { return pressed_; }

private:
    Log& log_;
    bool pressed_ = false;
};

// Puts the logging parts on a real board and plays the run loop by hand. Virtual time moves only
// in run_to_ms(), so each test decides when a command is taken.
class BoardPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        log.ev = &board.events();
        board.keypad = &keypad;
        board.touch = &touch;
    }
    void TearDown() override {
        // The fakes are declared after the board and so are destroyed before it; clearing the
        // pointers keeps the board from holding dead ones.
        board.keypad = nullptr;
        board.touch = nullptr;
    }
    // The run loop: take the queued commands, then let virtual time reach t.
    void run_to_ms(ns_t ms) {
        // Draining comes before time moves, so a command takes effect at the time the previous
        // call reached, not at ms.
        commands.drain();
        board.events().run_until(ms * NS_PER_MS);
    }
    Board board;
    Log log;
    FakeKeypad keypad{log};
    FakeTouch touch{log};
    CommandQueue commands;
    OutputFanout output;
    std::vector<std::string> typed;
    // Declared last because it is built from the members above; it is also destroyed first, while
    // they still exist.
    BoardPanel panel{board, commands, output, [this](std::string b) {
        typed.push_back(std::move(b));
        return true;
    }};
};

TEST_F(BoardPanelTest, NothingHappensUntilTheRunLoopTakesTheCommands) {
    panel.key(5, true);
    panel.touch(10, 20, true);
    EXPECT_TRUE(log.lines.empty());
    // Takes the commands without moving the clock, so both are logged at 0ms in the order they
    // were queued.
    run_to_ms(0);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"0ms key 5 down", "0ms press 10,20"}));
}

TEST_F(BoardPanelTest, AQuickClickIsHeldForTheMinimum) {
    panel.key(0, true);
    run_to_ms(10);
    panel.key(0, false);  // released after 10 ms: carried out at 150 ms
    // One millisecond short of the minimum, to show that the release has not come early.
    run_to_ms(149);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"0ms key 0 down"}));
    run_to_ms(400);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"0ms key 0 down", "150ms key 0 up"}));
}

TEST_F(BoardPanelTest, ALongPressIsReleasedAtOnce) {
    panel.touch(100, 50, true);
    run_to_ms(300);
    panel.touch(0, 0, false);
    // The same time again: only the queue is drained. The press has lasted 300 ms, so the release
    // is logged with no further wait.
    run_to_ms(300);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"0ms press 100,50", "300ms release"}));
}

TEST_F(BoardPanelTest, APressBeforeThePendingReleaseKeepsThePartPressed) {
    panel.touch(1, 2, true);
    run_to_ms(20);
    panel.touch(0, 0, false);
    panel.touch(0, 0, false);  // a second release changes nothing
    run_to_ms(100);
    panel.touch(7, 8, true);  // before 150 ms: the pending release is dropped
    run_to_ms(110);
    panel.touch(0, 0, false);
    run_to_ms(1000);
    // The second press starts a new minimum at 100 ms, so the release asked for at 110 ms comes at
    // 250, and nothing is logged at 150.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"0ms press 1,2", "100ms press 7,8", "250ms release"}));
}

TEST_F(BoardPanelTest, KeysAreHeldEachOnItsOwn) {
    panel.key(1, true);
    run_to_ms(100);
    panel.key(2, true);
    panel.key(1, false);
    panel.key(2, false);
    run_to_ms(1000);
    // Both releases are asked for at 100 ms, yet each waits 150 ms from its own press: 0 + 150 for
    // key 1 and 100 + 150 for key 2.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"0ms key 1 down", "100ms key 2 down", "150ms key 1 up",
                                                   "250ms key 2 up"}));
}

TEST_F(BoardPanelTest, TypedTextGoesToTheSerialFeed) {
    panel.serial("8\n");
    // No run_to_ms() is needed here: the text reaches the callback without the command queue being
    // drained.
    EXPECT_EQ(typed, std::vector<std::string>{"8\n"});
}

}  // namespace
