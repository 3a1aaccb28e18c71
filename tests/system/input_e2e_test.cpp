// The touch panel, keypad and coin mover end to end: the real drivers and device tasks
// (the input_tasks image) on boardsim, driven through the board's parts as a user would.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/board.h"
#include "chip/uart.h"
#include "run/calibration.h"

namespace sim {
namespace {

struct Rig {
    Board board;
    std::string out;

    Rig() {
        board.uart0().on_tx = [this](uint8_t c) { out += static_cast<char>(c); };
        std::string err;
        if (!board.load_elf(INPUT_TASKS_ELF, &err)) {
            ADD_FAILURE() << err;
            return;
        }
        board.power_on();
    }
    void run_for(ns_t d) { board.run_until(board.now() + d); }
    // Runs until the console has shown text (true) or the time-out has passed (false).
    bool run_until_text(const std::string& text, ns_t timeout, size_t from = 0) {
        ns_t end = board.now() + timeout;
        while (board.now() < end) {
            if (out.find(text, from) != std::string::npos) return true;
            run_for(10 * NS_PER_MS);
        }
        return out.find(text, from) != std::string::npos;
    }
    // Without a glass fitted, lets a second pass instead (the driver waits for the touch).
    bool run_until_mark(const CalibrationMark& m, ns_t timeout) {
        if (board.screen == nullptr) {
            run_for(NS_PER_S);
            return true;
        }
        ns_t end = board.now() + timeout;
        while (board.now() < end) {
            if (frame_shows_mark(board.screen->frame(), m)) return true;
            run_for(10 * NS_PER_MS);
        }
        return false;
    }
    void touch(int x, int y, ns_t hold = 200 * NS_PER_MS) {
        board.touch->press(x, y);
        run_for(hold);
        board.touch->release();
        run_for(300 * NS_PER_MS);
    }
    // The three calibration touches, each once its mark is on the glass.
    void calibrate(int x1, int y1, int x2, int y2, int xc, int yc) {
        ASSERT_TRUE(run_until_mark(kCalibrationMarks[0], 10 * NS_PER_S));
        touch(x1, y1);
        ASSERT_TRUE(run_until_mark(kCalibrationMarks[1], NS_PER_S));
        touch(x2, y2);
        ASSERT_TRUE(run_until_mark(kCalibrationMarks[2], NS_PER_S));
        touch(xc, yc);
    }
    // Parses "touch #N X Y after S s" at or after `from`.
    bool last_touch(size_t from, int* n, int* x, int* y, int* s) const {
        size_t p = out.find("touch #", from);
        return p != std::string::npos && std::sscanf(out.c_str() + p, "touch #%d %d %d after %d s", n, x, y, s) == 4;
    }
};

// Touches over the whole screen, corners included, after the calibration. (A held press
// is tried by the input_tasks scenarios.)
TEST(InputEndToEnd, TouchesLandWithinAPixelOfWhereTheyAreMade) {
    Rig r;
    ASSERT_NE(r.board.touch, nullptr);
    // The calibration maps the first mark's reading to (0, 0) and the second's to (319, 239):
    // touched there, the screen's pixels come back.
    r.calibrate(0, 0, 319, 239, 160, 120);
    ASSERT_TRUE(r.run_until_text("ready\n", NS_PER_S));

    const int points[][2] = {{0, 0}, {319, 239}, {160, 120}, {10, 230}, {310, 5}, {77, 201}};
    int count = 0;
    for (const auto& p : points) {
        size_t from = r.out.size();
        r.touch(p[0], p[1]);
        ASSERT_TRUE(r.run_until_text("\n", NS_PER_S, from)) << p[0] << "," << p[1];
        int n, x, y, s;
        ASSERT_TRUE(r.last_touch(from, &n, &x, &y, &s)) << r.out.substr(from);
        EXPECT_EQ(n, ++count);
        EXPECT_LE(std::abs(x - p[0]), 1) << "touched " << p[0] << "," << p[1] << " read " << x << "," << y;
        EXPECT_LE(std::abs(y - p[1]), 1) << "touched " << p[0] << "," << p[1] << " read " << x << "," << y;
    }
}

}  // namespace
}  // namespace sim
