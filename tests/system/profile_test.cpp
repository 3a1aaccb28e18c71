// boardsim --profile on the profile test image, whose code costs what costs.S says, read
// back from the JSON: functions (calls, tail call, recursion), a long call interrupted by a
// handler of known cost, the kernel's tasks with dropped activations; the same figures with
// fast-forward off; the file's round trip; and the refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "prof/report.h"
#include "shell.h"

namespace {

namespace fs = std::filesystem;
using sim::prof::Report;

const std::string kBoardsim = BOARDSIM_PATH;
const std::string kElf = PROFILE_ELF;
const std::string kScript = PROFILE_SCRIPT;
const std::string kInterworkElf = INTERWORK_ELF;
const std::string kInterworkScript = INTERWORK_SCRIPT;

class ProfileRun : public testing::Test {
protected:
    // One directory per test process: ctest runs the tests of this suite side by side, each
    // making its own runs.
    static fs::path dir() {
        return fs::path(testing::TempDir()) / ("profile_test." + std::to_string(getpid()));
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir(), ec);
    }
    // The image's run with --profile (and the options given); the report read back.
    static Report profile(const std::string& opts, const std::string& name, std::string* text = nullptr,
                          const std::string& elf = kElf, const std::string& script = kScript) {
        fs::create_directories(dir());
        std::string json = (dir() / (name + ".json")).string();
        std::string out;
        int st = run_command(kBoardsim + " --fast --quiet --serial none " + opts + " --script " + script + " --profile " +
                                 json + " " + elf,
                             &out);
        EXPECT_EQ(st, 0) << out;
        std::string t = read_file(json);
        if (text) *text = t;
        Report r;
        std::string err;
        EXPECT_TRUE(sim::prof::from_json(t, &r, &err)) << err;
        return r;
    }
    // The image's costs are exact in instructions, and its timers and tasks are laid out at the
    // fixed 2 cycles an instruction (a slow run of 1.25 ticks, so many TIMER2 interrupts in
    // the window): the suite's run is at the fixed CPI, where cycles are instructions x CPI.
    // The cycle model's run is UnderTheCycleModelEveryCycleOfTheCoreIsChargedOnce.
    // It is made by the first test that asks for it, not in SetUpTestSuite: a failure there
    // skips the tests, and ctest counts a skipped test as passed.
    static const Report& r() {
        static const Report report = profile("--timing fixed --stats " + (dir() / "stats.json").string(), "on");
        return report;
    }
    static const sim::prof::FunctionReport& fn(const std::string& name) {
        static sim::prof::FunctionReport none;
        const auto* f = r().function(name);
        EXPECT_NE(f, nullptr) << name;
        return f ? *f : none;
    }
};

// (function, calls, exclusive, inclusive, costliest call) in instructions, as costs.S counts.
struct FnCase {
    const char* name;
    uint64_t calls, exclusive, inclusive, max_call;
};
constexpr FnCase kFns[] = {
    {"outer", 1, 8, 35, 35},
    {"leaf3", 3, 9, 9, 3},          // twice from outer, once by the tail call
    {"tail_to_leaf", 1, 2, 2, 2},   // its frame ends where leaf3 takes it over
    {"rec", 6, 37, 37, 37},         // recursion: inclusive once, for the outermost call
};

TEST_F(ProfileRun, FunctionsCostWhatTheirCodeCounts) {
    for (const auto& c : kFns) {
        const auto& f = fn(c.name);
        EXPECT_EQ(f.calls, c.calls) << c.name;
        EXPECT_EQ(f.exclusive.insns, c.exclusive) << c.name;
        EXPECT_EQ(f.inclusive.insns, c.inclusive) << c.name;
        EXPECT_EQ(f.max_call.insns, c.max_call) << c.name;
        EXPECT_EQ(f.exclusive.cycles, c.exclusive * r().cpi) << c.name;
    }
}

