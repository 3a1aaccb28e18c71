// The boardsim command as users and scripts see it: options, exit statuses, messages, and
// UART0 wired to stdio, a pseudo-terminal driven by real terminal programs (socat,
// picocom with the command line boardsim prints) and a TCP port. The image is uart_echo,
// which answers each line with "echo: " and the line in capitals, and halts on "HALT".
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/png.h"
#include "proc.h"
#include "shell.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::string kBoardsim = BOARDSIM_PATH;
const std::string kEcho = UART_ECHO_ELF;

std::vector<std::string> boardsim(std::vector<std::string> args) {
    args.insert(args.begin(), kBoardsim);
    return args;
}

// A scratch directory for the scripts and logs of one test.
class Command : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/boardsim_cmd_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string file(const std::string& name, const std::string& text) {
        std::string p = dir_ + "/" + name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    std::string dir_;
};

TEST_F(Command, HelpDocumentsEveryOption) {
    Proc p(boardsim({"--help"}));
    EXPECT_EQ(p.wait(), 0);
    for (const char* opt : {"usage: boardsim [options] IMAGE.elf", "--serial stdio|pty|tcp:PORT|none",
                            "--script FILE", "--script-then-continue FILE", "--fast", "--until SECONDS",
                            "--screenshot FILE.png", "--serial-log FILE", "--panel[=PORT]", "--entry-mode",
                            "svc (default), irq, fiq, abt, und, usr or sys", "exit status", "--help", "--version",
                            "--chip NAME=VALUE", "ticnt=keep|restart", "float=low|high", "idle_bit=clears|stays", "bounce=off|on", "--strict", "--cpi N",
                            "--timing fixed|arm7"})
        EXPECT_NE(p.out.find(opt), std::string::npos) << opt;
}

TEST_F(Command, VersionSaysWhatRuns) {
    Proc p(boardsim({"--version"}));
    EXPECT_EQ(p.wait(), 0);
    EXPECT_EQ(p.out.rfind("boardsim ", 0), 0u) << p.out;
    EXPECT_NE(p.out.find("Unicorn 2."), std::string::npos) << p.out;
    EXPECT_EQ(p.err, "");
}

struct UsageCase {
    std::vector<std::string> args;
    const char* says;
};

TEST_F(Command, BadUsageAndBadImagesExitWithStatus2) {
    std::string not_elf = file("not_an_image.elf", "this is text, not an ELF file\n");
    const UsageCase cases[] = {
        {{}, "no image given"},
        {{"--bogus", kEcho}, "unknown option '--bogus'"},
        {{"--serial", "usb", kEcho}, "--serial must be stdio, pty, tcp:PORT or none, not 'usb'"},
        {{"--serial", "tcp:70000", kEcho}, "needs a port number 0..65535"},
        {{"--until", "soon", kEcho}, "--until needs a time"},
        {{"--until"}, "--until needs a value"},
        {{"--speed", "fast", kEcho}, "--speed needs a factor above 0 (1, 10, 0.5), not 'fast'"},
        {{"--speed", "0", kEcho}, "--speed needs a factor above 0"},
        {{"--speed", "10", "--fast", kEcho}, "--speed and --fast: give one of them"},
        {{"--record", "/no/such/dir/r.scenario", kEcho}, "--record: cannot write into the directory '/no/such/dir'"},
        {{"--entry-mode", "hyp", kEcho}, "--entry-mode must be svc, irq, fiq, abt, und, usr or sys"},
        {{"--fast=1", kEcho}, "--fast takes no value"},
        {{"--panel=http", kEcho}, "--panel=PORT needs a port number"},
        {{"--panel=65536", kEcho}, "--panel=PORT needs a port number"},
        {{"--until", "", kEcho}, "--until needs a time in seconds (5, 0.5, 2s or 250ms), not ''"},
        {{"-x", kEcho}, "unknown option '-x'"},
        {{"--help=1"}, "--help takes no value"},
        {{"--script", kEcho}, "no image given"},  // the image went to --script: it is not taken twice
        {{"--script", "a.scenario", "--script", "b.scenario", kEcho}, "only one of --script and --script-then-continue"},
        {{"--fast", "--", "--until", kEcho}, "more than one image given ('--until' and"},
        {{kEcho, kEcho}, "more than one image given"},
        {{"--fast", "/nonexistent/meter.elf"}, "/nonexistent/meter.elf: "},
        {{"--fast", not_elf}, "not_an_image.elf: "},
        {{"--serial-log", "/nonexistent/dir/log", kEcho}, "cannot write the serial log '/nonexistent/dir/log'"},
        {{"--script", "/nonexistent/x.scenario", kEcho}, "/nonexistent/x.scenario: No such file or directory"},
        {{"--screenshot", "/nonexistent/dir/end.png", kEcho}, "--screenshot: cannot write into the directory '/nonexistent/dir'"},
        {{"--vcd", "/nonexistent/dir/run.vcd", kEcho}, "--vcd: cannot write into the directory '/nonexistent/dir'"},
        {{"--events", "/nonexistent/dir/run.jsonl", kEcho}, "--events: cannot write into the directory '/nonexistent/dir'"},
        {{"--chip", "ticnt", kEcho}, "--chip ticnt must be keep or restart, not ''"},
        {{"--chip", "ticnt=sometimes", kEcho}, "--chip ticnt must be keep or restart, not 'sometimes'"},
        {{"--chip", "tick=restart", kEcho}, "--chip needs NAME=VALUE with NAME one of ticnt, float, idle_bit, bounce, not 'tick=restart'"},
        {{"--strict=1", kEcho}, "--strict takes no value"},
        {{"--cpi", "0", kEcho}, "--cpi needs a whole number of cycles 1..8, not '0'"},
        {{"--cpi", "2.5", kEcho}, "--cpi needs a whole number of cycles 1..8, not '2.5'"},
        {{"--cpi", "", kEcho}, "--cpi needs a whole number of cycles 1..8, not ''"},
        {{"--timing", "exact", kEcho}, "--timing must be fixed or arm7, not 'exact'"},
        {{"--timing", "", kEcho}, "--timing must be fixed or arm7, not ''"},
        {{"--timing", "arm7", "--cpi", "4", kEcho}, "--cpi applies to --timing fixed"},
    };
    for (const auto& c : cases) {
        Proc p(boardsim(c.args));
        EXPECT_EQ(p.wait(), 2) << c.says;
        EXPECT_NE(p.err.find(c.says), std::string::npos) << "expected: " << c.says << "\nstderr: " << p.err;
    }
}

