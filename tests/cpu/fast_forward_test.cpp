// Fast-forward over polling and delay loops: the loop analysis on small pieces of code, and
// the loops test image run with and without fast-forward, which must agree in everything.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <map>
#include <string>
#include <vector>

#include "board/board.h"
#include "chip/uart.h"
#include "core/memory.h"
#include "cpu/cpu.h"
#include "cpu/loops.h"

namespace sim {
namespace {

// ---- the analysis --------------------------------------------------------------------

constexpr uint32_t kCode = 0x0C000000;
constexpr uint32_t kData = 0x0C001000;
constexpr uint32_t kReg = 0x01D00018;  // a register that may be polled
constexpr uint32_t kCount = 0x01D50038;  // one that moves with time

// Code and data words, and the registers that can be read without an effect.
struct FakeBus : LoopBus {
    std::map<uint32_t, uint32_t> words;
    std::map<uint32_t, uint32_t> steady;
    bool memory(uint32_t a) override { return a >= 0x0C000000 && a < 0x0C800000; }
    bool writable(uint32_t a) override { return memory(a); }
    bool fetch(uint32_t a, uint32_t* v) override { return load(a, 4, v); }
    bool load(uint32_t a, unsigned size, uint32_t* v) override {
        if (!memory(a)) {
            auto it = steady.find(a);
            if (it == steady.end()) return false;
            *v = it->second;
            return true;
        }
        auto it = words.find(a & ~3u);
        uint32_t w = it == words.end() ? 0 : it->second;
        *v = size == 4 ? w : (w >> ((a & 3) * 8)) & (size == 1 ? 0xFF : 0xFFFF);
        return true;
    }
    void code(const std::vector<uint32_t>& insns) {
        for (size_t i = 0; i < insns.size(); i++) words[kCode + 4 * i] = insns[i];
    }
};

CoreState at(uint32_t pc) {
    CoreState s{};
    s.r[0] = kData;
    s.r[2] = kReg - 24;
    s.r[13] = kData + 0x100;
    s.r[15] = pc;
    s.cpsr = 0x600000D3;  // SVC, Z and C set
    return s;
}

// The board support's delay loop: the counter in memory at [sp, #4].
const std::vector<uint32_t> kDelay = {
    0xe59d3004,  // 1: ldr r3, [sp, #4]
    0xe2433001,  //    sub r3, r3, #1
    0xe58d3004,  //    str r3, [sp, #4]
    0xe59d3004,  //    ldr r3, [sp, #4]
    0xe3530000,  //    cmp r3, #0
    0x1afffff9,  //    bne 1b
};

struct DelayCase {
    const char* name;
    unsigned start;   // the instruction the pass starts at
    uint32_t count;   // the counter in memory then
    uint32_t r3;      // and the register copy
    uint64_t passes;  // passes that run as the first
    // After min(passes, 5) passes: the counter, the register copy (the flags are C alone,
    // from a compare of a count not yet 0).
    uint32_t count_after, r3_after;
};
class DelayLoop : public testing::TestWithParam<DelayCase> {};
const DelayCase kDelayCases[] = {
    {"AtTheLoad", 0, 1000, 1000, 999, 995, 995},
    {"AfterTheStore", 3, 999, 999, 999, 994, 994},
    {"BetweenSubtractAndStore", 2, 1000, 999, 999, 995, 994},
    {"LastButOne", 0, 2, 2, 1, 1, 1},
    {"FromTheTop", 0, 0x80000001u, 0x80000001u, 0x80000000u, 0x7FFFFFFCu, 0x7FFFFFFCu},
};

TEST_P(DelayLoop, KnowsThePassesBeforeTheLastAndTheStateAfterAnyOfThem) {
    const DelayCase& c = GetParam();
    FakeBus bus;
    bus.code(kDelay);
    CoreState s = at(kCode + 4 * c.start);
    s.r[3] = c.r3;
    s.cpsr = c.r3 ? 0x200000D3 : 0x600000D3;  // as the cmp left them
    bus.words[kData + 0x104] = c.count;
    LoopPlan p;
    ASSERT_TRUE(p.analyze(s, bus)) << p.refusal();
    EXPECT_EQ(p.pass_instructions(), 6u);
    EXPECT_TRUE(p.writes_memory());
    EXPECT_EQ(p.passes(), c.passes);
    uint64_t j = std::min<uint64_t>(p.passes(), 5);
    CoreState after;
    uint32_t addr = 0, value = 0;
    p.state_after(j, &after, &addr, &value);
    EXPECT_EQ(addr, kData + 0x104u);
    EXPECT_EQ(value, c.count_after);
    EXPECT_EQ(after.r[3], c.r3_after);
    EXPECT_EQ(after.cpsr, 0x200000D3u);
    for (int r = 0; r < 16; r++)
        if (r != 3) EXPECT_EQ(after.r[r], s.r[r]) << "r" << r;
}
INSTANTIATE_TEST_SUITE_P(Loops, DelayLoop, testing::ValuesIn(kDelayCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoopAnalysis, TheLastPassesOfADelayLandWhereTheCoreWouldBe) {
    // 7 passes from 7: the plan for 6, then the 7th would leave (it is not the first's).
    FakeBus bus;
    bus.code(kDelay);
    CoreState s = at(kCode);
    s.r[3] = 7;
    s.cpsr = 0x200000D3;
    bus.words[kData + 0x104] = 7;
    LoopPlan p;
    ASSERT_TRUE(p.analyze(s, bus)) << p.refusal();
    ASSERT_EQ(p.passes(), 6u);
    CoreState after;
    uint32_t addr = 0, value = 0;
    p.state_after(6, &after, &addr, &value);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(after.r[3], 1u);
    EXPECT_EQ(after.cpsr & 0xF0000000u, 0x20000000u);  // cmp 1, 0: C set, Z clear
}

TEST(LoopAnalysis, APollingLoopRepeatsForAsLongAsTheRegisterReadsTheSame) {
    FakeBus bus;
    bus.code({0xe5923018, 0xe3130c02, 0x1afffffc});  // 1: ldr r3, [r2, #24]; tst r3, #512; bne 1b
    bus.steady[kReg] = 0x200;
    CoreState s = at(kCode);
    LoopPlan p;
    ASSERT_TRUE(p.analyze(s, bus)) << p.refusal();
    EXPECT_EQ(p.pass_instructions(), 3u);
    EXPECT_EQ(p.passes(), UINT64_MAX);
    EXPECT_FALSE(p.writes_memory());
    CoreState after;
    uint32_t addr, value;
    p.state_after(1000, &after, &addr, &value);
    EXPECT_EQ(after.r[3], 0x200u);
    EXPECT_EQ(after.cpsr & 0xC0000000u, 0u);  // tst gave not zero, not negative
    // Entered at its test or at its branch, the pass reads the last reading and the flags
    // first: the same in every pass while the register reads the same.
    for (uint32_t at_insn : {1u, 2u}) {
        CoreState t = at(kCode + 4 * at_insn);
        t.r[3] = 0x200;
        t.cpsr = 0x000000D3;  // as the tst left them
        LoopPlan q;
        EXPECT_TRUE(q.analyze(t, bus)) << "at " << at_insn << ": " << q.refusal();
        EXPECT_EQ(q.passes(), UINT64_MAX);
    }
    // Once the bit is clear the same code leaves the loop: no loop to pass over.
    bus.steady[kReg] = 0;
    EXPECT_FALSE(p.analyze(s, bus));
}

struct Refusal {
    const char* name;
    std::vector<uint32_t> code;
};
class NotPassedOver : public testing::TestWithParam<Refusal> {};
const Refusal kRefusals[] = {
    // The counter, and its copy in a second word.
    {"StoresToASecondWord", {0xe5901000, 0xe2411001, 0xe5801000, 0xe5801004, 0xe3510000, 0x1afffff9}},
    {"CountsInTwoWords",
     {0xe5901000, 0xe2411001, 0xe5801000, 0xe5902004, 0xe2822001, 0xe5802004, 0xe3510000, 0x1afffff7}},
    {"StoresBytes", {0xe5d01000, 0xe2411001, 0xe5c01000, 0xe3510000, 0x1afffffa}},
    {"PushesTwoWords", {0xe92d0006, 0xe8bd0006, 0xeafffffc}},
    {"WritesTheStatusRegister", {0xe321f0d3, 0xeafffffd}},
    {"CallsTheSystem", {0xef000000, 0xeafffffd}},
    {"CountsByTwo", {0xe5901000, 0xe2411002, 0xe5801000, 0xe3510000, 0x1afffffa}},
    {"ComparesTheCounterByOrder", {0xe5901000, 0xe2411001, 0xe5801000, 0xe351000a, 0x8afffffa}},
    {"HasTwoCounters", {0xe2444001, 0xe2855001, 0xe3540000, 0x1afffffb}},
    {"PollsACountThatMovesWithTime", {0xe59f1004, 0xe5913000, 0xeafffffc, kCount}},
};

TEST_P(NotPassedOver, IsRefused) {
    FakeBus bus;
    bus.code(GetParam().code);
    bus.words[kData] = 100;
    CoreState s = at(kCode);
    s.r[4] = 100;
    LoopPlan p;
    EXPECT_FALSE(p.analyze(s, bus));
    EXPECT_STRNE(p.refusal(), "");
}
INSTANTIATE_TEST_SUITE_P(Loops, NotPassedOver, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoopAnalysis, ACounterInARegisterIsACounterToo) {
    FakeBus bus;
    bus.code({0xe2544001, 0x1afffffd});  // 1: subs r4, r4, #1; bne 1b
    CoreState s = at(kCode);
    s.r[4] = 10;
    LoopPlan p;
    ASSERT_TRUE(p.analyze(s, bus)) << p.refusal();
    EXPECT_EQ(p.passes(), 9u);
    EXPECT_FALSE(p.writes_memory());
}

// ---- the loops image, both ways ---------------------------------------------------------

struct LoopsRun {
    Board board;
    std::string out;
    std::vector<ns_t> tx_time;
    std::vector<uint64_t> tx_ff;  // instructions passed over when each byte left

    explicit LoopsRun(bool fast_forward, TimingModel timing = TimingModel::Fixed) {
        std::string err;
        if (!board.load_elf(std::string(BOARD_IMAGES_DIR) + "/loops.elf", &err)) ADD_FAILURE() << err;
        board.uart0().on_tx = [this](uint8_t b) {
            out.push_back(static_cast<char>(b));
            tx_time.push_back(board.now());
            tx_ff.push_back(board.cpu().fast_forwarded());
        };
        board.cpu().set_fast_forward(fast_forward);
        board.cpu().set_timing(timing);
        board.power_on();
        while (!board.halted() && board.now() < 2 * NS_PER_S) board.run_until(board.now() + NS_PER_MS);
        halt_instructions = board.instructions();
        halt_cycles = board.cpu().cycles();
        halt_time = board.now();
    }
    uint64_t halt_instructions = 0;
    uint64_t halt_cycles = 0;
    ns_t halt_time = 0;
    // Instructions passed over between the first bytes of two lines of the output.
    uint64_t ff_between(const std::string& a, const std::string& b) const {
        size_t pa = out.find(a), pb = out.find(b);
        if (pa == std::string::npos || pb == std::string::npos) return ~0ull;
        return tx_ff[pb] - tx_ff[pa];
    }
};

// Under a fixed CPI and under the cycle model, where a pass costs the cycles of its
// instructions and of the registers it reads.
class FastForwardBothWays : public testing::TestWithParam<TimingModel> {};
TEST_P(FastForwardBothWays, TheLoopsImageRunsTheSameWithAndWithout) {
    LoopsRun ff(true, GetParam()), plain(false, GetParam());
    ASSERT_NE(plain.out.find("loops: done\n"), std::string::npos) << plain.out;
    EXPECT_EQ(ff.out, plain.out);
    EXPECT_EQ(ff.tx_time, plain.tx_time);
    // It ends in a halt after a delay, noticed at the first slice boundary after it.
    ASSERT_TRUE(plain.board.halted());
    EXPECT_EQ(ff.halt_instructions, plain.halt_instructions);
    EXPECT_EQ(ff.halt_cycles, plain.halt_cycles);
    EXPECT_EQ(ff.halt_time, plain.halt_time);
    for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; r++) EXPECT_EQ(ff.board.cpu().reg(r), plain.board.cpu().reg(r));
    EXPECT_EQ(ff.board.cpu().pc(), plain.board.cpu().pc());
    EXPECT_EQ(ff.board.cpu().cpsr(), plain.board.cpu().cpsr());
    std::vector<uint8_t> a(MemoryMap::kSdramSize), b(MemoryMap::kSdramSize);
    ASSERT_TRUE(ff.board.read_sdram(MemoryMap::kSdramBase, a.data(), a.size()));
    ASSERT_TRUE(plain.board.read_sdram(MemoryMap::kSdramBase, b.data(), b.size()));
    EXPECT_TRUE(a == b) << "SDRAM differs";
    // The interrupts landed in the middle of the delays (the handler saw counts left).
    if (GetParam() == TimingModel::Fixed)
        EXPECT_NE(plain.out.find("loops: delay_bottom irqs 15"), std::string::npos) << plain.out;
    else
        EXPECT_EQ(plain.out.find("loops: delay_bottom irqs 0\n"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.board.cpu().fast_forwarded(), 0u);
}

TEST_P(FastForwardBothWays, PassesOverThePollsAndDelaysButNotALoopWritingTwoWords) {
    LoopsRun ff(true, GetParam());
    ASSERT_NE(ff.out.find("loops: done\n"), std::string::npos) << ff.out;
    // The delays between those lines run 1.2 M, 0.9 M and 1 M instructions, the timer
    // interrupting every 8000: the core runs up to a slice of 5000 after each interrupt.
    // (Under the cycle model a pass costs more and the delays run fewer of them.)
    uint64_t most = GetParam() == TimingModel::Fixed ? 100000u : 50000u;
    EXPECT_GT(ff.ff_between("loops: poll_call", "loops: delay_bottom"), most);
    EXPECT_GT(ff.ff_between("loops: delay_bottom", "loops: delay_top"), most);
    EXPECT_GT(ff.ff_between("loops: delay_top", "loops: delay_subs"), most);
    // The two-word loop runs 0.6 M instructions: only UART0's waits around it are passed.
    EXPECT_LT(ff.ff_between("loops: two_words begin", "loops: two_words irqs"), 60000u);
}

INSTANTIATE_TEST_SUITE_P(Timing, FastForwardBothWays, testing::Values(TimingModel::Fixed, TimingModel::Arm7),
                         [](const auto& info) { return info.param == TimingModel::Fixed ? "Fixed" : "Arm7"; });

}  // namespace
}  // namespace sim