TEST_F(ProfileRun, ALoopBackToTheFirstInstructionIsOneCallAndAHandlerIsNotChargedToWhatItInterrupts) {
    const auto& loop = fn("count_loop");
    const auto* slow = r().task("task_slow");
    ASSERT_NE(slow, nullptr);
    // From outer, the long call, and every run of task_slow (its first, in create_task, too).
    uint64_t slow_calls = loop.calls - 2;
    EXPECT_GE(slow_calls, slow->runs + 1);
    EXPECT_LE(slow_calls, slow->runs + 2);  // one may be under way at the end
    EXPECT_EQ(loop.max_call.insns, 2000001u);
    const auto* t2 = r().source("IRQ TIMER2");
    ASSERT_NE(t2, nullptr);
    EXPECT_GE(t2->runs, 60u);
    EXPECT_LE(t2->runs, 64u);
    const auto& isr = fn("isr_exact");
    EXPECT_EQ(isr.calls, t2->runs);
    EXPECT_EQ(isr.exclusive.insns, 6 * t2->runs);
    // Every run costs the same: the handler and the monitor's dispatch before it.
    EXPECT_EQ(t2->min.insns, t2->max.insns);
    EXPECT_EQ(t2->total.insns, t2->runs * t2->min.insns);
    uint64_t dispatch = t2->min.insns - 6;
    EXPECT_GT(dispatch, 0u);
    // The tick: the same dispatch, then the kernel's handler.
    const auto* t0 = r().source("IRQ TIMER0");
    ASSERT_NE(t0, nullptr);
    EXPECT_EQ(t0->total.insns, t0->runs * dispatch + fn("scheduler").inclusive.insns);
    EXPECT_EQ(fn("scheduler").calls, t0->runs);
}

TEST_F(ProfileRun, TasksRunsCostsAndDroppedActivations) {
    const auto* fast = r().task("task_fast");
    const auto* slow = r().task("task_slow");
    ASSERT_NE(fast, nullptr);
    ASSERT_NE(slow, nullptr);
    EXPECT_EQ(r().tasks.size(), 2u);
    EXPECT_EQ(fast->runs, 39u);  // fast_runs counts to 40 with the run inside create_task
    EXPECT_EQ(fast->period_ticks, 1u);
    EXPECT_EQ(fast->instructions.min, 5u);
    EXPECT_EQ(fast->instructions.max, 5u);
    EXPECT_EQ(fast->instructions.total, 5 * fast->runs);
    EXPECT_EQ(fast->cycles.median, 5 * r().cpi);
    EXPECT_EQ(slow->instructions.min, 400006u);
    EXPECT_EQ(slow->instructions.median, 400006u);
    EXPECT_EQ(slow->instructions.max, 400006u);
    // A run of task_slow lasts 1.25 ticks: ticks during it find both ready flags set.
    EXPECT_GT(slow->dropped, 0u);
    EXPECT_GT(fast->dropped, 0u);
    for (const auto* t : {fast, slow}) {
        // Each activation is run or dropped; the last may still wait at the end.
        EXPECT_GE(t->activations, t->runs + t->dropped) << t->name;
        EXPECT_LE(t->activations, t->runs + t->dropped + 1) << t->name;
    }
}

TEST_F(ProfileRun, TotalsAreTheCoresAndTheAwakeTimeItsInstructions) {
    EXPECT_EQ(r().total.cycles, r().total.insns * r().cpi);  // the run (and its stats.json) first
    std::string stats = read_file((dir() / "stats.json").string());
    EXPECT_NE(stats.find("\"instructions\": " + std::to_string(r().total.insns) + ","), std::string::npos) << stats;
    EXPECT_NE(stats.find("\"timing\": \"fixed\", \"cpi\": 2}"), std::string::npos) << stats;
    EXPECT_EQ(r().timing, "fixed");
    uint64_t sum = 0;
    for (const auto& f : r().functions) sum += f.exclusive.insns;
    EXPECT_EQ(sum, r().total.insns);
    // At 64 MHz and 2 cycles an instruction, 31.25 ns each (the monitor's first few run
    // before the PLL is up, slower).
    EXPECT_EQ(r().cpi, 2u);
    EXPECT_EQ(r().mclk_hz, 64000000u);
    EXPECT_GE(r().awake_ns, r().total.insns * 3125 / 100);
    EXPECT_LE(r().awake_ns, r().total.insns * 3125 / 100 + 20000);
    EXPECT_LT(r().awake_ns, r().virtual_ns);
    EXPECT_DOUBLE_EQ(r().awake_fraction, double(r().awake_ns) / double(r().virtual_ns));
}