// Each error once, with its reason, as "boardsim: FILE: what is wrong" (a script's own
// malformed line as "FILE:LINE: ..."), and a hint where one helps.
TEST_F(Command, ErrorsAreToldOnceWithTheirReason) {
    std::string text = file("notes.txt", "not an image\n");
    std::string empty_bin = file("empty.bin", "");
    std::string script = file("ok.scenario", "wait \"uart_echo ready\"\n");
    std::string halts = file("halts.scenario", "sleep 2s\n");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string first_line;  // of stderr, exactly
    } cases[] = {
        {{"--fast", "/nonexistent/meter.elf"}, 2, "boardsim: /nonexistent/meter.elf: No such file or directory"},
        {{"--fast", dir_}, 2, "boardsim: " + dir_ + ": is a directory"},
        {{"--fast", text}, 2,
         "boardsim: " + text + ": not an ELF file (a raw image for the board's loader is named .bin, or give --load-address)"},
        {{"--fast", empty_bin}, 2, "boardsim: " + empty_bin + ": the image is empty"},
        {{"--fast", "--load-address", "0x0C100000", kEcho}, 2,
         "boardsim: " + kEcho + ": an ELF image says where it loads; --load-address is for a raw image (.bin)"},
        {{"--fast", "--load-address", "0x0C100002", text}, 2, "boardsim: " + text + ": the load address 0x0c100002 is not a multiple of 4"},
        {{"--fast", "--load-address", "0x100", text}, 2,
         "boardsim: " + text + ": the image (13 bytes at 0x00000100) does not fit SDRAM 0x0c000000..0x0c7fffff"},
        {{"--fast", "--load-address", "12k", text}, 2, "boardsim: --load-address needs an address (0x0C100000), not '12k'"},
        {{"--fast", "--script", "/nonexistent/x.scenario", kEcho}, 2, "boardsim: /nonexistent/x.scenario: No such file or directory"},
        {{"--fast", "--script", dir_, kEcho}, 2, "boardsim: " + dir_ + ": is a directory"},
        {{"--fast", "--serial", "none", "--script", halts, FATAL_TIMER3_ELF}, 3,
         "boardsim: the firmware halted: endless loop in IRQ mode with interrupts disabled at 0x"},
        {{"--fast", "--serial", "none", "--until", "2", FATAL_TIMER3_ELF}, 3,
         "boardsim: the firmware halted: endless loop in IRQ mode with interrupts disabled at 0x"},
        {{"--fast", "--quiet", "--serial", "none", "--script", script, kEcho}, 0, ""},
    };
    for (const auto& c : cases) {
        Proc p(boardsim(c.args));
        std::string shown;
        for (const auto& a : c.args) shown += " " + a;
        EXPECT_EQ(p.wait(), c.status) << shown << "\nstderr: " << p.err;
        std::string first = p.err.substr(0, p.err.find('\n'));
        if (c.first_line.ends_with("0x"))
            EXPECT_EQ(first.rfind(c.first_line, 0), 0u) << shown << "\nstderr: " << p.err;
        else
            EXPECT_EQ(first, c.first_line) << shown << "\nstderr: " << p.err;
        // Nothing is said twice: no "X: X:" and no "halted: ... halted:".
        EXPECT_EQ(p.err.find("halted: firmware halted"), std::string::npos) << p.err;
        if (!c.args.empty()) EXPECT_EQ(p.err.find(c.args.back() + ": " + c.args.back()), std::string::npos) << p.err;
    }
}

