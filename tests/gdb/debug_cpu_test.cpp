// The CPU's debugging hooks on the whole board: stopping at breakpoints and watchpoints and
// stepping leave the run exactly as it is without them (the same instructions in the same
// virtual time), every hit is reported once, and steps work in Thumb state.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstdio>
#include <string>

#include "board/board.h"
#include "chip/uart.h"
#include "cpu/cpu.h"

namespace sim {
namespace {

// Each test boots a board image in an ImageRun, looks up the addresses it needs with symbol(),
// then alternates run_until() with reads of the CPU's debug event until the deadline is reached.
// After a debug stop, resume_from_debug() comes before the next run, and request_step() goes
// between the two for a single step. Two tests also run an undisturbed board to the same virtual
// time and compare instruction count and output, so a hook that costs or repeats an instruction
// shows up.
std::string image(const char* name) { return std::string(BOARD_IMAGES_DIR) + "/" + name + ".elf"; }

// The address of a symbol of the image, from the toolchain's nm.
uint32_t symbol(const char* img, const char* name) {
    // Static functions and variables have to be asked for by their mangled names, such as
    // _ZL5ticks. The result is 0 when nm can't be started or no line matches.
    std::string cmd = "arm-none-eabi-nm " + image(img);
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return 0;
    char line[512];
    uint32_t found = 0;
    while (std::fgets(line, sizeof line, p)) {
        unsigned addr;
        char type, sym[400];
        // Bit 0 is cleared because it can mark a Thumb function, while the tests compare the
        // result with the pc. The width 399 leaves room in sym for the terminating NUL.
        if (std::sscanf(line, "%x %c %399s", &addr, &type, sym) == 3 && std::string(sym) == name) found = addr & ~1u;
    }
    pclose(p);
    return found;
}

// A board with its image loaded and powered on, collecting what UART0 sends. The callback holds
// this, so the object must stay where it was built.
struct ImageRun {
    Board board;
    std::string out;
    explicit ImageRun(const char* name) {
        std::string err;
        // ASSERT_* can't be used in a constructor, so a failed load is recorded and construction
        // goes on.
        if (!board.load_elf(image(name), &err)) ADD_FAILURE() << err;
        // Hooked up before power_on() so that no early output is missed.
        board.uart0().on_tx = [this](uint8_t b) { out.push_back(static_cast<char>(b)); };
        board.power_on();
    }
    uint32_t word(uint32_t addr) {
        uint32_t v = 0;
        board.read_sdram(addr, &v, 4);
        return v;
    }
};

// Virtual time, and an absolute deadline: passing it again after a stop continues towards the same
// end, which keeps the two boards comparable.
constexpr ns_t kEnd = 60 * NS_PER_MS;

// Software (an undefined instruction in place) and hardware (a code hook) breakpoints.
class Breakpoints : public ::testing::TestWithParam<bool> {};

TEST_P(Breakpoints, AndStepsLeaveTheRunAsItWas) {
    const bool software = GetParam();
    ImageRun plain("tick100");
    ASSERT_EQ(plain.board.run_until(kEnd), StopReason::TimeReached);

    ImageRun dbg("tick100");
    uint32_t isr = symbol("tick100", "_ZL10timer0_isrv");
    ASSERT_NE(isr, 0u);
    Cpu& cpu = dbg.board.cpu();
    if (software)
        ASSERT_TRUE(cpu.add_sw_breakpoint(isr, 4));
    else
        cpu.add_breakpoint(isr);
    int hits = 0;
    // Ends only when the deadline is reached; another kind of stop fails the test.
    for (;;) {
        StopReason r = dbg.board.run_until(kEnd);
        if (r == StopReason::TimeReached) break;
        ASSERT_EQ(r, StopReason::Debug);
        ASSERT_EQ(cpu.debug_event().kind, Cpu::DebugEvent::Kind::Breakpoint);
        EXPECT_EQ(cpu.debug_event().pc, isr);
        EXPECT_EQ(cpu.debug_event().software, software);
        EXPECT_EQ(cpu.pc(), isr);
        hits++;
        ASSERT_LT(hits, 1000) << "the same breakpoint is reported again and again";
        // Three instructions of the handler, one at a time.
        for (int i = 0; i < 3; i++) {
            uint32_t pc = cpu.pc();
            cpu.resume_from_debug();
            cpu.request_step();
            ASSERT_EQ(dbg.board.run_until(kEnd), StopReason::Debug);
            ASSERT_EQ(cpu.debug_event().kind, Cpu::DebugEvent::Kind::Step);
            // Holds because the handler's first three instructions are 4-byte ARM ones that run in
            // sequence; a branch among them would break this check.
            EXPECT_EQ(cpu.pc(), pc + 4) << "step " << i << " from 0x" << std::hex << pc;
        }
        cpu.resume_from_debug();
    }
    uint32_t ticks = dbg.word(symbol("tick100", "_ZL5ticks"));
    EXPECT_GE(hits, 3);
    // The handler's own counter is the reference: a missed stop makes hits smaller than ticks, a
    // repeated one larger.
    EXPECT_EQ(static_cast<uint32_t>(hits), ticks) << "one stop per entry into the handler";
    EXPECT_EQ(dbg.board.instructions(), plain.board.instructions());
    EXPECT_EQ(dbg.board.now(), plain.board.now());
    EXPECT_EQ(dbg.out, plain.out);
}

INSTANTIATE_TEST_SUITE_P(DebugCpu, Breakpoints, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Software" : "Hardware"; });

TEST(DebugCpu, ASoftwareBreakpointIsHiddenFromReadsAndOutlastsAReset) {
    ImageRun r("tick100");
    uint32_t isr = symbol("tick100", "_ZL10timer0_isrv");
    uint32_t before = r.word(isr);
    Cpu& cpu = r.board.cpu();
    ASSERT_TRUE(cpu.add_sw_breakpoint(isr, 4));
    EXPECT_FALSE(cpu.add_sw_breakpoint(isr + 2, 4)) << "misaligned";
    EXPECT_FALSE(cpu.add_sw_breakpoint(0x01d00000, 4)) << "not memory";
    EXPECT_NE(r.word(isr), before) << "the instruction is replaced";
    uint32_t seen = r.word(isr);
    // Patches the buffer already read, not SDRAM: word() still sees the replaced instruction.
    cpu.hide_sw_breakpoints(isr, reinterpret_cast<uint8_t*>(&seen), 4);
    EXPECT_EQ(seen, before) << "a debugger's read shows the original";
    ASSERT_EQ(r.board.run_until(kEnd), StopReason::Debug);
    EXPECT_EQ(cpu.pc(), isr);
    // The reset puts the image back over SDRAM; the breakpoint is there again.
    r.board.reset();
    // Counted from the current time, so this run gets a full 60 ms of its own.
    ASSERT_EQ(r.board.run_until(r.board.now() + kEnd), StopReason::Debug);
    EXPECT_EQ(cpu.pc(), isr);
    EXPECT_EQ(cpu.debug_event().software, true);
    // Removed while the CPU is stopped on it, so the original instruction must be back before the
    // run resumes.
    cpu.remove_sw_breakpoint(isr);
    EXPECT_EQ(r.word(isr), before);
    cpu.resume_from_debug();
    EXPECT_EQ(r.board.run_until(r.board.now() + kEnd), StopReason::TimeReached);
}

TEST(DebugCpu, AWriteWatchpointStopsOnceAtEachStore) {
    ImageRun plain("tick100");
    ASSERT_EQ(plain.board.run_until(kEnd), StopReason::TimeReached);

    ImageRun dbg("tick100");
    uint32_t ticks_at = symbol("tick100", "_ZL5ticks");
    uint32_t isr = symbol("tick100", "_ZL10timer0_isrv");
    Cpu& cpu = dbg.board.cpu();
    ASSERT_TRUE(cpu.add_watchpoint(ticks_at, 4, Cpu::Watch::Write));
    EXPECT_FALSE(cpu.add_watchpoint(0x100, 4, Cpu::Watch::Write)) << "only SDRAM can be watched";
    int hits = 0;
    for (;;) {
        StopReason r = dbg.board.run_until(kEnd);
        if (r == StopReason::TimeReached) break;
        ASSERT_EQ(r, StopReason::Debug);
        const Cpu::DebugEvent& e = cpu.debug_event();
        ASSERT_EQ(e.kind, Cpu::DebugEvent::Kind::Watchpoint);
        EXPECT_EQ(e.data_addr, ticks_at);
        EXPECT_EQ(e.watch, Cpu::Watch::Write);
        EXPECT_EQ(e.pc, cpu.pc());
        // The pc lies past the handler's first instruction and within 0x80 bytes of its start,
        // which ties the stop to the handler's code.
        EXPECT_GT(e.pc, isr) << "the store in the handler";
        EXPECT_LT(e.pc, isr + 0x80);
        hits++;
        ASSERT_LT(hits, 1000) << "the same store is reported again and again";
        cpu.resume_from_debug();
    }
    EXPECT_GE(hits, 3);
    EXPECT_EQ(static_cast<uint32_t>(hits), dbg.word(ticks_at));
    EXPECT_EQ(dbg.board.instructions(), plain.board.instructions());
    EXPECT_EQ(dbg.out, plain.out);

    // Without the watchpoint the run goes on to the end.
    cpu.remove_watchpoint(ticks_at, 4, Cpu::Watch::Write);
    // Another 60 ms, in which further ticks would stop the run if the watchpoint were still set.
    EXPECT_EQ(dbg.board.run_until(2 * kEnd), StopReason::TimeReached);
}

TEST(DebugCpu, StepsInThumbState) {
    ImageRun r("irq_thumb");
    uint32_t work = symbol("irq_thumb", "work_thumb");
    ASSERT_NE(work, 0u);
    Cpu& cpu = r.board.cpu();
    cpu.add_breakpoint(work);
    ASSERT_EQ(r.board.run_until(NS_PER_S), StopReason::Debug);
    ASSERT_EQ(cpu.pc(), work);
    ASSERT_TRUE(cpu.cpsr() & kPsrT);
    // From here on, stops come from the step requests alone.
    cpu.remove_breakpoint(work);
    for (int i = 0; i < 5; i++) {
        uint32_t pc = cpu.pc();
        cpu.resume_from_debug();
        cpu.request_step();
        ASSERT_EQ(r.board.run_until(NS_PER_S), StopReason::Debug);
        // Thumb steps advance by 2, so the first five instructions must be 16-bit ones without a
        // taken branch.
        EXPECT_EQ(cpu.pc(), pc + 2);
        EXPECT_TRUE(cpu.cpsr() & kPsrT);
    }
    // The image runs on to its verdict.
    cpu.resume_from_debug();
    // Runs in 10 ms slices until the verdict line is complete, with 2 s of virtual time as the
    // limit. back() is reached only once the text was found, so out is not empty there.
    while (r.out.find("irq_thumb: ") == std::string::npos || r.out.back() != '\n') {
        ASSERT_EQ(r.board.run_until(r.board.now() + 10 * NS_PER_MS), StopReason::TimeReached);
        ASSERT_LT(r.board.now(), 2 * NS_PER_S);
        if (r.out.find("irq_thumb: ok\n") != std::string::npos || r.out.find("FAIL") != std::string::npos) break;
    }
    EXPECT_NE(r.out.find("irq_thumb: ok\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace sim
