// The board support on the simulated board: the real image's start-up banner, the start-up
// entered in each processor mode, a fatal default handler reached by an unexpected
// interrupt, and the timers and the clock measured in virtual time.
//
// Each test loads an ARM image into a Board, records every byte UART0 sends with the
// virtual time it left the line, and runs until a text appears (or a limit passes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fstream>
#include <sstream>

#include "board/board.h"
#include "chip/rtc.h"
#include "chip/timers.h"
#include "chip/uart.h"
#include "run/script.h"
#include "run/session.h"

namespace sim {
namespace {

std::string image(const char* name) {
    if (std::string(name) == "meter") return std::string(METER_OUT_DIR) + "/meter.elf";
    return std::string(METER_BOARD_BUILD_DIR) + "/tests/images/" + name + ".elf";
}

struct Sent {
    ns_t time;
    char c;
};

class ImageRun {
public:
    explicit ImageRun(const char* name, EntryMode mode = EntryMode::Svc) {
        std::string err;
        loaded = board.load_elf(image(name), &err);
        EXPECT_TRUE(loaded) << err;
        board.power_on(mode);
        board.uart0().on_tx = [this](uint8_t b) {
            sent.push_back({board.now(), static_cast<char>(b)});
            text += static_cast<char>(b);
        };
    }

    // Runs until `what` has been sent, the firmware halts, or virtual time reaches `limit`.
    bool run_until_text(const std::string& what, ns_t limit = 30 * NS_PER_S) {
        while (text.find(what) == std::string::npos) {
            if (board.now() >= limit) return false;
            StopReason r = board.run_until(std::min(limit, board.now() + 10 * NS_PER_MS));
            if (r != StopReason::TimeReached) {
                stop = r;
                return text.find(what) != std::string::npos;
            }
        }
        return true;
    }
    StopReason run_for(ns_t t) { return stop = board.run_until(board.now() + t); }

    // When the marker byte c left the line; a marker is sent once.
    ns_t time_of(char c) const {
        const Sent* found = nullptr;
        for (const auto& s : sent)
            if (s.c == c) {
                EXPECT_EQ(found, nullptr) << "marker '" << c << "' sent twice";
                found = &s;
            }
        if (found == nullptr) ADD_FAILURE() << "marker '" << c << "' was never sent";
        return found ? found->time : 0;
    }
    double seconds_between(char a, char b) const {
        return static_cast<double>(time_of(b) - time_of(a)) / static_cast<double>(NS_PER_S);
    }
    // The number printed as "name=value\n".
    long value(const std::string& name) const {
        size_t at = text.find(name + "=");
        if (at == std::string::npos) {
            ADD_FAILURE() << name << " was not reported";
            return -1;
        }
        return std::stol(text.substr(at + name.size() + 1));
    }