// The board's raw image, as its loader takes it: a .bin at 0x0C100000, entered at its first
// word; a file of any name with --load-address.
TEST_F(Command, ARawImageRunsAsTheBoardsLoaderRunsIt) {
    std::string bin = std::string(UART_ECHO_ELF).substr(0, std::string(UART_ECHO_ELF).size() - 4) + ".bin";
    Proc p(boardsim({"--fast", "--serial", "stdio", "--until", "1", bin}));
    p.pump(20000, "", "uart_echo ready\n");
    EXPECT_EQ(p.wait(), 0) << p.err;
    EXPECT_NE(p.out.find("uart_echo ready\n"), std::string::npos) << p.out;
    // Any name, with the address given.
    std::string copy = dir_ + "/image.raw";
    std::ofstream(copy, std::ios::binary) << read_file(bin);
    Proc q(boardsim({"--fast", "--serial", "stdio", "--until", "1", "--load-address", "0x0C100000", copy}));
    q.pump(20000, "", "uart_echo ready\n");
    EXPECT_EQ(q.wait(), 0) << q.err;
    EXPECT_NE(q.out.find("uart_echo ready\n"), std::string::npos) << q.out;
}

TEST_F(Command, APassingScriptSaysSoInOneLineUnlessQuiet) {
    std::string script = file("ok.scenario", "wait \"uart_echo ready\"\nsleep 250ms\n");
    Proc p(boardsim({"--fast", "--serial", "none", "--script", script, kEcho}));
    EXPECT_EQ(p.wait(), 0) << p.err;
    // "boardsim: FILE passed: 2 steps, 0.NNN s of virtual time in N.NN s"
    const std::string head = "boardsim: " + script + " passed: 2 steps, ";
    ASSERT_EQ(p.err.rfind(head, 0), 0u) << p.err;
    std::string rest = p.err.substr(head.size());
    double virt = 0, wall = 0;
    char tail[64] = {};
    ASSERT_EQ(std::sscanf(rest.c_str(), "%lf s of virtual time in %lf %63[^\n]", &virt, &wall, tail), 3) << rest;
    EXPECT_STREQ(tail, "s");
    EXPECT_GE(virt, 0.25);
    EXPECT_LT(virt, 5.0);
    EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
    Proc q(boardsim({"--fast", "--quiet", "--serial", "none", "--script", script, kEcho}));
    EXPECT_EQ(q.wait(), 0) << q.err;
    EXPECT_EQ(q.err, "");
}

TEST_F(Command, AFailedExpectScreenKeepsTheScreenAndTheDifferences) {
    // The board's screen, as the run leaves it, is the expected picture but for one pixel.
    std::string shot = dir_ + "/end.png";
    std::string take = file("take.scenario", "wait \"uart_echo ready\"\nscreenshot end.png\n");
    Proc a(boardsim({"--fast", "--quiet", "--serial", "none", "--script", take, kEcho}));
    ASSERT_EQ(a.wait(), 0) << a.err;
    sim::GreyImage img;
    std::string err;
    ASSERT_TRUE(sim::png_read_grey(shot, &img, &err)) << err;
    img.pixels[7 * img.width + 3] = img.pixels[7 * img.width + 3] == 0 ? 255 : 0;
    ASSERT_TRUE(sim::png_write_grey(dir_ + "/want.png", img, &err)) << err;
    std::string check = file("check.scenario", "wait \"uart_echo ready\"\nexpect-screen want.png\n");

    Proc b(boardsim({"--fast", "--serial", "none", "--script", check, kEcho}));
    EXPECT_EQ(b.wait(), 1);
    EXPECT_NE(b.err.find(check + ":2: expect-screen want.png: 1 pixel differs; the first at (3, 7)"), std::string::npos)
        << b.err;
    EXPECT_NE(b.err.find("the screen is in " + dir_ + "/want.actual.png, the differences in " + dir_ + "/want.diff.png"),
              std::string::npos) << b.err;
    sim::GreyImage actual, diff, end;
    ASSERT_TRUE(sim::png_read_grey(dir_ + "/want.actual.png", &actual, &err)) << err;
    ASSERT_TRUE(sim::png_read_grey(shot, &end, &err)) << err;
    EXPECT_EQ(actual.pixels, end.pixels);
    ASSERT_TRUE(sim::png_read_grey(dir_ + "/want.diff.png", &diff, &err)) << err;
    ASSERT_EQ(diff.pixels.size(), img.pixels.size());
    EXPECT_EQ(diff.pixels[7 * diff.width + 3], 0);  // black: the one that differs
    EXPECT_EQ(std::count(diff.pixels.begin(), diff.pixels.end(), 0), 1);

    // --artifacts DIR keeps them there instead; a directory that cannot be written is refused first.
    std::string art = dir_ + "/art";
    ASSERT_EQ(mkdir(art.c_str(), 0755), 0);
    Proc c(boardsim({"--fast", "--serial", "none", "--artifacts", art, "--script", check, kEcho}));
    EXPECT_EQ(c.wait(), 1);
    EXPECT_NE(c.err.find("the screen is in " + art + "/want.actual.png"), std::string::npos) << c.err;
    EXPECT_TRUE(sim::png_read_grey(art + "/want.diff.png", &diff, &err)) << err;
    Proc d(boardsim({"--fast", "--serial", "none", "--artifacts", "/nonexistent/art", "--script", check, kEcho}));
    EXPECT_EQ(d.wait(), 2);
    EXPECT_EQ(d.err, "boardsim: --artifacts: cannot write into the directory '/nonexistent/art'\n");
}

