// The whole board with its CPU: ELF loading, the boot monitor's entry, halts, virtual time
// and the timing of interrupts, idle and UART0, on the test images of the board build.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "board/board.h"
#include "chip/clkpower.h"
#include "chip/intc.h"
#include "chip/uart.h"
#include "core/log.h"
#include "core/memory.h"
#include "cpu/cpu.h"

namespace sim {
namespace {

std::string image(const char* name) { return std::string(BOARD_IMAGES_DIR) + "/" + name + ".elf"; }

// A board running one image, with UART0's output collected (and the time of each byte).
struct ImageRun {
    Board board;
    std::string out;
    std::vector<ns_t> tx_time;

    explicit ImageRun(const char* name, EntryMode mode = EntryMode::Svc, uint64_t cpi = Cpu::kCyclesPerInstruction) {
        std::string err;
        if (!board.load_elf(image(name), &err)) ADD_FAILURE() << err;
        board.cpu().set_cpi(cpi);
        board.uart0().on_tx = [this](uint8_t b) {
            out.push_back(static_cast<char>(b));
            tx_time.push_back(board.now());
        };
        board.power_on(mode);
    }
    // Runs in 1 ms steps until `text` has been sent, the board halts or `limit` passes.
    StopReason until(const std::string& text, ns_t limit) {
        StopReason r = StopReason::TimeReached;
        while (out.find(text) == std::string::npos && board.now() < limit) {
            r = board.run_until(board.now() + NS_PER_MS);
            if (r != StopReason::TimeReached) break;
        }
        return r;
    }
    // When the first byte of `text` left the transmitter.
    ns_t time_of(const std::string& text) const {
        size_t p = out.find(text);
        return p == std::string::npos ? 0 : tx_time[p];
    }
};

// ---- ELF loading --------------------------------------------------------------------

// A minimal ELF32 image with one PT_LOAD segment, for the refusals.
struct ElfFields {
    uint8_t cls = 1, data = 1;
    uint16_t type = 2, machine = 40;
    uint32_t entry = 0x0C100000, paddr = 0x0C100000, filesz = 8, memsz = 16;
    uint16_t phnum = 1, phentsize = 32;
    uint32_t p_type = 1, offset = 84;  // PT_LOAD, right after the program header
};

std::string write_elf(const ElfFields& s, const char* name) {
    std::vector<uint8_t> f(52 + 32 + s.filesz, 0);
    auto put16 = [&](size_t o, uint16_t v) { f[o] = v & 0xFF, f[o + 1] = v >> 8; };
    auto put32 = [&](size_t o, uint32_t v) { for (int i = 0; i < 4; i++) f[o + i] = (v >> (8 * i)) & 0xFF; };
    f[0] = 0x7F, f[1] = 'E', f[2] = 'L', f[3] = 'F', f[4] = s.cls, f[5] = s.data, f[6] = 1;
    put16(16, s.type);
    put16(18, s.machine);
    put32(20, 1);
    put32(24, s.entry);
    put32(28, 52);  // program headers right after the header
    put16(40, 52);
    put16(42, s.phentsize);
    put16(44, s.phnum);
    put32(52, s.p_type);
    put32(56, s.offset);
    put32(60, s.paddr);  // vaddr
    put32(64, s.paddr);  // paddr
    put32(68, s.filesz);
    put32(72, s.memsz);
    for (uint32_t i = 0; i < s.filesz; i++) f[84 + i] = static_cast<uint8_t>(0xA0 + i);
    std::string path = testing::TempDir() + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
    return path;
}

TEST(ElfLoad, LoadsTheSegmentAndZeroFillsTheRest) {
    Board b;
    std::string err;
    uint32_t junk = 0xFFFFFFFF;
    ASSERT_TRUE(b.write_sdram(0x0C10000C, &junk, 4));
    ASSERT_TRUE(b.load_elf(write_elf(ElfFields{}, "good.elf"), &err)) << err;
    uint8_t got[16];
    ASSERT_TRUE(b.read_sdram(0x0C100000, got, sizeof got));
    for (int i = 0; i < 16; i++) EXPECT_EQ(got[i], i < 8 ? 0xA0 + i : 0) << "byte " << i;
    EXPECT_EQ(b.entry_point(), 0x0C100000u);
}

struct BadElf {
    const char* name;
    ElfFields fields;
    const char* message;
};
// Each message as the user reads it after "FILE: ".
const BadElf kBadElves[] = {
    {"elf64", {.cls = 2}, "not a 32-bit ELF file"},
    {"bigendian", {.data = 2}, "not a little-endian ELF file"},
    {"x86", {.machine = 3}, "not an ARM ELF file (machine 3)"},
    {"object", {.type = 1}, "not an executable ELF file (type 1)"},
    {"no_program_headers", {.phnum = 0}, "bad or missing program headers"},
    {"short_program_headers", {.phentsize = 16}, "bad or missing program headers"},
    {"program_headers_past_the_end", {.phnum = 40}, "bad or missing program headers"},
    {"more_file_than_memory", {.filesz = 16, .memsz = 8}, "segment at 0x0c100000 holds more file data than memory"},
    {"segment_past_the_file", {.offset = 90}, "segment at 0x0c100000 runs past the end of the file"},
    {"no_load_segment", {.p_type = 4}, "no loadable segment"},
    {"empty_load_segment", {.filesz = 0, .memsz = 0}, "no loadable segment"},
    {"below_sdram", {.entry = 0x00001000, .paddr = 0x00001000},
     "segment 0x00001000..0x0000100f does not fit SDRAM 0x0c000000..0x0c7fffff"},
    {"past_sdram", {.entry = 0x0C7FFFF8, .paddr = 0x0C7FFFF8, .memsz = 16},
     "segment 0x0c7ffff8..0x0c800007 does not fit SDRAM 0x0c000000..0x0c7fffff"},
    {"entry_outside", {.entry = 0x0C200000}, "entry point 0x0c200000 is not inside a loaded segment"},
};

void PrintTo(const BadElf& c, std::ostream* os) { *os << c.name; }

class ElfRefused : public ::testing::TestWithParam<BadElf> {};
TEST_P(ElfRefused, WithAMessageNamingTheFault) {
    Board b;
    std::string err;
    std::string path = write_elf(GetParam().fields, GetParam().name);
    EXPECT_FALSE(b.load_elf(path, &err));
    EXPECT_EQ(err, path + ": " + GetParam().message);
}
INSTANTIATE_TEST_SUITE_P(Cases, ElfRefused, ::testing::ValuesIn(kBadElves),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(ElfLoad, RefusesAMissingFileAndAFileThatIsNotElf) {
    Board b;
    std::string err;
    EXPECT_FALSE(b.load_elf(testing::TempDir() + "no-such.elf", &err));
    EXPECT_NE(err.find("No such file"), std::string::npos) << err;
    std::string text = testing::TempDir() + "text.elf";
    std::ofstream(text) << "this is not an image, but long enough to hold an ELF header......\n";
    EXPECT_FALSE(b.load_elf(text, &err));
    EXPECT_NE(err.find("not an ELF file"), std::string::npos) << err;
}

// ---- the monitor's entry ------------------------------------------------------------

struct EntryCase {
    EntryMode mode;
    uint32_t cpsr;
    uint32_t sp;
    bool halts;  // stops in an exception mode with interrupts off
};
const EntryCase kEntries[] = {
    {EntryMode::Svc, 0xD3, 0x0C7FF100, true}, {EntryMode::Irq, 0xD2, 0x0C7FF400, true},
    {EntryMode::Fiq, 0xD1, 0x0C7FF500, true}, {EntryMode::Abt, 0xD7, 0x0C7FF300, true},
    {EntryMode::Und, 0xDB, 0x0C7FF200, true}, {EntryMode::Usr, 0xD0, 0x0C7FF000, false},
    {EntryMode::Sys, 0xDF, 0x0C7FF000, false},
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << entry_mode_name(c.mode); }

class MonitorEntry : public ::testing::TestWithParam<EntryCase> {};
TEST_P(MonitorEntry, EntersMainInTheModeAskedWithThatModesStack) {
    const EntryCase& c = GetParam();
    ImageRun r("entry_probe", c.mode);
    StopReason why = r.until("\n", 100 * NS_PER_MS);
    char want[64];
    std::snprintf(want, sizeof want, "entry: mode 0x%08x stack top 0x%08x\n", c.cpsr, c.sp);
    EXPECT_EQ(r.out, want);
    if (why == StopReason::TimeReached) why = r.board.run_until(r.board.now() + 50 * NS_PER_MS);
    if (c.halts) {
        EXPECT_EQ(why, StopReason::FatalHalt);
        std::string mode = mode_name(c.cpsr);
        EXPECT_NE(r.board.halt_message().find("endless loop in " + mode + " mode"), std::string::npos)
            << r.board.halt_message();
    } else {
        EXPECT_EQ(why, StopReason::TimeReached) << "user and system mode can always be interrupted";
    }
}
INSTANTIATE_TEST_SUITE_P(Modes, MonitorEntry, ::testing::ValuesIn(kEntries),
                         [](const auto& i) { return std::string(entry_mode_name(i.param.mode)); });

TEST(EntryMode, ParsesTheNamesOfTheCommandLine) {
    EntryMode m;
    EXPECT_TRUE(parse_entry_mode("irq", &m));
    EXPECT_EQ(m, EntryMode::Irq);
    EXPECT_FALSE(parse_entry_mode("IRQ", &m));
    EXPECT_FALSE(parse_entry_mode("", &m));
    EXPECT_STREQ(entry_mode_name(EntryMode::Und), "und");
}

// ---- halts --------------------------------------------------------------------------

class UndefinedHalt : public ::testing::TestWithParam<const char*> {};
TEST_P(UndefinedHalt, IsReportedByTheMonitorWithItsAddress) {
    ImageRun r(GetParam());
    StopReason why = r.until("never sent", NS_PER_S);
    EXPECT_EQ(why, StopReason::Undefined);
    // The image names the instruction's address before it executes it.
    size_t at = r.out.find("at 0x");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::string addr = r.out.substr(at + 3, 10);
    EXPECT_NE(r.out.find("\n*** undefined instruction at " + addr + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.board.halt_message(), "undefined instruction at " + addr + " (reported by the boot monitor)");
}
INSTANTIATE_TEST_SUITE_P(States, UndefinedHalt, ::testing::Values("undef", "undef_thumb"));

TEST(Halt, AnExceptionWithoutHandlerNamesItsSlot) {
    ImageRun r("unhandled");
    EXPECT_EQ(r.until("FAIL", NS_PER_S), StopReason::FatalHalt);
    EXPECT_NE(r.board.halt_message().find("no handler installed in pISR_SWI"), std::string::npos)
        << r.board.halt_message();
    EXPECT_EQ(r.out, "unhandled: swi without a handler\n") << "sent in full before the halt";
}

TEST(Halt, WithoutAnImageTheMonitorHasNothingToEnter) {
    Board b;
    b.power_on();
    EXPECT_EQ(b.run_until(NS_PER_S), StopReason::FatalHalt);
    EXPECT_EQ(b.halt_message(), "no image loaded: the boot monitor has nothing to enter");
}

// ---- time ---------------------------------------------------------------------------

// Each fixed CPI boardsim offers: 10 ms at 64 MHz and, in slow mode at 1 MHz, 10 ms more.
class VirtualTimeCpi : public ::testing::TestWithParam<uint64_t> {};
TEST_P(VirtualTimeCpi, AdvancesByTheCyclesOfTheInstructionsAtMclk) {
    uint64_t cpi = GetParam();
    ImageRun r("entry_probe", EntryMode::Usr, cpi);  // ends in an endless loop in user mode
    ASSERT_EQ(r.board.cpu().cpi(), cpi);
    r.board.run_until(10 * NS_PER_MS);
    ASSERT_EQ(r.board.clk().mclk_hz(), 64000000u) << "the monitor sets the PLL";
    uint64_t before = r.board.instructions();
    r.board.run_until(20 * NS_PER_MS);
    EXPECT_NEAR(static_cast<double>(r.board.instructions() - before), 640000.0 / static_cast<double>(cpi), 1.0);
    // Slow mode, CLKIN / (2 * 4) = 1 MHz.
    ASSERT_TRUE(r.board.memory().write(ClkPower::kBase + ClkPower::CLKSLOW, ClkPower::SLOW_BIT | 4, 4));
    ASSERT_EQ(r.board.clk().mclk_hz(), 1000000u);
    before = r.board.instructions();
    r.board.run_until(30 * NS_PER_MS);
    EXPECT_NEAR(static_cast<double>(r.board.instructions() - before), 10000.0 / static_cast<double>(cpi), 1.0);
}
INSTANTIATE_TEST_SUITE_P(Cpu, VirtualTimeCpi, ::testing::Values(1, 2, 4, 6, 8));

TEST(VirtualTime, ACpiOutsideTheRangeIsClamped) {
    Board b;
    b.cpu().set_cpi(0);
    EXPECT_EQ(b.cpu().cpi(), Cpu::kMinCpi);
    b.cpu().set_cpi(100);
    EXPECT_EQ(b.cpu().cpi(), Cpu::kMaxCpi);
}

TEST(VirtualTime, TheSameImageRunsTheSameWayTwice) {
    ImageRun a("irq_thumb"), b("irq_thumb");
    a.until("irq_thumb: ok", NS_PER_S);
    b.until("irq_thumb: ok", NS_PER_S);
    ASSERT_NE(a.out.find("irq_thumb: ok"), std::string::npos) << a.out;
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.tx_time, b.tx_time);
    EXPECT_EQ(a.board.instructions(), b.board.instructions());
}

TEST(Idle, SkipsToTheWakingInterruptWithoutRunningTheCore) {
    ImageRun r("idle");
    uint64_t at_first_byte = 0;
    r.board.uart0().on_tx = [&](uint8_t b) {
        if (r.out.empty()) at_first_byte = r.board.instructions();
        r.out.push_back(static_cast<char>(b));
        r.tx_time.push_back(r.board.now());
    };
    ASSERT_EQ(r.until("idle: ok", NS_PER_S), StopReason::TimeReached);
    ASSERT_NE(r.out.find("idle: ok"), std::string::npos) << r.out;
    // Three idles of 5 ms come first: spinning instead would have run 480 000 instructions.
    EXPECT_GT(r.time_of("idle: "), 15 * NS_PER_MS);
    EXPECT_LT(at_first_byte, 20000u);
}

TEST(Timer, TheHundredHertzTickLandsEveryTenMilliseconds) {
    ImageRun r("tick100");
    r.until("tick100: ok", 3 * NS_PER_S);
    ASSERT_NE(r.out.find("tick100: ok"), std::string::npos) << r.out;
    ns_t t0 = r.time_of("tick100: tick 0\n"), t100 = r.time_of("tick100: tick 100\n");
    // Each line is sent from an idle main loop right after its tick, so the lines are as far
    // apart as the ticks, give or take a few instructions.
    EXPECT_NEAR(static_cast<double>(t100 - t0), 1e9, 2000.0);
}

TEST(Uart, BytesLeaveAtTheLineRate) {
    ImageRun r("uart_pace");
    r.until("uart_pace: ok", NS_PER_S);
    ASSERT_NE(r.out.find("uart_pace: ok"), std::string::npos) << r.out;
    size_t first = r.out.find("0123456789");
    ASSERT_NE(first, std::string::npos);
    // 10 bits at 64 MHz / (16 * 35) baud: 87 500 ns a byte, back to back.
    EXPECT_EQ(r.board.uart0().byte_time_ns(), 87500u);
    for (size_t i = first + 1; i < first + 100; i++) ASSERT_EQ(r.tx_time[i] - r.tx_time[i - 1], 87500u) << i;
}

TEST(Watchdog, LeftRunningItResetsTheBoardAndTheImageStartsOver) {
    ImageRun r("wdt_reset");
    r.until("never sent", 2500 * NS_PER_MS);
    const std::string line = "wdt: boot 1, watchdog left running\n";
    EXPECT_EQ(r.out, line + line + line) << "three starts in 2.5 s, each from a fresh image";
    ns_t first = r.tx_time[0], second = r.tx_time[line.size()];
    // 0x8000 counts at 64 MHz / 129 / 16, plus the monitor's start at the reset clock.
    EXPECT_NEAR(static_cast<double>(second - first), 32768.0 * 129 * 16 / 64e6 * 1e9, 1e5);
}

TEST(Watchdog, ItsResetEndsAHalt) {
    ImageRun r("wdt_halt");
    // One call: the board halts, the watchdog resets it, the image runs again, and so on.
    EXPECT_EQ(r.board.run_until(10 * NS_PER_MS), StopReason::TimeReached) << r.board.halt_message();
    size_t boots = 0;
    for (size_t p = 0; (p = r.out.find("wdt_halt: boot\n", p)) != std::string::npos; p++) boots++;
    // Each start prints for about 1.3 ms, then halts for 250 us.
    EXPECT_GE(boots, 5u) << r.out;
}

TEST(Watchdog, AResetPutsBackCodeTheFirmwareOverwrote) {
    ImageRun r("wdt_patch");
    const std::string line = "wdt_patch: 1 then 2\n";
    r.until(line + line + line, NS_PER_S);
    EXPECT_EQ(r.out.substr(0, 3 * line.size()), line + line + line);
    EXPECT_GE(r.board.watchdog_resets(), 2u);
}

TEST(Watchdog, ASpinWithInterruptsOffIsNoHaltWhileItIsArmed) {
    ImageRun r("wdt_spin");
    // The reset settings: a reset after about 1.06 s, the image spinning meanwhile.
    EXPECT_EQ(r.board.run_until(2500 * NS_PER_MS), StopReason::TimeReached) << r.board.halt_message();
    EXPECT_FALSE(r.board.halted());
    EXPECT_EQ(r.out, "wdt_spin: boot\nwdt_spin: boot\nwdt_spin: boot\n");
    EXPECT_EQ(r.board.watchdog_resets(), 2u);
}

// ---- SDRAM mapped in two parts ---------------------------------------------------------

// The same image loaded as an ELF (SDRAM split after its code) and raw (no sections: one
// part), a short program of the test's own written at the split and run from its first word
// with interrupts masked; it ends in a branch to itself. The core must see one SDRAM.
struct SplitRun {
    Board board;
    explicit SplitRun(bool elf) {
        std::string err;
        const std::string path = std::string(BOARD_IMAGES_DIR) + "/tick100" + (elf ? ".elf" : ".bin");
        if (!board.load_image(path, std::nullopt, &err)) ADD_FAILURE() << err;
        board.power_on();
    }
    uint32_t split() { return board.cpu().sdram_split(); }
    void poke(uint32_t addr, uint32_t v) { ASSERT_TRUE(board.write_sdram(addr, &v, 4)); }
    uint32_t peek(uint32_t addr) {
        uint32_t v = 0;
        board.read_sdram(addr, &v, 4);
        return v;
    }
    // Runs the words at `at` with r0..r12 as given; the registers and SDRAM around `s` after.
    std::vector<uint32_t> run(uint32_t at, const std::vector<uint32_t>& code, const std::vector<uint32_t>& regs,
                              uint32_t s) {
        for (size_t i = 0; i < code.size(); i++) poke(at + 4 * uint32_t(i), code[i]);
        Cpu& cpu = board.cpu();
        cpu.code_changed(at, 4 * uint32_t(code.size()));
        cpu.set_reg(UC_ARM_REG_CPSR, kModeSvc | kPsrI | kPsrF);
        for (size_t i = 0; i < regs.size(); i++) cpu.set_reg(UC_ARM_REG_R0 + int(i), regs[i]);
        cpu.set_reg(UC_ARM_REG_PC, at);
        board.run_until(board.now() + NS_PER_MS);
        std::vector<uint32_t> seen;
        for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; r++) seen.push_back(cpu.reg(r));
        for (uint32_t a = s - 16; a < s + 24; a += 4) seen.push_back(peek(a));
        return seen;
    }
};

TEST(SdramSplit, TheCoreSeesOneSdramAcrossTheSplit) {
    SplitRun split(true), whole(false);
    const uint32_t s = split.split();
    ASSERT_NE(s, 0u) << "the ELF's code end splits SDRAM";
    ASSERT_EQ(s % 4096, 0u);
    ASSERT_GT(s, 0x0C100000u);
    EXPECT_EQ(whole.split(), 0u) << "a raw image has no sections: one part";

    // Code across the split, rewriting its own instruction above it: the first pass adds 1,
    // the second must run the rewritten add #16.
    const std::vector<uint32_t> code = {
        0xE3A09000,  // s-8:  mov r9, #0
        0xE3A0A002,  // s-4:  mov r10, #2
        0xE2899001,  // s+0:  add r9, r9, #1   (rewritten)
        0xE5876000,  // s+4:  str r6, [r7]
        0xE25AA001,  // s+8:  subs r10, r10, #1
        0x1AFFFFFB,  // s+12: bne s+0
        0xEAFFFFFE,  // s+16: b .
    };
    std::vector<uint32_t> regs(13, 0);
    regs[6] = 0xE2899010;  // add r9, r9, #16
    regs[7] = s;
    std::vector<uint32_t> a = split.run(s - 8, code, regs, s), b = whole.run(s - 8, code, regs, s);
    EXPECT_EQ(a[9], 17u) << "the rewritten instruction ran";
    EXPECT_EQ(split.peek(s), 0xE2899010u);
    EXPECT_EQ(a, b);

    // Loads and stores across it, a word and multiple transfers, from code above it.
    SplitRun split2(true), whole2(false);
    const std::vector<uint32_t> data = {
        0xE5921000,  // ldr r1, [r2]        (r2 = s-2)
        0xE5843000,  // str r3, [r4]        (r4 = s-2)
        0xE5925000,  // ldr r5, [r2]
        0xE88C002B,  // stmia r12, {r0, r1, r3, r5}   (r12 = s-8)
        0xE89C03C0,  // ldmia r12, {r6-r9}
        0xEAFFFFFE,  // b .
    };
    regs.assign(13, 0);
    regs[0] = 0xCAFEF00D, regs[2] = regs[4] = s - 2, regs[3] = 0x11223344, regs[12] = s - 8;
    for (SplitRun* r : {&split2, &whole2}) r->poke(s - 4, 0xAABBCCDD), r->poke(s, 0x55667788);
    a = split2.run(s + 0x100, data, regs, s), b = whole2.run(s + 0x100, data, regs, s);
    EXPECT_EQ(a[5], 0x11223344u) << "the word stored across the split reads back";
    EXPECT_EQ(a[6], 0xCAFEF00Du);
    EXPECT_EQ(a[9], 0x11223344u);
    EXPECT_EQ(a, b);
}

TEST(SdramSplit, AnotherImageOnTheSameBoardIsMappedAndRunAfresh) {
    ImageRun r("wdt_patch");
    const std::string line = "wdt_patch: 1 then 2\n";
    r.until(line, NS_PER_S);
    ASSERT_EQ(r.out, line);
    const uint32_t first = r.board.cpu().sdram_split();
    std::string err;
    ASSERT_TRUE(r.board.load_elf(image("timing"), &err)) << err;
    r.board.power_on();
    EXPECT_NE(r.board.cpu().sdram_split(), first) << "the images' code ends differ: SDRAM mapped again";
    r.out.clear();
    r.until("stopwatch_at_once=0\n", r.board.now() + NS_PER_S);
    ImageRun fresh("timing");
    fresh.until("stopwatch_at_once=0\n", NS_PER_S);
    EXPECT_EQ(r.out, fresh.out) << "as on a board of its own";
    // And back: the code written by the first image is put back, its new run patches it again.
    ASSERT_TRUE(r.board.load_elf(image("wdt_patch"), &err)) << err;
    r.board.power_on();
    EXPECT_EQ(r.board.cpu().sdram_split(), first);
    r.out.clear();
    r.until(line, r.board.now() + NS_PER_S);
    EXPECT_EQ(r.out, line);
}

// A device outside the chip's models that logs its accesses and requests timer 0's interrupt
// at the first access of each kind.
struct Probe : Device {
    Intc& intc;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    std::vector<uint32_t> reads;
    uint32_t next_value = 1;
    explicit Probe(Intc& i) : intc(i) {}
    const char* name() const override { return "probe"; }
    void reset() override {}
    uint32_t read(uint32_t offset, unsigned) override {
        if (reads.empty()) intc.request(13);
        reads.push_back(offset);
        return next_value++;
    }
    void write(uint32_t offset, uint32_t value, unsigned) override {
        if (writes.empty()) intc.request(13);
        writes.emplace_back(offset, value);
    }
};

TEST(Interrupt, AfterALoadOrStoreMultipleEveryAccessHappensOnce) {
    ImageRun r("replay_multi");
    Probe probe(r.board.intc());
    r.board.memory().map(0x01E80000, 0x100, probe);
    r.until("replay_multi: loaded", NS_PER_S);
    r.board.run_until(r.board.now() + 20 * NS_PER_MS);  // the rest of the line
    EXPECT_NE(r.out.find("replay_multi: stm lr ok\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("replay_multi: ldm lr ok\n"), std::string::npos) << r.out;
    using W = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(probe.writes, (std::vector<W>{{0, 0x11}, {4, 0x22}, {8, 0x33}}));
    EXPECT_EQ(probe.reads, (std::vector<uint32_t>{0, 4, 8}));
    EXPECT_NE(r.out.find("loaded 0x00000001 0x00000002 0x00000003\n"), std::string::npos) << r.out;
}

// ---- memory map ---------------------------------------------------------------------

TEST(MemoryMap, UnclaimedSpecialRegistersReadZeroAndAreLoggedNotAborted) {
    Board b;
    uint64_t before = log_count(LogCat::GuestError);
    uint32_t v = 0xDEAD;
    EXPECT_TRUE(b.memory().read(0x01F80000, 4, &v));
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(log_count(LogCat::GuestError), before + 1);
    EXPECT_FALSE(b.memory().read(0x08000000, 4, &v)) << "outside every region: a data abort";
    EXPECT_TRUE(b.memory().write(MemoryMap::kSegsBase, 0x9F, 1));
    EXPECT_EQ(b.indicators().segs_char(), '1');
}

// The keypad latch drives the low byte lane: wider reads see it in every lane; with no
// keypad fitted every key reads up.
TEST(MemoryMap, KeypadLatchAnswersOnEveryLaneThroughTheFittedKeypad) {
    Board b;
    b.keypad->key(5, true);
    b.keypad->key(6, true);
    const uint32_t row1 = MemoryMap::kKeypadBase + 0x1A;
    uint32_t v = 0;
    ASSERT_TRUE(b.memory().read(row1, 1, &v));
    EXPECT_EQ(v, 0xF9u);
    ASSERT_TRUE(b.memory().read(row1, 2, &v));
    EXPECT_EQ(v, 0xF9F9u);
    ASSERT_TRUE(b.memory().read(row1, 4, &v));
    EXPECT_EQ(v, 0xF9F9F9F9u);
    b.keypad = nullptr;
    ASSERT_TRUE(b.memory().read(row1, 1, &v));
    EXPECT_EQ(v, 0xFFu);
}

}  // namespace
}  // namespace sim