// A loop that calls a function in every pass (5 ms of it): every call counted, each pass
// costing its own 4 instructions and the call's 2.
TEST_F(ProfileRun, ACallInEveryPassOfALoopIsCountedEachPass) {
    const auto& poll = fn("poll_calls");
    const auto& load = fn("load_word");
    EXPECT_EQ(poll.calls, 1u);
    EXPECT_GT(load.calls, 10000u);
    EXPECT_EQ(load.exclusive.insns, 2 * load.calls);
    EXPECT_EQ(load.max_call.insns, 2u);
    EXPECT_EQ(poll.exclusive.insns, 4 * load.calls + 4);
    EXPECT_EQ(poll.inclusive.insns, 6 * load.calls + 4);
}

TEST_F(ProfileRun, TheSameFiguresWithFastForwardOff) {
    std::string on, off;
    // At the fixed CPI (the cycle model's runs both ways are its own test below).
    profile("--timing fixed", "on_again", &on);
    Report r_off = profile("--timing fixed --no-fast-forward", "off", &off);
    EXPECT_FALSE(r_off.fast_forward);
    size_t at = on.find("\"fast_forward\": true");
    ASSERT_NE(at, std::string::npos);
    on.replace(at, 20, "\"fast_forward\": false");
    EXPECT_EQ(on, off);
}

TEST_F(ProfileRun, TheFileReadsBackToTheSameText) {
    std::string text;
    Report a = profile("", "again", &text);
    EXPECT_EQ(sim::prof::to_json(a), text);
}

// Under the cycle model the cycles are the core's own count, every one of them charged once
// (the exception entry's to the handler's source), and fast-forward changes none of them.
TEST_F(ProfileRun, UnderTheCycleModelEveryCycleOfTheCoreIsChargedOnce) {
    std::string on, off;
    Report a = profile("--timing arm7 --stats " + (dir() / "stats_arm7.json").string(), "arm7", &on);
    EXPECT_EQ(a.timing, "arm7");
    std::string stats = read_file((dir() / "stats_arm7.json").string());
    EXPECT_NE(stats.find("\"cycles\": " + std::to_string(a.total.cycles)), std::string::npos) << stats;
    EXPECT_NE(stats.find("\"timing\": \"arm7\"}"), std::string::npos) << stats;
    const auto* t2 = a.source("IRQ TIMER2");
    ASSERT_NE(t2, nullptr);
    const auto& isr = *a.function("isr_exact");
    EXPECT_EQ(t2->min.cycles, t2->max.cycles);
    EXPECT_GT(t2->min.cycles * t2->runs, isr.exclusive.cycles);  // the entry and the dispatch too
    EXPECT_EQ(a.function("rec")->inclusive.insns, 37u);
    Report b = profile("--timing arm7 --no-fast-forward", "arm7_off", &off);
    size_t at = on.find("\"fast_forward\": true");
    ASSERT_NE(at, std::string::npos);
    on.replace(at, 20, "\"fast_forward\": false");
    EXPECT_EQ(on, off);
}