TEST_F(Command, HelpPrintsTheScenarioLanguageTheReadmeShows) {
    Proc p(boardsim({"--help"}));
    EXPECT_EQ(p.wait(), 0);
    std::string grammar = read_file(SCENARIO_GRAMMAR), indented;
    std::istringstream lines(grammar);
    for (std::string line; std::getline(lines, line);) indented += (line.empty() ? "" : "  ") + line + "\n";
    ASSERT_GT(grammar.size(), 1000u);
    EXPECT_NE(p.out.find("scenario scripts (--script):\n" + indented), std::string::npos) << p.out;
}

TEST_F(Command, AMalformedScriptIsRefusedBeforeAnythingRuns) {
    std::string script = file("bad.scenario", "wait \"uart_echo ready\"\nwait for it\n");
    std::string log = dir_ + "/serial.log";
    Proc p(boardsim({"--fast", "--serial", "none", "--serial-log", log, "--script", script, kEcho}));
    EXPECT_EQ(p.wait(), 2);
    EXPECT_EQ(p.err, script + ":2: wait: the text must be in double quotes\n");
    std::ifstream probe(log);
    EXPECT_FALSE(probe.good()) << "the board must not have run (its log was created)";
}

TEST_F(Command, ScriptOutcomesGiveTheirExitStatus) {
    struct Case {
        const char* script;
        int status;
        const char* says;  // in stderr; "" for silence
    };
    const Case cases[] = {
        {"wait \"uart_echo ready\\n\"\ntype \"hi\\n\"\nwait \"echo: HI\\n\"\n", 0, "s.scenario passed: 3 steps, "},
        {"wait \"uart_echo ready\"\n\ntype \"hi\\n\"\nwait \"echo: HO\" timeout 200ms\n", 1,
         "s.scenario:4: wait \"echo: HO\": not seen within 200 ms; the output since the previous wait was "
         "\"\\necho: HI\\n\""},
        // The script must outlast the halt: the monitor reports, then the board halts.
        {"wait \"ready\"\ntype \"halt\\n\"\nwait \"undefined instruction at 0x\"\nsleep 50ms\nexpect-segs off\n", 3,
         "boardsim: the firmware halted: undefined instruction at 0x"},
        {"wait \"ready\"\ntype \"halt\\n\"\nwait \"more\"\n", 1, "s.scenario:3: wait \"more\": not seen before the firmware halted"},
    };
    for (const auto& c : cases) {
        std::string script = file("s.scenario", c.script);
        Proc p(boardsim({"--fast", "--serial", "none", "--script", script, kEcho}));
        EXPECT_EQ(p.wait(), c.status) << c.script << "\nstderr: " << p.err;
        if (*c.says == '\0')
            EXPECT_EQ(p.err, "") << c.script;
        else
            EXPECT_NE(p.err.find(c.says), std::string::npos) << c.script << "\nstderr: " << p.err;
    }
}

// --strict: the first guest error or unimplemented access ends the run with status 3 and is
// named; without it the same run logs it and goes on.
TEST_F(Command, StrictEndsTheRunAtABadOrUnimplementedAccess) {
    struct Case {
        const char* line;
        const char* answer;
        const char* says;
    };
    const Case cases[] = {
        {"probe", "probed\n", "on guest-error: rtc: read of unknown register at offset 0x4"},
        {"round", "round reset on\n", "on unimplemented: rtc: round reset is stored but not applied"},
    };
    for (const auto& c : cases) {
        std::string script = file("s.scenario", std::string("wait \"ready\\n\"\ntype \"") + c.line +
                                                    "\\n\"\nwait \"" + std::string(c.answer, std::strlen(c.answer) - 1) +
                                                    "\"\ntype \"hi\\n\"\nwait \"echo: HI\"\n");
        Proc lax(boardsim({"--fast", "--serial", "none", "--script", script, kEcho}));
        EXPECT_EQ(lax.wait(), 0) << c.line << "\nstderr: " << lax.err;
        EXPECT_NE(lax.err.find(c.says + 3), std::string::npos) << "logged without --strict too: " << lax.err;

        Proc strict(boardsim({"--fast", "--strict", "--serial", "none", "--script", script, kEcho}));
        EXPECT_EQ(strict.wait(), 3) << c.line << "\nstderr: " << strict.err;
        EXPECT_NE(strict.err.find("boardsim: --strict: the run ends at "), std::string::npos) << strict.err;
        EXPECT_NE(strict.err.find(c.says), std::string::npos) << strict.err;
        EXPECT_NE(strict.err.find("of " + script), std::string::npos) << "names where the script was: " << strict.err;

        // Without a script the run ends the same way.
        Proc bare(boardsim({"--fast", "--strict", "--serial", "stdio", "--until", "5", kEcho}));
        bare.write_in(std::string(c.line) + "\n");
        EXPECT_EQ(bare.wait(), 3) << c.line << "\nstderr: " << bare.err;
        EXPECT_NE(bare.err.find(c.says), std::string::npos) << bare.err;
    }
}

