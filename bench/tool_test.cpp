// The benchmark tools' command lines: --help, and the errors of a wrong call (an unknown
// option, an option without its value, a value refused, too few arguments, a file that cannot
// be read), each with its exit status and its text on stdout or stderr.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell.h"

namespace {

// Both macros must expand to string literals. The values go into a shell command unquoted, so the
// paths must hold no spaces.
const std::string kBoardsimBench = BOARDSIM_BENCH;
const std::string kProfileBench = PROFILE_BENCH;

// Compared whole with what the tool prints, final newline included, so a change to a tool's usage
// text must be made here too.
const std::string kBoardsimBenchUsage =
    "usage: boardsim_bench [--runs N] [--images DIR] [--only on|off] [--timing fixed|arm7|both] METER.elf "
    "STATE.scenario...\n";
const std::string kProfileBenchUsage =
    "usage: profile_bench [--minutes M] [--timing fixed|arm7] [--budgets FILE] [--out DIR] [--check] [--quiet] "
    "METER.elf STATE.scenario...\n";

struct Call {
    // Refers to one of the path constants above. They must stay defined before kCalls, whose
    // strings are built from the usage constants in order of definition.
    const std::string& tool;
    const char* args;
    int status;
    std::string out, err;
};

// Several rows fix the order of checks: "-h --bogus" exits with 0 because help is met first, while
// "--bogus --help" exits with 2. A refused value gives one line without the usage, unlike an
// unknown option. The numbers lie just outside their ranges: 0 and 100 for 1..99, 100001 for
// 1..100000.
const Call kCalls[] = {
    {kBoardsimBench, "--help", 0, kBoardsimBenchUsage, ""},
    {kBoardsimBench, "-h --bogus", 0, kBoardsimBenchUsage, ""},
    {kBoardsimBench, "", 2, "", kBoardsimBenchUsage},
    {kBoardsimBench, "a.elf", 2, "", kBoardsimBenchUsage},
    {kBoardsimBench, "--bogus --help", 2, "", "boardsim_bench: unknown option '--bogus'\n" + kBoardsimBenchUsage},
    {kBoardsimBench, "a.elf b.scenario --runs", 2, "", "boardsim_bench: unknown option '--runs'\n" + kBoardsimBenchUsage},
    {kBoardsimBench, "--runs 0 --help", 2, "", "boardsim_bench: --runs needs a number 1..99, not '0'\n"},
    {kBoardsimBench, "--runs 100 a b", 2, "", "boardsim_bench: --runs needs a number 1..99, not '100'\n"},
    {kBoardsimBench, "--only maybe a b", 2, "", "boardsim_bench: --only needs on or off, not 'maybe'\n"},
    {kBoardsimBench, "--timing nope a b", 2, "", "boardsim_bench: --timing needs fixed, arm7 or both, not 'nope'\n"},
    {kBoardsimBench, "a.elf /nonexistent.scenario", 2, "", "boardsim_bench: /nonexistent.scenario: cannot read it\n"},
    {kProfileBench, "--help", 0, kProfileBenchUsage, ""},
    {kProfileBench, "--check a.elf", 2, "", kProfileBenchUsage},
    {kProfileBench, "--runs 1 a b", 2, "", "profile_bench: unknown option '--runs'\n" + kProfileBenchUsage},
    {kProfileBench, "a.elf b.scenario --out", 2, "", "profile_bench: unknown option '--out'\n" + kProfileBenchUsage},
    {kProfileBench, "--minutes 5x a b", 2, "", "profile_bench: --minutes needs a number 1..100000, not '5x'\n"},
    {kProfileBench, "--minutes 100001 a b", 2, "", "profile_bench: --minutes needs a number 1..100000, not '100001'\n"},
    {kProfileBench, "--timing both a b", 2, "", "profile_bench: --timing needs fixed or arm7, not 'both'\n"},
    {kProfileBench, "--budgets /nonexistent a b", 2, "", "profile_bench: cannot read /nonexistent\n"},
    {kProfileBench, "a.elf /nonexistent.scenario", 2, "", "profile_bench: /nonexistent.scenario: cannot read it\n"},
};

TEST(ToolCommandLine, HelpAndErrorsEachWithItsStatusAndStream) {
    // One file serves all the calls; "2>" empties it before each, so no text is left over from the
    // row before.
    std::string err_file = (std::filesystem::path(testing::TempDir()) / "tool_test.err").string();
    for (const Call& c : kCalls) {
        // Also the message of a failed check, which names the row. The checks are EXPECT, so the
        // remaining rows still run after a failure.
        std::string call = c.tool + " " + c.args, out;
        // stdout alone through the pipe, stderr into the file
        EXPECT_EQ(run_command("{ " + call + " 2>" + err_file + "; }", &out), c.status) << call;
        EXPECT_EQ(out, c.out) << call;
        // Read after run_command has returned, when the tool has written its errors. This
        // read_file returns the text, unlike the two-argument one in bench/tool.h.
        EXPECT_EQ(read_file(err_file), c.err) << call;
    }
}

}  // namespace