// ARM and Thumb mixed inside the core's slices (tests/images/interwork): each function's calls,
// instructions and cycles as interwork.S counts them, at the fixed CPI (cycles = instructions x
// CPI, the whole run's too) and under the cycle model (each instruction's documented cost, code
// and data in SDRAM: an ARM S fetch 2 cycles, N 5; a Thumb S 1, N 4; a data word N 5, S 2; an
// I cycle 1; a special register 2; the SEGS latch's byte 14), fast-forward on and off alike.
// The runs: 1, 2 and 1000 calls each way (1003 in all), then timer 2 interrupting a Thumb
// loop of 100,000 calls of a Thumb step that returns without a BX, its ARM handler calling
// Thumb code.
struct MixCase {
    const char* name;
    uint64_t calls;  // 0: one a run of timer 2's handler
    uint64_t insns, cycles;  // a call: instructions; cycles under the cycle model
};
constexpr uint64_t kN = 1003;
const MixCase kMix[] = {
    // push 12, mov 2, a literal 8, the latch 19; a pass mov 2, bx 9, subs 2, bne 9 (the last 2);
    // the latch 19, pop 10, bx 9
    {"arm_calls_thumb", 3, 4 * kN + 7 * 3, 22 * kN + 72 * 3},
    {"thumb_leaf", kN, 2 * kN, 7 * kN},                       // adds 1, bx 6
    {"thumb_calls_arm", 3, 7 * 3, 52 * 3},                    // push 12, 2, 8, mov 2, bx 9, pop 10, bx 9
    // push 9, the latch 18; a pass BL 7, subs 1, bne 6 (the last 1); the latch 18, pop 7, bx 6
    {"thumb_calls_arm_loop", 3, 4 * kN + 5 * 3, 14 * kN + 53 * 3},
    {"arm_stub", kN, kN, 6 * kN},                             // bx pc 6
    {"arm_leaf", kN, 2 * kN, 11 * kN},                        // add 2, bx 9
    {"thumb_count", 1, 9, 90},                                // as thumb_calls_arm, and the latch twice
    // push 9; a pass BL 7, subs 1, bne 6 (the last 1); pop 7, bx 6
    {"thumb_count_loop", 1, 4 * 100000 + 3, 14 * 100000 + 17},
    {"thumb_step", 100000, 2 * 100000, 7 * 100000},          // adds 1, mov pc 6
    // push of 5 18, literal 8, mov 2, str to a register 7, literal 8, mov 2, bx 9, pop 16, subs pc 9
    {"isr_mixed", 0, 9, 79},
    // movs 1; a pass subs 1, bne 6 (the last 1); bx pc 6; bx lr 9
    {"thumb_walk", 0, 19, 67},
};

class ProfileInterwork : public ProfileRun, public testing::WithParamInterface<const char*> {};

TEST_P(ProfileInterwork, EachFunctionCostsWhatItsCodeCounts) {
    const std::string timing = GetParam();
    std::string on, off;
    Report r = profile("--timing " + timing, "interwork_" + timing, &on, kInterworkElf, kInterworkScript);
    const auto* t2 = r.source("IRQ TIMER2");
    ASSERT_NE(t2, nullptr);
    // A run of timer 2's 1 ms for each ms of the Thumb loop: 600,000 instructions of 2 cycles,
    // or 2,100,000 cycles, at 64 MHz.
    uint64_t loop_ms = timing == "fixed" ? 19 : 33;
    EXPECT_GE(t2->runs, loop_ms - 2);
    EXPECT_LE(t2->runs, loop_ms + 2);
    EXPECT_EQ(t2->min.insns, t2->max.insns);
    for (const auto& c : kMix) {
        const auto* f = r.function(c.name);
        ASSERT_NE(f, nullptr) << c.name;
        uint64_t calls = c.calls ? c.calls : t2->runs;
        EXPECT_EQ(f->calls, calls) << c.name;
        uint64_t insns = c.calls ? c.insns : c.insns * t2->runs;
        EXPECT_EQ(f->exclusive.insns, insns) << c.name;
        uint64_t cycles = timing == "fixed" ? insns * r.cpi : c.calls ? c.cycles : c.cycles * t2->runs;
        EXPECT_EQ(f->exclusive.cycles, cycles) << c.name;
    }
    uint64_t sum = 0;
    for (const auto& f : r.functions) sum += f.exclusive.insns;
    EXPECT_EQ(sum, r.total.insns);
    if (timing == "fixed") {
        EXPECT_EQ(r.total.cycles, r.total.insns * r.cpi);
    }
    profile("--timing " + timing + " --no-fast-forward", "interwork_off_" + timing, &off, kInterworkElf, kInterworkScript);
    size_t at = on.find("\"fast_forward\": true");
    ASSERT_NE(at, std::string::npos);
    on.replace(at, 20, "\"fast_forward\": false");
    EXPECT_EQ(on, off);
}
INSTANTIATE_TEST_SUITE_P(Timing, ProfileInterwork, testing::Values("fixed", "arm7"),
                         [](const auto& info) { return std::string(info.param) == "fixed" ? "Fixed" : "Arm7"; });