TEST_F(Command, UntilOrAnInterruptCanEndAScriptEarly) {
    std::string script = file("long.scenario", "wait \"ready\"\nsleep 60\nexpect-leds on\n");
    // --until comes first: the run ends as asked, status 0, and says where the script was.
    Proc u(boardsim({"--fast", "--until", "200ms", "--serial", "none", "--script", script, kEcho}));
    EXPECT_EQ(u.wait(), 0) << u.err;
    EXPECT_EQ(u.err, "boardsim: --until reached at " + script + ":2, before the script ended\n");
    // Ctrl-C (or SIGTERM) in the middle: the script has not passed.
    Proc i(boardsim({"--serial", "stdio", "--script", script, kEcho}));
    i.pump(60000, "", "uart_echo ready\n");  // the script is running
    i.signal(SIGINT);
    EXPECT_EQ(i.wait(), 1) << i.err;
    EXPECT_NE(i.err.find("boardsim: interrupted at " + script + ":"), std::string::npos) << i.err;
}

TEST_F(Command, UntilEndsTheRunAndTheLogKeepsTheBoardsBytesExactly) {
    // Piped stdin passes as it is (CR LF included); stdout and the log carry exactly what
    // the board sent.
    std::string log = dir_ + "/serial.log";
    Proc p(boardsim({"--fast", "--until", "500ms", "--serial", "stdio", "--serial-log", log, kEcho}));
    p.write_in("Hello\r\nw\xF1rld\n");
    p.close_in();
    EXPECT_EQ(p.wait(), 0) << p.err;
    const std::string want = "uart_echo ready\necho: HELLO\necho: W\xF1RLD\n";
    EXPECT_EQ(p.out, want);
    EXPECT_EQ(read_file(log), want);
    EXPECT_EQ(p.err, "");
}

TEST_F(Command, AHaltWithoutAScriptExitsWith3AfterTheLastBytesLeft) {
    Proc p(boardsim({"--fast", "--serial", "stdio", kEcho}));
    p.write_in("halt\n");
    EXPECT_EQ(p.wait(), 3);
    // The boot monitor's report of the undefined instruction made it out whole.
    EXPECT_EQ(p.out.rfind("uart_echo ready\nhalting\n\n*** undefined instruction at 0x", 0), 0u) << p.out;
    EXPECT_EQ(p.out.back(), '\n') << p.out;
    EXPECT_NE(p.err.find("boardsim: the firmware halted: undefined instruction"), std::string::npos) << p.err;
}

// --script-then-continue: the run goes on after the last step (here until --until), so a line
// typed by the last step is still answered; --script ends the run there. A step that fails
// ends the run as with --script.
TEST_F(Command, ScriptThenContinueGoesOnAfterTheScript) {
    std::string script = file("c.scenario", "wait \"uart_echo ready\\n\"\ntype \"one\\n\"\n");
    for (const char* opt : {"--script", "--script-then-continue"}) {
        std::string log = dir_ + "/" + (opt + 2) + ".log";
        Proc p(boardsim({"--fast", "--until", "300ms", "--serial", "none", "--serial-log", log, opt, script, kEcho}));
        EXPECT_EQ(p.wait(), 0) << opt << "\nstderr: " << p.err;
        bool answered = read_file(log).find("echo: ONE\n") != std::string::npos;
        EXPECT_EQ(answered, std::string(opt) == "--script-then-continue") << opt << ": " << read_file(log);
    }
    std::string failing = file("f.scenario", "wait \"never\" timeout 100ms\n");
    Proc p(boardsim({"--fast", "--until", "300ms", "--serial", "none", "--script-then-continue", failing, kEcho}));
    EXPECT_EQ(p.wait(), 1);
    EXPECT_NE(p.err.find("f.scenario:1: wait \"never\""), std::string::npos) << p.err;
    Proc twice(boardsim({"--script", failing, "--script-then-continue", failing, kEcho}));
    EXPECT_EQ(twice.wait(), 2);
}

TEST_F(Command, ScreenshotsAndScreenChecksGoThroughPngFiles) {
    // uart_echo never turns the LCD on: the glass is white.
    std::string end_png = dir_ + "/end.png";
    std::string script = file("shot.scenario",
                              "wait \"ready\"\nscreenshot during.png\nexpect-screen during.png\n");
    Proc p(boardsim({"--fast", "--serial", "none", "--screenshot", end_png, "--script", script, kEcho}));
    EXPECT_EQ(p.wait(), 0) << p.err;
    for (const std::string& png : {end_png, dir_ + "/during.png"}) {
        sim::GreyImage img;
        std::string err;
        ASSERT_TRUE(sim::png_read_grey(png, &img, &err)) << png << ": " << err;
        EXPECT_EQ(img.width, 320);
        EXPECT_EQ(img.height, 240);
        EXPECT_TRUE(std::all_of(img.pixels.begin(), img.pixels.end(), [](uint8_t v) { return v == 255; })) << png;
    }
    // A screen that differs fails the step, naming what differs.
    sim::GreyImage dot{320, 240, std::vector<uint8_t>(320 * 240, 255)};
    dot.pixels[10 * 320 + 20] = 0;
    std::string err;
    ASSERT_TRUE(sim::png_write_grey(dir_ + "/dot.png", dot, &err)) << err;
    std::string check = file("check.scenario", "wait \"ready\"\nexpect-screen dot.png\n");
    Proc q(boardsim({"--fast", "--serial", "none", "--script", check, kEcho}));
    EXPECT_EQ(q.wait(), 1);
    EXPECT_NE(q.err.find(check + ":2: expect-screen dot.png: 1 pixel differs; the first at (20, 10) is grey 0, expected 15"),
              std::string::npos)
        << q.err;
}