    Board board;
    bool loaded = false;
    std::string text;
    std::vector<Sent> sent;
    StopReason stop = StopReason::TimeReached;
};

const std::string kBanner = "\n\n SYSTEM INFORMATION ";

TEST(MeterStartUp, SendsTheBannerFirstAndBlanksTheIndicators) {
    ImageRun run("meter");
    ASSERT_TRUE(run.loaded);
    ASSERT_TRUE(run.run_until_text(kBanner, 2 * NS_PER_S)) << run.text;
    EXPECT_EQ(run.text.substr(0, kBanner.size()), kBanner) << "nothing is sent before the banner";
    EXPECT_EQ(run.board.indicators().segs_char(), ' ');
    EXPECT_FALSE(run.board.indicators().led_left());
    EXPECT_FALSE(run.board.indicators().led_right());
}

struct ModeCase {
    EntryMode mode;
    const char* name;
};
class Recovery : public ::testing::TestWithParam<ModeCase> {};
TEST_P(Recovery, ExceptionModeEntryContinuesInSupervisorModeOnTheSupervisorStack) {
    ImageRun run("recovery", GetParam().mode);
    ASSERT_TRUE(run.loaded);
    ASSERT_TRUE(run.run_until_text("RECOVERY DONE\n", 5 * NS_PER_S)) << run.text << run.board.halt_message();
    EXPECT_EQ(run.text.substr(0, kBanner.size()), kBanner);
    EXPECT_EQ(run.text.find("FAILED"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("used stack copied word for word ok"), std::string::npos) << run.text;
    EXPECT_EQ(run.stop, StopReason::TimeReached);
}
const ModeCase kExceptionModes[] = {
    {EntryMode::Svc, "svc"}, {EntryMode::Irq, "irq"}, {EntryMode::Fiq, "fiq"},
    {EntryMode::Abt, "abt"}, {EntryMode::Und, "und"},
};
INSTANTIATE_TEST_SUITE_P(SystemBoard, Recovery, ::testing::ValuesIn(kExceptionModes),
                         [](const auto& info) { return std::string(info.param.name); });

class NoRecovery : public ::testing::TestWithParam<ModeCase> {};
TEST_P(NoRecovery, UserOrSystemModeEntryLoopsWithoutAMessage) {
    ImageRun run("recovery", GetParam().mode);
    ASSERT_TRUE(run.loaded);
    EXPECT_EQ(run.run_for(2 * NS_PER_S), StopReason::TimeReached);
    EXPECT_EQ(run.text, "");
    EXPECT_FALSE(run.board.halted());
    EXPECT_GT(run.board.instructions(), 1000000u) << "still running: an endless loop, not a halt";
}
const ModeCase kUserModes[] = {{EntryMode::Usr, "usr"}, {EntryMode::Sys, "sys"}};
INSTANTIATE_TEST_SUITE_P(SystemBoard, NoRecovery, ::testing::ValuesIn(kUserModes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FatalHandler, AnInterruptWithoutAHandlerEndsInItsMessageTheBarsAndAHalt) {
    ImageRun run("fatal_timer3");
    ASSERT_TRUE(run.loaded);
    const std::string message = "\n\n*** ERROR FATAL: ejecutando isr_TIMER3_dummy";
    ASSERT_TRUE(run.run_until_text(message, 5 * NS_PER_S)) << run.text;
    run.run_for(100 * NS_PER_MS);
    EXPECT_EQ(run.stop, StopReason::FatalHalt) << run.board.halt_message();
    EXPECT_EQ(run.text.substr(run.text.size() - message.size()), message) << "nothing follows the message";
    EXPECT_EQ(run.board.indicators().segs_latch(), 0x75);
    EXPECT_EQ(run.board.indicators().segs_char(), '=');
}

// One run of the timing image (a few seconds of virtual time), checked as a whole.
TEST(Timing, TimersAndClockKeepVirtualTime) {
    ImageRun run("timing");
    ASSERT_TRUE(run.loaded);
    ASSERT_TRUE(run.run_until_text("TIMING DONE\n", 30 * NS_PER_S)) << run.text << run.board.halt_message();

    // The calibrated software delay: within 2 % of virtual time.
    EXPECT_NEAR(run.seconds_between('!', '#'), 0.3, 0.006);
    // A timer-3 delay.
    EXPECT_NEAR(run.seconds_between('$', '%'), 0.05, 0.0005);
    // The stopwatch over sw_delay_ms(100), and read at once.
    EXPECT_NEAR(run.value("stopwatch"), 1000, 20);
    EXPECT_LE(run.value("stopwatch_at_once"), 2);
    // The time-out: not expired at its start, expired after its count; zero at once.
    EXPECT_EQ(run.value("timeout_at_start"), 0);
    EXPECT_NEAR(run.seconds_between(')', '*'), 0.05, 0.0005);
    EXPECT_EQ(run.value("timeout_zero"), 1);
    // Timer 0: 100 ticks a second; a one-shot runs once; close puts the default back.
    EXPECT_NEAR(run.seconds_between('+', ';'), 1.0, 0.0005);
    EXPECT_NEAR(run.seconds_between('<', '>'), 0.25, 0.0005);
    EXPECT_EQ(run.value("one_shot_ticks"), 1);
    EXPECT_EQ(run.value("timer0_default_back"), 1);
    // The clock's tick: once a second although TICNT is rewritten every 100 ms.
    EXPECT_NEAR(run.seconds_between('?', '@'), 3.0, 0.0005);
    EXPECT_GE(run.value("ticnt_rewrites"), 29);
    // Set to Wednesday 28-02-24 23:59:58 about three seconds earlier: Thursday the 29th.
    size_t at = run.text.find("rtc=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(run.text.substr(at, 23), "rtc=24-02-29 05 00:00:0") << run.text.substr(at);
}

// The meter itself, past its calibration and operator dialogue: the kernel's tick drives the
// tasks, measured by the clock task's runs (it reads the time on every run, one run every
// ten ticks) and by the clock's own tick (once a second).
TEST(MeterKernel, TickOfAHundredPerSecondRunsTheClockTaskTenTimesASecond) {
    Board board;
    std::string err;
    ASSERT_TRUE(board.load_elf(image("meter"), &err)) << err;
    board.power_on();
    ASSERT_NE(board.touch, nullptr) << "the meter needs the touch panel for its calibration";
    Session session(board, nullptr, nullptr, Session::Options{false, std::nullopt, true});

    // Calibrate, then answer the dialogue from the committed answers (`make run`'s).
    std::string text = "calibrate\nanswers \"" + std::string(METER_SOURCE_DIR) + "/scripts/operator-answers.txt\"\n";
    text += "sleep 1s\n";
    Script script;
    ASSERT_TRUE(parse_script(text, "meter-start", &script, &err)) << err;
    ScriptResult r = run_script(script, session);
    ASSERT_EQ(r.outcome, ScriptOutcome::Passed) << r.message << "\n" << session.uart_output();

    // Timer 0 as the start-up left it: 400 kHz, 4000 counts a period.
    EXPECT_EQ(board.timers().rate_hz(0), 400000u);
    EXPECT_EQ(board.timers().state().t[0].tcntb, 4000u);

    // Each run of the clock task reads the time (RTCCON's enable set, then cleared), and
    // once more after each tick: 2 writes a run and 2 a second.
    uint64_t writes = board.rtc().rtccon_writes();
    uint64_t ticks = board.rtc().ticks();
    ASSERT_EQ(session.advance_to(session.now() + 5 * NS_PER_S), ScriptTarget::Advance::Ok);
    EXPECT_NEAR(static_cast<double>(board.rtc().rtccon_writes() - writes), 2 * 50.0 + 2 * 5.0, 2.0);
    EXPECT_NEAR(static_cast<double>(board.rtc().ticks() - ticks), 5.0, 1.0);
    EXPECT_FALSE(board.halted()) << board.halt_message();
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// The front panel's typed text goes through the session's command queue onto the line; while
// the line still holds a few kB, a post is refused rather than queued without bound.
TEST(SerialPosts, AreRefusedWhileTheLineHoldsAFewKilobytes) {
    Board board;
    std::string err;
    ASSERT_TRUE(board.load_elf(image("uart_echo"), &err)) << err;
    board.power_on();
    Session session(board, nullptr, nullptr, Session::Options{false, std::nullopt, true});
    ASSERT_EQ(session.advance_to(100 * NS_PER_MS), ScriptTarget::Advance::Ok);
    const std::string line = std::string(4095, 'a') + "\n";
    EXPECT_TRUE(session.post_serial(line));
    EXPECT_TRUE(session.post_serial(line));  // 8 kB waiting: the most taken
    EXPECT_FALSE(session.post_serial("b\n"));
    // Taken onto the line, the bytes leave it at 11.5 kB a second: after 10 ms, about
    // 8 kB still wait.
    session.advance_to(session.now() + 10 * NS_PER_MS);
    EXPECT_FALSE(session.post_serial(line));
    session.advance_to(session.now() + NS_PER_S);
    EXPECT_TRUE(session.post_serial("b\n"));
    session.advance_to(session.now() + 100 * NS_PER_MS);
    EXPECT_NE(session.uart_output().find("echo: B\n"), std::string::npos) << "the accepted post was typed";
}

}  // namespace
}  // namespace sim