TEST(ProfileFile, OtherFilesAreRefused) {
    Report r;
    std::string err;
    const std::pair<const char*, const char*> cases[] = {
        {"", "not a readable profile"},
        {"[1, 2]", "not a boardsim profile"},
        {"{\"format\": \"other\"}", "not a boardsim profile"},
        {"{\"format\": \"boardsim-profile\", \"version\": 7}", "a profile of version 7, not 1"},
        {"{\"format\": \"boardsim-profile\", \"version\": 1}", "not a readable profile"},
    };
    for (const auto& [text, why] : cases) {
        EXPECT_FALSE(sim::prof::from_json(text, &r, &err)) << text;
        EXPECT_NE(err.find(why), std::string::npos) << text << ": " << err;
    }
}

TEST(ProfileCommand, ARawImageAndAnUnwritablePathAreRefusedBeforeTheRun) {
    std::string out;
    fs::path bin = fs::path(testing::TempDir()) / "profile_test_raw.bin";
    { std::ofstream(bin, std::ios::binary) << std::string(64, '\0'); }
    EXPECT_EQ(run_command(kBoardsim + " --fast --serial none --until 0.01 --profile /tmp/x.json " + bin.string(), &out), 2);
    EXPECT_NE(out.find("--profile: " + bin.string() + " is a raw image, without the ELF's symbols; give the ELF"),
              std::string::npos)
        << out;
    EXPECT_EQ(run_command(kBoardsim + " --fast --serial none --until 0.01 --profile /nonexistent/dir/p.json " + kElf, &out), 2);
    EXPECT_NE(out.find("--profile"), std::string::npos) << out;
}

TEST(ProfileCommand, CoverageAndProfileTogether) {
    fs::path d = fs::path(testing::TempDir()) / "profile_test_both";
    fs::create_directories(d);
    std::string out;
    EXPECT_EQ(run_command(kBoardsim + " --fast --quiet --serial none --script " + kScript + " --profile " +
                              (d / "p.json").string() + " --coverage " + (d / "c.info").string() + " " + kElf,
                          &out),
              0)
        << out;
    Report r;
    std::string err;
    EXPECT_TRUE(sim::prof::from_json(read_file((d / "p.json").string()), &r, &err)) << err;
    EXPECT_NE(read_file((d / "c.info").string()).find("FNDA:"), std::string::npos);
}

}  // namespace