TEST_F(Command, RunsAreDeterministic) {
    std::string script = file("d.scenario",
                              "wait \"ready\"\ntype \"one\\ntwo\\n\"\nwait \"TWO\"\ntype \"three\\n\"\nsleep 50ms\n");
    std::string logs[2];
    for (auto& l : logs) {
        l = dir_ + "/run" + std::to_string(&l - logs) + ".log";
        Proc p(boardsim({"--fast", "--serial", "none", "--serial-log", l, "--script", script, kEcho}));
        EXPECT_EQ(p.wait(), 0) << p.err;
    }
    EXPECT_EQ(read_file(logs[0]), "uart_echo ready\necho: ONE\necho: TWO\necho: THREE\n");
    EXPECT_EQ(read_file(logs[0]), read_file(logs[1]));
}

// boardsim with stdin and stdout on a terminal: the slave of a pseudo-terminal that the
// test holds the other end of, as a terminal emulator would. The terminal starts raw, with
// a fresh terminal's control characters (^C, erase...); `lang` is the locale boardsim sees.
class Terminal {
public:
    Terminal(const std::string& boardsim, const std::string& image, const char* lang) {
        {
            int m, sl;
            if (openpty(&m, &sl, nullptr, nullptr, nullptr) == 0) {
                tcgetattr(sl, &raw);
                close(m);
                close(sl);
            }
        }
        cfmakeraw(&raw);
        if (pipe(err_pipe_) != 0) return;
        pid_ = forkpty(&master, nullptr, &raw, nullptr);
        if (pid_ == 0) {
            dup2(err_pipe_[1], 2);
            setenv("LANG", lang, 1);
            unsetenv("LC_ALL");
            unsetenv("LC_CTYPE");
            execl(boardsim.c_str(), boardsim.c_str(), "--serial", "stdio", "--until", "60", image.c_str(), nullptr);
            _exit(127);
        }
        close(err_pipe_[1]);
        fcntl(err_pipe_[0], F_SETFL, O_NONBLOCK);
    }
    ~Terminal() {
        if (pid_ > 0 && status == -1) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master >= 0) close(master);
        if (err_pipe_[0] >= 0) close(err_pipe_[0]);
    }
    bool started() const { return pid_ > 0 && master >= 0; }
    void type(std::string_view keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), ssize_t(keys.size())); }
    void read_some() {
        pollfd p[2] = {{master, POLLIN, 0}, {err_pipe_[0], POLLIN, 0}};
        if (poll(p, 2, 20) <= 0) return;
        char buf[512];
        ssize_t r;
        bool got = false;
        if ((p[0].revents & POLLIN) && (r = read(master, buf, sizeof buf)) > 0) {
            screen.append(buf, size_t(r));
            got = true;
        }
        if ((p[1].revents & POLLIN) && (r = read(err_pipe_[0], buf, sizeof buf)) > 0) {
            err.append(buf, size_t(r));
            got = true;
        }
        // Closed ends poll ready at once: wait as long as for data, so that the callers'
        // rounds stay a time (boardsim may close its terminal a little before it exits).
        if (!got) poll(nullptr, 0, 20);
    }
    bool read_until(const std::string& want) {
        for (int i = 0; i < 3000 && screen.find(want) == std::string::npos; ++i) read_some();
        return screen.find(want) != std::string::npos;
    }
    // Ctrl-C, then the exit: false if boardsim did not end.
    bool interrupt() {
        type("\x03");
        for (int i = 0; i < 3000 && waitpid(pid_, &status, WNOHANG) == 0; ++i) read_some();
        return status != -1;
    }

    termios raw{};
    int master = -1;
    int status = -1;
    std::string screen, err;

private:
    pid_t pid_ = -1;
    int err_pipe_[2] = {-1, -1};
};

// On the terminal boardsim itself must give the user echo, line editing and Enter as a
// line feed, show the board's line feeds as new lines, take Ctrl-C as the end of the run,
// and leave the terminal as it found it.
TEST_F(Command, OnATerminalTheUserTypesEditedEchoedLines) {
    Terminal t(kBoardsim, kEcho, "C");
    ASSERT_TRUE(t.started());
    EXPECT_TRUE(t.read_until("uart_echo ready\r\n")) << t.screen;
    // A typo corrected with the erase key, then Enter (a terminal sends CR).
    t.type("helo\x7flo\r");
    EXPECT_TRUE(t.read_until("echo: HELLO\r\n")) << t.screen;
    EXPECT_NE(t.screen.find("helo\b \blo\r\n"), std::string::npos) << "the typing is echoed and edited: " << t.screen;
    ASSERT_TRUE(t.interrupt()) << "Ctrl-C did not end boardsim";
    ASSERT_TRUE(WIFEXITED(t.status)) << t.status;
    EXPECT_EQ(WEXITSTATUS(t.status), 0);
    termios after{};
    ASSERT_EQ(tcgetattr(t.master, &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), 0u) << "the terminal is raw again";
    EXPECT_EQ(after.c_oflag & ONLCR, t.raw.c_oflag & ONLCR);
}

