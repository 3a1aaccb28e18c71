// A whole boardsim run in-process (run/run.h) with observers: the order it calls them in,
// and what a refusal or a failed write does to the run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "run/run.h"

namespace sim {
namespace {

// Writes down every call, and refuses the one it is told to.
class Recorder : public RunObserver {
public:
    Recorder(std::vector<std::string>& calls, std::string refuse) : calls_(calls), refuse_(std::move(refuse)) {}
    bool prepare(std::string* err) override { return note("prepare", err); }
    bool loaded(Board& board, const std::string& image, std::string* err) override {
        (void)board;
        EXPECT_EQ(image, UART_ECHO_ELF);
        return note("loaded", err);
    }
    bool attach(Board& board, Session& session, std::string* err) override {
        (void)board, (void)session;
        return note("attach", err);
    }
    void ended(const RunEnd& end) override {
        calls_.push_back("ended " + std::to_string(end.status) + (end.scripted ? " scripted" : ""));
    }
    bool write(std::string* err) override { return note("write", err); }

private:
    bool note(const std::string& hook, std::string* err) {
        calls_.push_back(hook);
        if (hook != refuse_) return true;
        *err = "refused in " + hook;
        return false;
    }
    std::vector<std::string>& calls_;
    std::string refuse_;
};

RunOptions echo_options() {
    RunOptions o;
    o.image = UART_ECHO_ELF;
    o.serial.kind = SerialSpec::Kind::None;
    o.fast = true;
    o.until = 50 * NS_PER_MS;
    return o;
}

struct ObserverCase {
    const char* refuse;  // the hook that fails ("" for none)
    int status;
    std::vector<std::string> calls;
};

class RunWithObserver : public ::testing::TestWithParam<ObserverCase> {};

TEST_P(RunWithObserver, CallsItInOrder) {
    const ObserverCase& c = GetParam();
    std::vector<std::string> calls;
    sim::Run run(echo_options());
    run.add_observer(std::make_unique<Recorder>(calls, c.refuse));
    testing::internal::CaptureStderr();
    int status = run.exec();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status) << err;
    EXPECT_EQ(calls, c.calls);
    if (*c.refuse) {
        EXPECT_EQ(err, std::string("boardsim: refused in ") + c.refuse + "\n");
    }
}

const ObserverCase kObserverCases[] = {
    {"", kExitOk, {"prepare", "loaded", "attach", "ended 0", "write"}},
    // A refusal before the board runs ends the run with status 2 and nothing after it.
    {"prepare", kExitUsage, {"prepare"}},
    {"loaded", kExitUsage, {"prepare", "loaded"}},
    {"attach", kExitUsage, {"prepare", "loaded", "attach"}},
    // A file that cannot be written at the end turns the run's 0 into 2.
    {"write", kExitUsage, {"prepare", "loaded", "attach", "ended 0", "write"}},
};
INSTANTIATE_TEST_SUITE_P(Observers, RunWithObserver, ::testing::ValuesIn(kObserverCases));

// A bad image is found before any observer is attached to a board.
TEST(RunOfTheBoard, ABadImageEndsTheRunBeforeTheObserversAttach) {
    std::vector<std::string> calls;
    RunOptions o = echo_options();
    o.image = "/nonexistent/image.elf";
    sim::Run run(o);
    run.add_observer(std::make_unique<Recorder>(calls, ""));
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.exec(), kExitUsage);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("boardsim: /nonexistent/image.elf: "), std::string::npos);
    EXPECT_EQ(calls, std::vector<std::string>{"prepare"});
}

}  // namespace
}  // namespace sim
