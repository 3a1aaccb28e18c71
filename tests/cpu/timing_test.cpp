// The ARM7TDMI cycle model: each instruction class on the board, as the core's timings and
// the memory controller's settings give it (the cycles image), and the model's bus timings
// for the other regions and bus widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/board.h"
#include "core/memory.h"
#include "cpu/cpu.h"
#include "cpu/timing.h"

namespace sim {
namespace {

// The boot monitor's memory controller: 16-bit banks, ROM and latches at Tacc 14 clocks,
// SDRAM at Trcd 2 clocks with CAS latency 2.
constexpr uint32_t kMonitorRegs[13] = {0x11111110, 0x700, 0x700, 0x700, 0x700, 0x700, 0x700,
                                       0x18000,    0x18000, 0x860459, 0x10, 0x20, 0x20};

// Cycles of the board's accesses under those settings. ARM code from SDRAM: an S fetch is two
// sequential halfwords (1 + 1), an N fetch a new row and CAS latency (2 + 2) then one more.
constexpr uint64_t S = 2, N = 5;
constexpr uint64_t Nw = 5, Sw = 2, Nh = 4;  // data in SDRAM: a word N / S, a halfword or byte N
constexpr uint64_t I = 1, M = 4;            // an internal cycle; the multiplier's m (worst case)
constexpr uint64_t Sfr = CycleModel::kSfrCycles;
constexpr uint64_t Latch = 14;              // the SEGS latch's byte (Tacc 14)
// After the image sets Trcd to 4 clocks.
constexpr uint64_t S4 = 2, N4 = 7, Nw4 = 7;
// Thumb code from SDRAM: one halfword a fetch.
constexpr uint64_t TS = 1, TN = 4;

struct CycleCase {
    const char* name;
    uint64_t cycles;  // of the instruction
    uint64_t marker;  // of the store to the latch that ends its measure
};

// In the order of tests/images/cycles/cycles.S.
const CycleCase kCases[] = {
    {"data processing", S, N + Latch},
    {"a register-specified shift", S + I, N + Latch},
    {"data processing writing the PC", 2 * S + N, N + Latch},
    {"MUL", S + M * I, N + Latch},
    {"MLA", S + (M + 1) * I, N + Latch},
    {"UMULL", S + (M + 1) * I, N + Latch},
    {"UMLAL", S + (M + 2) * I, N + Latch},
    {"LDR", S + Nw + I, N + Latch},
    {"LDRB", S + Nh + I, N + Latch},
    {"LDRH", S + Nh + I, N + Latch},
    {"LDR of the PC", S + Nw + I + S + N, N + Latch},
    {"STR", N + Nw, N + Latch},
    {"STRB", N + Nh, N + Latch},
    {"STRH", N + Nh, N + Latch},
    {"LDM of 4", S + Nw + 3 * Sw + I, N + Latch},
    {"LDM with the PC", S + Nw + Sw + I + S + N, N + Latch},
    {"STM of 4", N + Nw + 3 * Sw, N + Latch},
    {"B", 2 * S + N, N + Latch},
    {"BL", 2 * S + N, N + Latch},
    {"SWP", S + 2 * Nw + I, N + Latch},
    {"MRS", S, N + Latch},
    {"MSR", S, N + Latch},
    {"a branch not taken", S, N + Latch},
    {"a branch taken", 2 * S + N, N + Latch},
    {"a condition that fails", S, N + Latch},
    {"LDR of a special register", S + Sfr + I, N + Latch},
    {"STR to a special register", N + Sfr, N + Latch},
    {"LDR from the literal pool", S + Nw + I, N + Latch},
    {"data processing, Trcd 4", S4, N4 + Latch},
    {"LDR, Trcd 4", S4 + Nw4 + I, N4 + Latch},
    {"B, Trcd 4", 2 * S4 + N4, N4 + Latch},
    {"Thumb ADD", TS, TN + Latch},
    {"Thumb LDR", TS + Nw + I, TN + Latch},
    {"Thumb STR", TN + Nw, TN + Latch},
    {"Thumb PUSH of 4", TN + Nw + 3 * Sw, TN + Latch},
    {"Thumb POP of 4", TS + Nw + 3 * Sw + I, TN + Latch},
    {"Thumb B", 2 * TS + TN, TN + Latch},
    {"Thumb BL", TS + 2 * TS + TN, TN + Latch},
    {"Thumb branch not taken", TS, TN + Latch},
    {"Thumb MUL", TS + M * I, TN + Latch},
    {"Thumb shift by a register", TS + I, TN + Latch},
};
constexpr size_t kCaseCount = sizeof(kCases) / sizeof(kCases[0]);

// The cycles image run to its end, with the core's cycles at each marker store.
struct CyclesRun {
    Board board;
    std::vector<uint64_t> marks;
    std::vector<ns_t> times;
    explicit CyclesRun(TimingModel timing) {
        std::string err;
        if (!board.load_elf(std::string(BOARD_IMAGES_DIR) + "/cycles.elf", &err)) ADD_FAILURE() << err;
        board.cpu().set_timing(timing);
        board.memory().on_segs_write = [this](uint8_t) {
            marks.push_back(board.cpu().cycles());
            times.push_back(board.now());
        };
        board.power_on();
        while (marks.size() < 2 * kCaseCount + 1 && board.now() < NS_PER_S)
            board.run_until(board.now() + NS_PER_MS);
    }
};

TEST(CycleModel, EachInstructionClassTakesTheDocumentedCycles) {
    CyclesRun r(TimingModel::Arm7);
    ASSERT_EQ(r.marks.size(), 2 * kCaseCount + 1);
    for (size_t i = 0; i < kCaseCount; i++)
        EXPECT_EQ(r.marks[2 * i + 1] - r.marks[2 * i], kCases[i].cycles + kCases[i].marker) << kCases[i].name;
}

TEST(CycleModel, AFixedCpiGivesEachInstructionTheSame) {
    CyclesRun r(TimingModel::Fixed);
    ASSERT_EQ(r.marks.size(), 2 * kCaseCount + 1);
    // The Thumb cases too, entered within a slice that began in ARM state (a BL is two).
    for (size_t i = 0; i < kCaseCount; i++) {
        uint64_t n = std::string(kCases[i].name) == "Thumb BL" ? 2 : 1;
        EXPECT_EQ(r.marks[2 * i + 1] - r.marks[2 * i], (n + 1) * Cpu::kCyclesPerInstruction) << kCases[i].name;
    }
}

TEST(CycleModel, VirtualTimeFollowsTheCycles) {
    CyclesRun r(TimingModel::Arm7);
    ASSERT_EQ(r.marks.size(), 2 * kCaseCount + 1);
    // At 64 MHz (the monitor's PLL) a cycle is 15.625 ns.
    double dt = static_cast<double>(r.times.back() - r.times.front());
    EXPECT_NEAR(dt, static_cast<double>(r.marks.back() - r.marks.front()) * 15.625, 1.0);
}

// Events come on time while the core is busy: a slice ends at the instruction (fixed CPI) or
// at the first block entered (cycle model) once its cycles reach the next event.
class EventsOnTime : public testing::TestWithParam<TimingModel> {};
TEST_P(EventsOnTime, TheCoreStopsWithinABlockOfTheNextEvent) {
    Board board;
    std::string err;
    ASSERT_TRUE(board.load_elf(std::string(BOARD_IMAGES_DIR) + "/loops.elf", &err)) << err;
    board.cpu().set_timing(GetParam());
    board.power_on();
    board.run_until(20 * NS_PER_MS);  // past the PLL's start: 64 MHz from here on
    // The loops image never idles: its time is its cycles.
    uint64_t c0 = board.cpu().cycles();
    ns_t t0 = board.now();
    std::vector<double> late;  // cycles the core ran past each event
    for (int k = 1; k <= 200; k++) {
        ns_t at = t0 + static_cast<ns_t>(k) * 37 * NS_PER_US + static_cast<ns_t>(k % 7) * 100;
        board.events().schedule_at(at, [&, at]() {
            late.push_back(static_cast<double>(board.cpu().cycles() - c0) - static_cast<double>(at - t0) / 15.625);
        });
    }
    board.run_until(t0 + 8 * NS_PER_MS);
    ASSERT_EQ(late.size(), 200u);
    double most = *std::max_element(late.begin(), late.end());
    EXPECT_GE(*std::min_element(late.begin(), late.end()), -1.0);
    EXPECT_LT(most, GetParam() == TimingModel::Fixed ? 2.0 * Cpu::kCyclesPerInstruction : 300.0);
}
INSTANTIATE_TEST_SUITE_P(Timing, EventsOnTime, testing::Values(TimingModel::Fixed, TimingModel::Arm7),
                         [](const auto& info) { return info.param == TimingModel::Fixed ? "Fixed" : "Arm7"; });

// ---- the model's bus timings, region by region -----------------------------------------

struct BusCase {
    const char* name;
    unsigned reg;    // a register of the memory controller changed from the monitor's
    uint32_t value;
    uint32_t insn;   // an ARM instruction
    uint32_t addr;   // where it runs
    uint32_t taken;  // its cycles
};

constexpr uint32_t kRomCode = 0x100, kSdramCode = 0x0C100000;
const BusCase kBusCases[] = {
    // ROM: 14 clocks a halfword, N and S alike.
    {"ROM fetch", 0, 0x11111110, 0xE1A00000, kRomCode, 28},                      // mov r0, r0
    {"ROM literal", 0, 0x11111110, 0xE59F0000, kRomCode, 28 + 28 + 1},           // ldr r0, [pc]
    {"ROM code, SDRAM data", 0, 0x11111110, 0xE5910000, kRomCode, 28 + 5 + 1},   // ldr r0, [r1]
    // Page mode (PMC 1, Tacp 3 clocks): a sequential halfword takes Tacp.
    {"ROM page mode", 1, 0x705, 0xE1A00000, kRomCode, 3 + 3},
    {"ROM access time", 1, 0x300, 0xE1A00000, kRomCode, 4 + 4},  // Tacc 4 clocks
    // SDRAM's bus width: 8 bits (a word is four accesses), 32 bits (one).
    {"SDRAM 8 bits", 0, 0x10111110, 0xE5910000, kSdramCode, 4 + (4 + 3) + 1},
    {"SDRAM 32 bits", 0, 0x12111110, 0xE5910000, kSdramCode, 1 + 4 + 1},
    // CAS latency 3 clocks.
    {"SDRAM CAS latency", 11, 0x30, 0xE5910000, kSdramCode, 2 + 6 + 1},
    // SWI and undefined: to the vectors in ROM.
    {"SWI", 0, 0x11111110, 0xEF000000, kSdramCode, 28 + 28 + 28},
    {"undefined", 0, 0x11111110, 0xE7F000F0, kSdramCode, 28 + 28 + 1 + 28},
    {"coprocessor (none on the core)", 0, 0x11111110, 0xEE110F10, kSdramCode, 28 + 28 + 1 + 28},
};
class BusTimings : public testing::TestWithParam<BusCase> {};
TEST_P(BusTimings, FollowTheMemoryController) {
    const BusCase& c = GetParam();
    uint32_t regs[13];
    std::copy(kMonitorRegs, kMonitorRegs + 13, regs);
    regs[c.reg] = c.value;
    CycleModel m;
    m.set_memory_controller(regs);
    EXPECT_EQ(m.arm(c.insn, c.addr).taken, c.taken);
}
INSTANTIATE_TEST_SUITE_P(CycleModel, BusTimings, testing::ValuesIn(kBusCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST(CycleModel, AnInterruptEntryFetchesTwoSequentialAndOneNewWordAtTheVectors) {
    CycleModel m;
    m.set_memory_controller(kMonitorRegs);
    EXPECT_EQ(m.exception_entry(), 28u * 3);
}

TEST(CycleModel, ARegisterAccessCostsTheRegionNotSdram) {
    CycleModel m;
    m.set_memory_controller(kMonitorRegs);
    EXPECT_EQ(m.io_delta(0x01E0000C, 4), static_cast<int32_t>(Sfr) - 5);      // INTMSK, a word
    EXPECT_EQ(m.io_delta(MemoryMap::kSegsBase, 1), 14 - 4);                   // the latch, a byte
    EXPECT_EQ(m.io_delta(MemoryMap::kKeypadBase, 1), 14 - 4);
}

// A Thumb BL is two instructions on the core (its halves 1S and 2S+1N), also where a slice
// ends in the calls and where the halves lie in two pages. The thumb_bl image runs 1, 2 and
// 20000 calls in each of its two loops, each run between two SEGS stores: 5n + 1
// instructions; the loop from SDRAM costs BL 3S+1N, BX 2S+1N, SUBS 1S, BNE 2S+1N a pass.
// A test image run until it has stored to the SEGS latch `marks` times, with the core's counts
// at each store.
struct MarkedRun {
    Board board;
    std::vector<uint64_t> insns, cycles;
    MarkedRun(const char* image, size_t marks, TimingModel timing, bool fast_forward) {
        std::string err;
        if (!board.load_elf(std::string(BOARD_IMAGES_DIR) + "/" + image, &err)) ADD_FAILURE() << err;
        board.cpu().set_timing(timing);
        board.cpu().set_fast_forward(fast_forward);
        board.memory().on_segs_write = [this](uint8_t) {
            insns.push_back(board.cpu().instructions());
            cycles.push_back(board.cpu().cycles());
        };
        board.power_on();
        while (insns.size() < marks && board.now() < NS_PER_S) board.run_until(board.now() + NS_PER_MS);
    }
};
struct ThumbCallsRun : MarkedRun {
    ThumbCallsRun(TimingModel timing, bool fast_forward) : MarkedRun("thumb_bl.elf", 12, timing, fast_forward) {}
};

class ThumbCalls : public testing::TestWithParam<TimingModel> {};

TEST_P(ThumbCalls, CountEveryBLAsTwoInstructions) {
    ThumbCallsRun r(GetParam(), false);
    ASSERT_EQ(r.insns.size(), 12u);
    const uint64_t runs[3] = {1, 2, 20000};
    const uint64_t pass = GetParam() == TimingModel::Arm7 ? (TS + 2 * TS + TN) + (2 * TS + TN) + TS + (2 * TS + TN)
                                                          : 5 * Cpu::kCyclesPerInstruction;
    for (int loop = 0; loop < 2; loop++) {
        const char* name = loop ? "split" : "calls";
        for (int i = 0; i < 3; i++) {
            size_t m = 2 * (3 * loop + i);
            EXPECT_EQ(r.insns[m + 1] - r.insns[m], 5 * runs[i] + 1) << name << " n=" << runs[i];
        }
        // The runs differ only in their passes.
        uint64_t d1 = r.cycles[6 * loop + 1] - r.cycles[6 * loop];
        EXPECT_EQ(r.cycles[6 * loop + 3] - r.cycles[6 * loop + 2] - d1, pass) << name;
        EXPECT_EQ(r.cycles[6 * loop + 5] - r.cycles[6 * loop + 4] - d1, 19999 * pass) << name;
    }
}

TEST_P(ThumbCalls, CountTheSameWithAndWithoutFastForward) {
    ThumbCallsRun on(GetParam(), true), off(GetParam(), false);
    ASSERT_EQ(on.insns.size(), 12u);
    EXPECT_EQ(on.insns, off.insns);
    EXPECT_EQ(on.cycles, off.cycles);
    EXPECT_EQ(on.board.now(), off.board.now());
}

INSTANTIATE_TEST_SUITE_P(Timing, ThumbCalls, testing::Values(TimingModel::Fixed, TimingModel::Arm7),
                         [](const auto& info) { return info.param == TimingModel::Fixed ? "Fixed" : "Arm7"; });

// ARM and Thumb mixed inside the core's slices: the interwork image's runs of 1, 2 and 1000
// calls from ARM to a Thumb leaf through BX (6n + 1 instructions between its markers) and from
// a Thumb loop to an ARM leaf through a `bx pc` stub (7n + 1), then a Thumb loop of 100,000
// calls of a Thumb step (6n + 6) that timer 2 interrupts, its ARM handler counting in Thumb code. A pass from
// SDRAM costs mov lr,pc 1S, BX 2S+1N, Thumb ADDS 1S, Thumb BX 2S+1N, SUBS 1S, BNE 2S+1N; and BL
// 3S+1N, Thumb BX 2S+1N, ADD 1S, BX 2S+1N, Thumb SUBS 1S, Thumb BNE 2S+1N.
struct InterworkRun : MarkedRun {
    InterworkRun(TimingModel timing, bool fast_forward) : MarkedRun("interwork.elf", 14, timing, fast_forward) {}
};

class Interwork : public testing::TestWithParam<TimingModel> {};

TEST_P(Interwork, EveryInstructionIsCountedInTheStateItRunsIn) {
    InterworkRun r(GetParam(), true);
    ASSERT_EQ(r.insns.size(), 14u);
    const bool fixed = GetParam() == TimingModel::Fixed;
    const uint64_t runs[3] = {1, 2, 1000};
    const uint64_t per[2] = {6, 7};
    const uint64_t pass[2] = {S + (2 * S + N) + TS + (2 * TS + TN) + S + (2 * S + N),
                              (TS + 2 * TS + TN) + (2 * TS + TN) + S + (2 * S + N) + TS + (2 * TS + TN)};
    for (int loop = 0; loop < 2; loop++) {
        const char* name = loop ? "Thumb to ARM" : "ARM to Thumb";
        for (int i = 0; i < 3; i++) {
            size_t m = 2 * (3 * loop + i);
            EXPECT_EQ(r.insns[m + 1] - r.insns[m], per[loop] * runs[i] + 1) << name << " n=" << runs[i];
        }
        uint64_t d1 = r.cycles[6 * loop + 1] - r.cycles[6 * loop];
        uint64_t p = fixed ? per[loop] * Cpu::kCyclesPerInstruction : pass[loop];
        EXPECT_EQ(r.cycles[6 * loop + 3] - r.cycles[6 * loop + 2] - d1, p) << name;
        EXPECT_EQ(r.cycles[6 * loop + 5] - r.cycles[6 * loop + 4] - d1, 999 * p) << name;
    }
    // The interrupted Thumb loop: its own instructions and the handlers' runs.
    EXPECT_GT(r.insns[13] - r.insns[12], 6u * 100000 + 6);
    // With a fixed CPI every count the core shows is its instructions x CPI.
    if (fixed) {
        for (size_t m = 0; m < r.insns.size(); m++) EXPECT_EQ(r.cycles[m], r.insns[m] * Cpu::kCyclesPerInstruction) << m;
    }
}

TEST_P(Interwork, CountsTheSameWithAndWithoutFastForward) {
    InterworkRun on(GetParam(), true), off(GetParam(), false);
    ASSERT_EQ(on.insns.size(), 14u);
    EXPECT_EQ(on.insns, off.insns);
    EXPECT_EQ(on.cycles, off.cycles);
    EXPECT_EQ(on.board.now(), off.board.now());
}

INSTANTIATE_TEST_SUITE_P(Timing, Interwork, testing::Values(TimingModel::Fixed, TimingModel::Arm7),
                         [](const auto& info) { return info.param == TimingModel::Fixed ? "Fixed" : "Arm7"; });

}  // namespace
}  // namespace sim