// A UTF-8 terminal sees the board's Latin-1 letters as the same letters and types them as
// single bytes; a line with a letter the serial line cannot carry is refused whole, with a
// word on stderr, and the next line goes through.
TEST_F(Command, AUtf8TerminalTypesAndSeesLatin1Letters) {
    Terminal t(kBoardsim, kEcho, "C.UTF-8");
    ASSERT_TRUE(t.started());
    EXPECT_TRUE(t.read_until("uart_echo ready\r\n")) << t.screen;
    t.type("a\xC3\xB1o\r");  // "año": the board gets a, 0xF1, o and answers 0xF1 unchanged
    EXPECT_TRUE(t.read_until("echo: A\xC3\xB1O\r\n")) << t.screen;
    t.type("5 \xE2\x82\xAC\r");  // the euro sign is not Latin-1
    t.type("ok\r");
    EXPECT_TRUE(t.read_until("echo: OK\r\n")) << t.screen;
    EXPECT_EQ(t.screen.find("echo: 5"), std::string::npos) << t.screen;
    EXPECT_NE(t.err.find("boardsim: the line typed has a character UART0 cannot carry"), std::string::npos) << t.err;
    ASSERT_TRUE(t.interrupt()) << "Ctrl-C did not end boardsim";
}

TEST_F(Command, ATcpPortInUseIsAClearError) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(s, 1), 0);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    std::string port = std::to_string(ntohs(a.sin_port));
    Proc p(boardsim({"--fast", "--serial", "tcp:" + port, kEcho}));
    EXPECT_EQ(p.wait(), 2);
    EXPECT_EQ(p.err, "boardsim: TCP port " + port + " on 127.0.0.1 is in use\n");
    close(s);
}

// Starts boardsim on uart_echo with the given serial backend and returns the line of its
// banner that starts with `prefix` (the rest of that line).
std::string banner_value(Proc& p, const std::string& prefix) {
    p.pump(60000, "connect with:");  // start-up can be slow on a loaded machine
    size_t at = p.err.find(prefix);
    if (at == std::string::npos) return "";
    at += prefix.size();
    return p.err.substr(at, p.err.find('\n', at) - at);
}

TEST_F(Command, APtyIsDrivenBySocat) {
    Proc sim(boardsim({"--serial", "pty", "--until", "20", kEcho}));
    std::string dev = banner_value(sim, "boardsim: UART0 is on ");
    ASSERT_EQ(dev.rfind("/dev/pts/", 0), 0u) << sim.err;
    Proc socat({"socat", "-t", "2", "-", dev + ",raw,echo=0"});
    socat.write_in("hello\nworld\n");
    socat.close_in();
    EXPECT_EQ(socat.wait(60000), 0) << socat.err;
    // The banner was sent before socat connected: the pty kept it.
    EXPECT_EQ(socat.out, "uart_echo ready\necho: HELLO\necho: WORLD\n");
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait(), 0) << sim.err;
}

TEST_F(Command, APtyWorksWithThePrintedPicocomLine) {
    Proc sim(boardsim({"--serial", "pty", "--until", "20", kEcho}));
    std::string line = banner_value(sim, "boardsim: connect with: ");
    ASSERT_EQ(line.rfind("picocom ", 0), 0u) << sim.err;
    sim.pump(60000, "ISO-8859-1)\n");
    EXPECT_NE(sim.err.find("\nboardsim: (the board's text is Latin-1 and passes unchanged: set the terminal to "
                           "ISO-8859-1)\n"),
              std::string::npos)
        << sim.err;
    std::vector<std::string> argv;
    std::istringstream words(line);
    for (std::string w; words >> w;) argv.push_back(w);
    // Quiet, and leave after three seconds without traffic.
    argv.insert(argv.end() - 1, {"-q", "-x", "3000"});
    Proc pc(argv);
    pc.pump(300);
    pc.write_in("Hola\r");  // Enter, as a terminal sends it
    EXPECT_EQ(pc.wait(60000), 0) << pc.err;
    // picocom echoes what is typed and shows the board's line feeds as new lines.
    EXPECT_NE(pc.out.find("Hola\r\n"), std::string::npos) << pc.out;
    EXPECT_NE(pc.out.find("echo: HOLA\r\n"), std::string::npos) << pc.out;
    sim.signal(SIGINT);
    EXPECT_EQ(sim.wait(), 0) << sim.err;
}