// The call stack on a made-up image, fed block by block as the core would: what the stack
// holds after each step, where the run on the board would not show it in the figures.
namespace {

using sim::prof::Profiler;

struct FakeProbe : sim::prof::Probe {
    uint32_t sp_ = 0x1000, lr_ = 0, mode_ = 0x13;
    uint32_t sp() override { return sp_; }
    uint32_t lr() override { return lr_; }
    uint32_t mode() override { return mode_; }
    std::map<uint32_t, uint32_t> words;
    uint32_t peek32(uint32_t a) override { return words.count(a) ? words[a] : 0; }
    uint64_t uart_tx_bytes() override { return 0; }
    uint64_t cycles_now() override { return 0; }
};

// Functions at 0x0C000000 + 0x100 * i, 0x40 bytes each: f0 .. f3.
sim::cov::ImageDebug fake_image() {
    sim::cov::ImageDebug d;
    d.code_lo = 0x0C000000;
    d.code_hi = 0x0C000400;
    for (uint32_t i = 0; i < 4; i++) d.functions.push_back({0x0C000000 + 0x100 * i, 0x40, "f" + std::to_string(i), {}});
    return d;
}
constexpr uint32_t F(uint32_t i, uint32_t off = 0) { return 0x0C000000 + 0x100 * i + off; }

TEST(Profiler, RecursionFromOneCallSiteReturnsOneFrameAtATime) {
    auto img = fake_image();
    FakeProbe p;
    Profiler prof(img, p, 2);
    p.lr_ = F(3, 0x10);
    prof.block(F(0), 8);  // f0 called from f3
    for (uint32_t d = 1; d <= 3; d++) {
        p.lr_ = F(0, 0x20);  // f0 calls itself from 0x20
        p.sp_ -= 8;
        prof.block(F(0), 8);
    }
    EXPECT_EQ(prof.depth(), 4u);
    for (size_t d = 3; d >= 1; d--) {
        prof.block(F(0, 0x20), 4);  // back at the call site, the stack pointer as it was then
        p.sp_ += 8;
        EXPECT_EQ(prof.depth(), d);
    }
    EXPECT_EQ(prof.functions()[2].calls, 4u);
}

// Which loops the profiler lets fast-forward pass over: those whose passes it counts as the
// core's blocks would show them.
TEST(Profiler, TakesOnlyPassesInsideOneFunctionWithoutACall) {
    struct Case {
        const char* what;
        std::vector<uint32_t> pass;
        uint32_t lr;  // LR where the pass starts; f0's frame has F(3, 0x10)
        bool taken;
    };
    const Case cases[] = {
        {"a loop inside f0", {F(0, 8), F(0, 0xC), F(0, 0x10)}, F(3, 0x10), true},
        {"a call of f1 in every pass", {F(0, 8), F(0, 0xC), F(1), F(1, 4), F(0, 0x10)}, F(3, 0x10), false},
        {"a call of f0 itself (BL at 0x14)", {F(0, 0x10), F(0, 0x14)}, F(3, 0x10), false},
        {"back to f0's first instruction, the same call", {F(0), F(0, 4)}, F(3, 0x10), true},
        {"back to the first instruction with another LR", {F(0), F(0, 4)}, F(0, 0x18), false},
        {"the first instruction inside the pass", {F(0, 4), F(0)}, F(3, 0x10), false},
    };
    for (const auto& c : cases) {
        auto img = fake_image();
        FakeProbe p;
        p.words[F(0, 0x14)] = 0xEBFFFFF9;  // bl f0
        Profiler prof(img, p, 2);
        p.lr_ = F(3, 0x10);
        prof.block(F(0), 8);  // f0 called from f3
        p.lr_ = c.lr;
        EXPECT_EQ(prof.takes_pass(c.pass.data(), static_cast<uint32_t>(c.pass.size())), c.taken) << c.what;
    }
}

// A kernel that counts the ticks in its slots only at the ticks that mark a task, its
// `uncounted` above 0 in between: the runs of its tick handler that leave `uncounted` at 0
// marked the slots they left at 0 ticks and ready, the others marked none.
TEST(Profiler, MarksOfAKernelThatCountsItsSlotsOnlyAtTheTicksThatMarkOne) {
    auto img = fake_image();
    img.functions[1].name = "scheduler";
    constexpr uint32_t kTable = 0x0C200000, kUncounted = 0x0C200020;
    img.objects = {{kTable, 32, "tasks"}, {kUncounted, 8, "uncounted"}};
    FakeProbe p;
    auto state = [&](uint32_t ticks, bool ready, uint32_t uncounted) {
        p.words[kTable] = F(2);  // slot 0: f2, period 5; slot 1 free
        p.words[kTable + 4] = 5;
        p.words[kTable + 8] = ticks;
        p.words[kTable + 12] = ready;
        p.words[kUncounted] = uncounted;
    };
    Profiler prof(img, p, 2);
    p.lr_ = F(3, 0x10);
    prof.block(F(0), 8);  // f0, the main loop, interrupted by each tick in turn
    auto tick = [&](uint32_t ticks, bool ready, uint32_t uncounted) {
        p.lr_ = F(0, 0x8);
        prof.block(F(1), 8);  // the handler (its table read at the call) ...
        state(ticks, ready, uncounted);
        prof.block(F(0, 0x8), 4);  // ... and its return (the table read again)
    };
    state(0, false, 2);
    tick(0, true, 3);   // not counted: nothing marked, whatever the slot shows
    state(0, false, 3);
    tick(0, true, 0);   // counted, left at 0 and ready: marked
    tick(0, true, 0);   // marked again while still ready: dropped
    state(2, false, 0);
    tick(3, false, 0);  // counted, not due
    ASSERT_EQ(prof.tasks().size(), 1u);
    EXPECT_EQ(prof.tasks()[0].activations, 2u);
    EXPECT_EQ(prof.tasks()[0].dropped, 1u);
}

TEST(Profiler, AnInterruptTakenAtAReturnAddressEndsBeforeTheReturnIsSeen) {
    auto img = fake_image();
    FakeProbe p;
    Profiler prof(img, p, 2);
    p.lr_ = F(3, 0x10);
    prof.block(F(0), 8);     // f0
    p.lr_ = F(0, 0x8);
    prof.block(F(1), 12);    // f0 calls f1
    prof.stopped(F(0, 0x8)); // f1 returned; the slice ends at the return address
    // An IRQ there: LR = the return address + 4, in IRQ mode with its own stack.
    prof.exception(0x12, 0x18, F(0, 0xC), 0x13, 13);
    p.mode_ = 0x12;
    p.sp_ = 0x2000;
    prof.block(0x18, 4);     // the monitor's vector
    p.lr_ = F(0, 0xC);
    prof.block(F(2), 16);    // the handler f2
    EXPECT_EQ(prof.contexts(), 2u);
    EXPECT_EQ(prof.depth(), 1u);
    p.mode_ = 0x13;
    p.sp_ = 0x1000;
    prof.block(F(0, 0x8), 4);  // back: the handler's context ends, then f1's frame
    EXPECT_EQ(prof.contexts(), 1u);
    EXPECT_EQ(prof.depth(), 1u);
    prof.stopped(F(0, 0xC));
    // The handler's 4 + the vector's 1 are its source's; f0's and f1's own are not in them.
    ASSERT_EQ(prof.sources().size(), 1u);
    EXPECT_EQ(prof.sources()[0].name, "IRQ TIMER0");
    EXPECT_EQ(prof.sources()[0].total.insns, 5u);
    EXPECT_EQ(prof.functions()[2 + 1].inclusive.insns, 3u);  // f1
    EXPECT_EQ(prof.functions()[2 + 2].inclusive.insns, 4u);  // f2
    EXPECT_EQ(prof.total().insns, 2u + 3u + 1u + 4u + 1u);
}

TEST(Profiler, AResetDropsEveryStack) {
    auto img = fake_image();
    FakeProbe p;
    Profiler prof(img, p, 2);
    prof.block(F(0), 8);
    p.lr_ = F(0, 4);
    prof.block(F(1), 8);
    prof.exception(0x12, 0x18, F(1, 8), 0x13, 13);
    prof.block(F(2), 8);
    prof.block(0, 4);  // the reset vector
    EXPECT_EQ(prof.contexts(), 1u);
    EXPECT_EQ(prof.depth(), 0u);
    EXPECT_EQ(prof.sources()[0].runs, 0u);  // the handler never returned
}

}  // namespace
