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
    void thumb_code(const std::vector<uint32_t>& halves) {
        for (size_t i = 0; i < halves.size(); i++) {
            uint32_t& w = words[kCode + 2 * (i & ~size_t{1})];
            w = (i & 1) ? (w & 0xFFFF) | (halves[i] << 16) : (w & 0xFFFF0000u) | halves[i];
        }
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

// Counting loops as the compiler arranges them in both states, tested by any condition on a
// compare of the counter with a fixed value, and entered at any of their instructions.
struct CountCase {
    const char* name;
    bool thumb;
    std::vector<uint32_t> code;  // instruction words, or Thumb halfwords
    unsigned start;              // the instruction the pass starts at
    unsigned copy;               // the register the loop keeps the count in
    uint32_t mem, r1, count_reg, nzcv;  // the counter in memory at [r0], r1, the copy, the flags
    uint64_t passes;
    uint32_t mem_after, reg_after, nzcv_after;  // after `passes` passes
};
// ldr r3, [r0]; subs r3, #1; str r3, [r0]; ldr r3, [r0]; cmp r3, #0; bne 1b
const std::vector<uint32_t> kThumbDelay = {0x6803, 0x3b01, 0x6003, 0x6803, 0x2b00, 0xd1f9};
const CountCase kCountCases[] = {
    {"ThumbBottomTest", true, kThumbDelay, 0, 3, 1000, 0, 1000, 0x2, 999, 1, 1, 0x2},
    // ... bgt 1b: down while above 0
    {"ThumbSignedAboveZero", true, {0x6803, 0x3b01, 0x6003, 0x6803, 0x2b00, 0xdcf9}, 0, 3, 10, 0, 10, 0x2, 9, 1, 1,
     0x2},
    // ldr r3, [r0]; adds r3, #1; str r3, [r0]; ldr r3, [r0]; cmp r3, r1; blt 1b: up from -5 to 3
    {"ThumbSignedUpToARegister", true, {0x6803, 0x3301, 0x6003, 0x6803, 0x428b, 0xdbf9}, 0, 3, 0xFFFFFFFBu, 3,
     0xFFFFFFFBu, 0xA, 7, 2, 2, 0x8},
    // ldr r3, [r0]; subs r2, r3, #1; str r2, [r0]; cmp r3, #0; bne 1b: the old count tested
    {"ThumbPostDecrement", true, {0x6803, 0x1e5a, 0x6002, 0x2b00, 0xd1fa}, 0, 3, 4, 0, 4, 0x2, 4, 0, 1, 0x2},
    // subs r3, #1; bcs 1b: a register down past 0
    {"ThumbRegisterPastZero", true, {0x3b01, 0xd2fd}, 0, 3, 0, 0, 5, 0x2, 5, 0, 0, 0x6},
    // The same entered at its branch, the flags as the subtraction of 6 left them.
    {"ThumbEnteredAtTheBranch", true, {0x3b01, 0xd2fd}, 1, 3, 0, 0, 5, 0x2, 6, 0, 0xFFFFFFFFu, 0x8},
    // The delay entered at its compare: the register holds the count the pass before left.
    {"ThumbEnteredAtTheCompare", true, kThumbDelay, 4, 3, 1000, 0, 1000, 0x8, 1000, 0, 0, 0x6},
    // subs r3, #1; mov r12, r0; bne 1b: a high-register move leaves the flags
    {"ThumbHighRegisterMoveKeepsTheFlags", true, {0x3b01, 0x4684, 0xd1fc}, 0, 3, 0, 0, 5, 0x2, 4, 0, 1, 0x2},
    // adds r3, #1; cmp r1, r3; bne 1b: up to r1, the counter the second operand
    {"ThumbUpToTheFirstOperand", true, {0x3301, 0x4299, 0xd1fc}, 0, 3, 0, 50, 10, 0x2, 39, 0, 49, 0x2},
    // ldr r1, [r0]; sub r1, r1, #1; str r1, [r0]; cmp r1, #10; bhi 1b: down while above 10
    {"ArmUnsignedAboveTen", false, {0xe5901000, 0xe2411001, 0xe5801000, 0xe351000a, 0x8afffffa}, 0, 1, 100, 100, 100,
     0x2, 89, 11, 11, 0x2},
    // add r3, r3, #1; cmp r1, r3; bne 1b
    {"ArmUpToTheFirstOperand", false, {0xe2833001, 0xe1510003, 0x1afffffc}, 0, 3, 0, 50, 10, 0x2, 39, 0, 49, 0x2},
};
class CountingLoop : public testing::TestWithParam<CountCase> {};
TEST_P(CountingLoop, KnowsItsPassesAndTheStateAfterThem) {
    const CountCase& c = GetParam();
    FakeBus bus;
    if (c.thumb)
        bus.thumb_code(c.code);
    else
        bus.code(c.code);
    bus.words[kData] = c.mem;
    CoreState s = at(kCode + (c.thumb ? 2 : 4) * c.start);
    s.r[1] = c.r1;
    s.r[c.copy] = c.count_reg;
    s.cpsr = (c.nzcv << 28) | (c.thumb ? 0xF3u : 0xD3u);
    LoopPlan p;
    ASSERT_TRUE(p.analyze(s, bus)) << p.refusal();
    EXPECT_EQ(p.pass_instructions(), c.code.size());
    EXPECT_EQ(p.passes(), c.passes);
    EXPECT_EQ(p.writes_memory(), c.mem != c.mem_after);
    CoreState after;
    uint32_t addr = 0, value = c.mem;
    p.state_after(p.passes(), &after, &addr, &value);
    EXPECT_EQ(value, c.mem_after);
    if (p.writes_memory()) EXPECT_EQ(addr, kData);
    EXPECT_EQ(after.r[c.copy], c.reg_after);
    EXPECT_EQ(after.cpsr, (c.nzcv_after << 28) | (s.cpsr & 0x0FFFFFFFu));  // the T bit kept
    for (int r : {0, 4, 13, 14, 15}) EXPECT_EQ(after.r[r], s.r[r]) << "r" << r;
}
INSTANTIATE_TEST_SUITE_P(Loops, CountingLoop, testing::ValuesIn(kCountCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ThumbRefusal {
    const char* name;
    std::vector<uint32_t> code;
    unsigned start;
    uint32_t r3, nzcv;
    const char* why;
};
class ThumbNotPassedOver : public testing::TestWithParam<ThumbRefusal> {};
const ThumbRefusal kThumbRefusals[] = {
    // ldr r1, [r0]; subs r1, #1; str r1, [r0]; str r1, [r0, #4]; cmp r1, #0; bne 1b
    {"StoresToASecondWord", {0x6801, 0x3901, 0x6001, 0x6041, 0x2900, 0xd1f9}, 0, 0, 0x2,
     "stores to a second memory word"},
    // ldrh r1, [r0]; subs r1, #1; strh r1, [r0]; bne 1b
    {"StoresHalfwords", {0x8801, 0x3901, 0x8001, 0xd1fb}, 0, 0, 0x2, "halfword store"},
    // bl 1f; 1: b 0b
    {"Calls", {0xf000, 0xf800, 0xe7fc}, 0, 0, 0x2, "call in Thumb state"},
    // bx r3 with r3 even
    {"SwitchesToArmState", {0x4718}, 0, kCode, 0x2, "switch to ARM state"},
    // swi 0; b 1b
    {"CallsTheSystem", {0xdf00, 0xe7fd}, 0, 0, 0x2, "coprocessor or software interrupt"},
    // push {r1, r2}; pop {r1, r2}; b 1b
    {"Pushes", {0xb406, 0xbc06, 0xe7fc}, 0, 0, 0x2, "store multiple"},
    // muls r1, r3; bne 1b
    {"MultipliesSettingFlags", {0x4359, 0xd1fd}, 0, 3, 0x2, "multiply setting flags"},
    // mov r1, r3 encoded as a high-register move (0x46xx): not an ARM7TDMI instruction
    {"MovesBetweenLowRegistersAsHigh", {0x4619, 0xe7fd}, 0, 3, 0x2, "unknown instruction"},
    // The delay entered at its compare with a register that is no count the pass before left.
    {"ACopyOfNoPassBefore", kThumbDelay, 4, 7, 0x2, "reads a value the pass changes before setting it"},
    // subs r3, #1; bcs 1b entered at the branch with a carry no subtraction of r3 + 1 gives.
    {"FlagsOfNoPassBefore", {0x3b01, 0xd2fd}, 1, 0xFFFFFFFFu, 0x2, "reads a value the pass changes before setting it"},
};
TEST_P(ThumbNotPassedOver, IsRefused) {
    const ThumbRefusal& c = GetParam();
    FakeBus bus;
    bus.thumb_code(c.code);
    bus.words[kData] = 1000;
    CoreState s = at(kCode + 2 * c.start);
    s.r[1] = 5;
    s.r[3] = c.r3;
    s.cpsr = (c.nzcv << 28) | 0xF3u;
    LoopPlan p;
    EXPECT_FALSE(p.analyze(s, bus));
    EXPECT_STREQ(p.refusal(), c.why);
}
INSTANTIATE_TEST_SUITE_P(Loops, ThumbNotPassedOver, testing::ValuesIn(kThumbRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoopAnalysis, ThumbPollsOfABytePassOverForAsLongAsItReadsTheSame) {
    FakeBus bus;
    // nop; 1: ldr r3, =kReg; ldrb r2, [r3]; lsls r2, r2, #30; bpl 1b; (the literal word-aligned)
    bus.thumb_code({0x46c0, 0x4b02, 0x781a, 0x0792, 0xd5fb, 0, kReg & 0xFFFF, kReg >> 16});
    bus.steady[kReg] = 0x1;
    CoreState s = at(kCode + 2);
    s.cpsr = 0x000000F3;
    LoopPlan p;
    ASSERT_TRUE(p.analyze(s, bus)) << p.refusal();
    EXPECT_EQ(p.pass_instructions(), 4u);
    EXPECT_EQ(p.passes(), UINT64_MAX);
    CoreState after;
    uint32_t addr, value;
    p.state_after(77, &after, &addr, &value);
    EXPECT_EQ(after.r[3], kReg);
    EXPECT_EQ(after.r[2], 0x40000000u);
    EXPECT_EQ(after.r[15], kCode + 2);
    EXPECT_EQ(after.cpsr, 0x000000F3u);  // lsls: not negative, not zero, the carry out 0
    bus.steady[kReg] = 0x2;  // bit 1 set: the loop ends
    EXPECT_FALSE(p.analyze(s, bus));
}

TEST(LoopAnalysis, InThumbStateThePCReadsFourAhead) {
    FakeBus bus;
    bus.thumb_code({0x46c0, 0x467a, 0x3b01, 0xd1fc});  // nop; 1: mov r2, pc; subs r3, #1; bne 1b
    CoreState s = at(kCode + 2);
    s.r[3] = 5;
    s.cpsr = 0x200000F3;
    LoopPlan p;
    ASSERT_TRUE(p.analyze(s, bus)) << p.refusal();
    EXPECT_EQ(p.passes(), 4u);
    CoreState after;
    uint32_t addr, value;
    p.state_after(4, &after, &addr, &value);
    EXPECT_EQ(after.r[2], kCode + 6);
    EXPECT_EQ(after.r[3], 1u);
}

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
    uint64_t thumb_ff = 0;        // of them, in Thumb state
    std::vector<uint64_t> tx_thumb_ff;

    explicit LoopsRun(bool fast_forward, TimingModel timing = TimingModel::Fixed, const char* image = "loops") {
        std::string err;
        if (!board.load_elf(std::string(BOARD_IMAGES_DIR) + "/" + image + ".elf", &err)) ADD_FAILURE() << err;
        board.uart0().on_tx = [this](uint8_t b) {
            out.push_back(static_cast<char>(b));
            tx_time.push_back(board.now());
            tx_ff.push_back(board.cpu().fast_forwarded());
            tx_thumb_ff.push_back(thumb_ff);
        };
        Cpu::BlockObserver o;
        o.passed = [](const uint32_t*, uint32_t n, uint64_t passes, void* user) {
            auto* self = static_cast<LoopsRun*>(user);
            if (self->board.cpu().cpsr() & 0x20u) self->thumb_ff += n * passes;
        };
        o.user = this;
        board.cpu().observe_blocks(o);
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
    // For each line of the output, the Thumb instructions passed over from the first byte of
    // the line before (the start of the run) to its own first byte.
    std::map<std::string, uint64_t> ff_per_line() const {
        std::map<std::string, uint64_t> r;
        uint64_t before = 0;
        for (size_t at = 0; at < out.size(); at = out.find('\n', at) + 1) {
            r[out.substr(at, out.find('\n', at) - at)] = tx_thumb_ff[at] - before;
            before = tx_thumb_ff[at];
            if (out.find('\n', at) == std::string::npos) break;
        }
        return r;
    }
    // The same both ways: the output and when each byte left, where and when the run
    // halted, the core's registers and SDRAM.
    void expect_same_as(LoopsRun& plain) {
        EXPECT_EQ(out, plain.out);
        EXPECT_EQ(tx_time, plain.tx_time);
        EXPECT_TRUE(plain.board.halted());
        EXPECT_EQ(halt_instructions, plain.halt_instructions);
        EXPECT_EQ(halt_cycles, plain.halt_cycles);
        EXPECT_EQ(halt_time, plain.halt_time);
        for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; r++) EXPECT_EQ(board.cpu().reg(r), plain.board.cpu().reg(r));
        EXPECT_EQ(board.cpu().reg(UC_ARM_REG_SP), plain.board.cpu().reg(UC_ARM_REG_SP));
        EXPECT_EQ(board.cpu().reg(UC_ARM_REG_LR), plain.board.cpu().reg(UC_ARM_REG_LR));
        EXPECT_EQ(board.cpu().pc(), plain.board.cpu().pc());
        EXPECT_EQ(board.cpu().cpsr(), plain.board.cpu().cpsr());
        std::vector<uint8_t> a(MemoryMap::kSdramSize), b(MemoryMap::kSdramSize);
        ASSERT_TRUE(board.read_sdram(MemoryMap::kSdramBase, a.data(), a.size()));
        ASSERT_TRUE(plain.board.read_sdram(MemoryMap::kSdramBase, b.data(), b.size()));
        EXPECT_TRUE(a == b) << "SDRAM differs";
        EXPECT_EQ(plain.board.cpu().fast_forwarded(), 0u);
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

// ---- the Thumb loops image, both ways ---------------------------------------------------

class ThumbLoopsBothWays : public testing::TestWithParam<TimingModel> {};
TEST_P(ThumbLoopsBothWays, RunTheSameWithAndWithout) {
    LoopsRun ff(true, GetParam(), "loops_thumb"), plain(false, GetParam(), "loops_thumb");
    ASSERT_NE(plain.out.find("loops_thumb: done\n"), std::string::npos) << plain.out;
    ff.expect_same_as(plain);
    // It halts in Thumb state.
    EXPECT_NE(plain.board.cpu().cpsr() & 0x20u, 0u);
    // The interrupts landed in the middle of the delays (the handler saw counts left).
    for (const char* name : {"delay_bottom", "delay_top", "down_O2", "gt_Os", "up_O2", "post_Os", "two_words"}) {
        size_t at = plain.out.find(std::string("loops_thumb: ") + name + " irqs ");
        ASSERT_NE(at, std::string::npos) << name;
        std::string line = plain.out.substr(at, plain.out.find('\n', at) - at);
        EXPECT_EQ(line.find(" irqs 0 "), std::string::npos) << line;
        EXPECT_EQ(line.find(" sum 0x00000000 "), std::string::npos) << line;
    }
}

TEST_P(ThumbLoopsBothWays, PassesOverThePollsAndDelaysButNotLoopsWritingTwoWords) {
    LoopsRun ff(true, GetParam(), "loops_thumb");
    ASSERT_NE(ff.out.find("loops_thumb: done\n"), std::string::npos) << ff.out;
    // Thumb instructions passed over up to each line: the image's only Thumb code is its
    // loops. The delays run 40,000 to 300,000 instructions each, timer 0 interrupting every
    // 8,000 (fixed) or 2,000 to 3,000 (the cycle model, where a slice then runs up to the
    // next interrupt and leaves less to pass over).
    const uint64_t least = GetParam() == TimingModel::Fixed ? 20000 : 3000;
    int loops = 0;
    for (const auto& [line, n] : ff.ff_per_line()) {
        std::string name = line.substr(0, line.find(" irqs"));
        if (name.find("two") != std::string::npos) {
            EXPECT_EQ(n, 0u) << line;
        } else if (name.find("delay_one") == std::string::npos && name.find("delay_none") == std::string::npos &&
                   name.find("done") == std::string::npos) {
            EXPECT_GE(n, least) << line;
            loops++;
        }
    }
    EXPECT_EQ(loops, 4 + 3 + 2 * 7);  // the polls, the written-out delays, both builds' delays
}

INSTANTIATE_TEST_SUITE_P(Timing, ThumbLoopsBothWays, testing::Values(TimingModel::Fixed, TimingModel::Arm7),
                         [](const auto& info) { return info.param == TimingModel::Fixed ? "Fixed" : "Arm7"; });

}  // namespace
}  // namespace sim