TEST_F(Command, ATcpPortIsDrivenByThePrintedSocatLineAndASecondClientIsToldToWait) {
    Proc sim(boardsim({"--serial", "tcp:0", "--until", "20", kEcho}));
    std::string where = banner_value(sim, "boardsim: UART0 is on TCP ");
    ASSERT_EQ(where.rfind("127.0.0.1:", 0), 0u) << sim.err;
    std::string line = banner_value(sim, "boardsim: connect with: ");
    EXPECT_EQ(line, "socat - TCP:" + where);
    std::vector<std::string> argv;
    std::istringstream words(line);
    for (std::string w; words >> w;) argv.push_back(w);
    argv.insert(argv.begin() + 1, {"-t", "2"});  // leave two seconds after the input ends
    Proc socat(argv);
    socat.pump(60000, "", "uart_echo ready\n");
    // A second client while the first holds the port: told, and kept waiting. (A socket of
    // the test's own: a second socat would hold the first one's input open.)
    int second = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(second, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(where.substr(where.find(':') + 1))));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(second, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    auto read_until = [&](const std::string& want) {
        std::string got;
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             got.find(want) == std::string::npos && std::chrono::steady_clock::now() < end;) {
            pollfd pf{second, POLLIN, 0};
            if (poll(&pf, 1, 100) <= 0) continue;
            char buf[256];
            ssize_t r = ::read(second, buf, sizeof buf);
            if (r <= 0) break;
            got.append(buf, size_t(r));
        }
        return got;
    };
    EXPECT_EQ(read_until("leaves\n"), "boardsim: UART0 has a client already; this connection waits until it leaves\n");
    socat.write_in("tcp\n");
    socat.pump(60000, "", "echo: TCP\n");
    socat.close_in();
    EXPECT_EQ(socat.wait(60000), 0) << socat.err;
    EXPECT_EQ(socat.out, "uart_echo ready\necho: TCP\n");
    // Once the first has gone, the second has the port.
    ASSERT_EQ(::write(second, "next\n", 5), 5);
    EXPECT_EQ(read_until("echo: NEXT\n"), "echo: NEXT\n");
    close(second);
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait(), 0) << sim.err;
}

// The other printed line, on a terminal (a pseudo-terminal the test holds the other end
// of): each key goes as it is typed, the terminal echoes it and shows the board's bare line
// feeds as new lines, and Ctrl-] ends socat.
TEST_F(Command, ATcpPortTakesKeysAsTypedFromThePrintedRawSocatLine) {
    Proc sim(boardsim({"--serial", "tcp:0", "--until", "30", kEcho}));
    sim.pump(60000, "(Ctrl-] leaves)");
    std::string where = banner_value(sim, "boardsim: UART0 is on TCP ");
    std::string line = banner_value(sim, "boardsim: or, each key sent as it is typed: ");
    ASSERT_EQ(line, "socat -,icanon=0,isig=0,escape=0x1d TCP:" + where + " (Ctrl-] leaves)") << sim.err;
    EXPECT_NE(sim.err.find("boardsim: (the board's text is Latin-1 and passes unchanged: set the terminal to "
                           "ISO-8859-1)\n"),
              std::string::npos)
        << sim.err;
    std::vector<std::string> words;
    std::istringstream in(line.substr(0, line.find(" (")));
    for (std::string w; in >> w;) words.push_back(w);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    std::string screen;
    auto read_some = [&] {
        pollfd pf{master, POLLIN, 0};
        char buf[256];
        ssize_t r = poll(&pf, 1, 50) > 0 ? ::read(master, buf, sizeof buf) : 0;
        if (r > 0) screen.append(buf, size_t(r));
    };
    auto read_until = [&](const std::string& want) {
        for (int i = 0; i < 600 && screen.find(want) == std::string::npos; ++i) read_some();
        return screen.find(want) != std::string::npos;
    };
    EXPECT_TRUE(read_until("uart_echo ready\r\n")) << screen;
    // A key reaches the board before Enter: the board's erase key takes it back.
    ASSERT_EQ(::write(master, "tpx\x7f", 4), 4);
    EXPECT_TRUE(read_until("tpx")) << "the keys typed are echoed: " << screen;
    ASSERT_EQ(::write(master, "\r", 1), 1);
    EXPECT_TRUE(read_until("echo: TP\r\n")) << screen;
    ASSERT_EQ(::write(master, "\x1d", 1), 1);
    int status = -1;
    for (int i = 0; i < 600 && waitpid(pid, &status, WNOHANG) == 0; ++i) read_some();
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "Ctrl-] did not end socat";
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    close(master);
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait(), 0) << sim.err;
}

// Wall time from the moment the image says it idles until boardsim ends (its start-up,
// which varies with the machine's load, is left out).
double seconds_idle(std::vector<std::string> args) {
    Proc p(boardsim(std::move(args)));
    p.write_in("idle\n");
    p.close_in();
    p.pump(30000, "", "idling\n");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(p.wait(), 0) << p.err;
    EXPECT_EQ(p.out, "uart_echo ready\nidling\n");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST_F(Command, PacedRunsFollowTheWallClockAndFastOnesDoNot) {
    // The image idles for good at once. Paced, two virtual seconds take two seconds; with
    // --fast a whole virtual minute takes far less than a minute, even on a loaded machine.
    double paced = seconds_idle({"--until", "2", "--serial", "stdio", kEcho});
    EXPECT_GE(paced, 1.9) << "paced " << paced << " s";
    EXPECT_LT(paced, 10.0) << "paced " << paced << " s";
    double fast = seconds_idle({"--fast", "--until", "60", "--serial", "stdio", kEcho});
    EXPECT_LT(fast, 30.0) << "fast " << fast << " s";
    // --speed 4: eight virtual seconds in two of the wall clock's (the image idles, so the
    // machine's load can only make it slower, not faster).
    double quick = seconds_idle({"--speed", "4", "--until", "8", "--serial", "stdio", kEcho});
    EXPECT_GE(quick, 1.9) << "--speed 4: " << quick << " s";
    EXPECT_LT(quick, 6.0) << "--speed 4: " << quick << " s";
}

}  // namespace
