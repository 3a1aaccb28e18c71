// The budgets' table: its lines and their refusals, each figure measured from a made-up
// profile, and profile_bench --check failing on a broken enforced budget and on one that no
// state measures, while a pending one never fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "budgets.h"
#include "shell.h"

namespace {

using bench::Budget;

// The second member is only a part of the expected message, looked for anywhere in the error, so
// the wording around it can change without breaking the test.
struct BadLine {
    const char* line;
    const char* why;
};
// The last word of a line is taken as its limit, which decides how some of these fail: in "call
// lcd_clear 2424" the figure is left with two words and no unit, and in "awake under 1" it ends on
// a bare "under". "enforced all awake" has only three words and fails the count before its figure
// is looked at.
constexpr BadLine kBad[] = {
    {"maybe all awake 0.1", "starts with enforced or pending"},
    {"enforced all awake", "a budget is: enforced|pending STATES FIGURE... LIMIT"},
    {"enforced all call lcd_clear 2424", "call FN instructions|cycles"},
    {"enforced all call lcd_clear share 1", "call FN instructions|cycles"},
    {"enforced all run mainTask seconds 1", "run TASK instructions|cycles|share"},
    {"enforced all awake now 0.1", "awake takes nothing more"},
    {"enforced all print 0.05", "print TASK"},
    {"enforced all speed x 1", "unknown figure 'speed'"},
    {"enforced all awake lots", "the limit must be a number, not 'lots'"},
    {"enforced all awake -1", "the limit must be a number, not '-1'"},
    {"enforced all call lcd_clear cycles under slow 1", "under fixed|arm7, not under 'slow'"},
    {"enforced all awake under 1", "under fixed|arm7"},
};

TEST(Budgets, BadLinesAreRefusedWithTheirLine) {
    for (const auto& c : kBad) {
        std::vector<Budget> b;
        std::string err;
        // The comment and the blank line put the bad line third, which shows that skipped lines
        // are counted too.
        EXPECT_FALSE(bench::parse_budgets(std::string("# a comment\n\n") + c.line + "\n", "b.txt", &b, &err)) << c.line;
        // An rfind from position 0 can only match at the start, so this checks that the message
        // begins with the file and line.
        EXPECT_EQ(err.rfind("b.txt:3: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.why), std::string::npos) << c.line << ": " << err;
    }
}

// A profile with one function and one task, its numbers chosen so that the expected figures can be
// worked out by hand. The function has both a name and a symbol because the cases below look it up
// by either.
sim::prof::Report made_up() {
    sim::prof::Report r;
    r.mclk_hz = 64000000;
    r.virtual_ns = 1000000000;
    r.awake_fraction = 0.002;
    sim::prof::FunctionReport f;
    f.name = "lcd_clear";
    f.symbol = "_Z9lcd_clearv";
    f.calls = 2;
    // Instructions first, then cycles, at two cycles an instruction, so a mix-up of the two units
    // would show in the figures.
    f.max_call = {28804, 57608};
    r.functions.push_back(f);
    sim::prof::TaskReport t;
    t.name = "mainTask";
    t.period_ticks = 10;
    t.runs = 5;
    t.instructions.max = 1000;
    t.cycles.max = 64000;  // 1 ms of a 100 ms period
    t.worst_cycles = 64000 * 21;  // 21 ms for 220 bytes (19.1 ms on the line)
    t.worst_bytes = 220;
    r.tasks.push_back(t);
    return r;
}

// Each case is written as in the table, without its states and limit, and goes through the parser
// before it is measured, so the parser and measure are tested together.
TEST(Budgets, EachFigureFromAProfile) {
    const std::pair<const char*, double> cases[] = {
        {"call lcd_clear instructions", 28804},
        {"call _Z9lcd_clearv cycles", 57608},
        {"run mainTask instructions", 1000},
        {"run mainTask cycles", 64000},
        {"run mainTask share", 0.01},
        {"awake", 0.002},
        {"print mainTask", 21e-3 / (220 * 10 / 115200.0) - 1},
    };
    for (const auto& [fig, want] : cases) {
        std::vector<Budget> b;
        std::string err;
        // The " 1" added to the figure is the limit. It has no bearing on the result, as measure
        // does not look at it.
        ASSERT_TRUE(bench::parse_budgets(std::string("pending idle,busy ") + fig + " 1\n", "b", &b, &err)) << err;
        auto v = bench::measure(b[0], made_up());
        ASSERT_TRUE(v.has_value()) << fig;
        // The tolerance is relative because the figures run from thousandths to tens of thousands,
        // and the share and print figures come out of floating-point divisions.
        EXPECT_NEAR(*v, want, 1e-9 * want) << fig;
        EXPECT_TRUE(b[0].applies_to("busy"));
        EXPECT_FALSE(b[0].applies_to("startup"));
    }
    {
        // A budget of one timing: the same figure, checked under that timing only.
        std::vector<Budget> b;
        std::string err;
        ASSERT_TRUE(bench::parse_budgets("enforced all call lcd_clear cycles under arm7 57600\n", "b", &b, &err)) << err;
        EXPECT_EQ(b[0].unit, "cycles");
        EXPECT_EQ(b[0].timing, "arm7");
        EXPECT_EQ(b[0].text, "call lcd_clear cycles under arm7");
        EXPECT_EQ(b[0].limit, 57600);
        EXPECT_TRUE(b[0].applies_under("arm7"));
        EXPECT_FALSE(b[0].applies_under("fixed"));
        // The figure is 8 cycles over the limit of 57600 and still comes back as it is, since
        // being over is for the caller to judge.
        EXPECT_EQ(bench::measure(b[0], made_up()), 57608);
        ASSERT_TRUE(bench::parse_budgets("enforced all awake 1\n", "b", &b, &err)) << err;
        EXPECT_TRUE(b[0].applies_under("arm7") && b[0].applies_under("fixed"));
    }
    std::vector<Budget> b;
    std::string err;
    // Neither name is in the made-up report, so both lookups must end in no value; a zero would
    // count as a met budget.
    ASSERT_TRUE(bench::parse_budgets("enforced all call never_called instructions 5\nenforced all run clockTask share 1\n",
                                     "b", &b, &err));
    EXPECT_FALSE(bench::measure(b[0], made_up()).has_value());
    EXPECT_FALSE(bench::measure(b[1], made_up()).has_value());
}

// The idle state for a minute, against a table of one budget.
int check(const std::string& budget, std::string* out, const std::string& options = "") {
    // The directory is the same for each call, so a later call overwrites the table and the
    // profile of the one before.
    std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "budgets_test";
    std::filesystem::create_directories(dir);
    // The unnamed stream is closed at the end of this statement, so the table is complete on disk
    // before the command reads it.
    std::ofstream(dir / "b.txt") << budget << "\n";
    return run_command(std::string(PROFILE_BENCH) + " --check --quiet --minutes 1 " + options + " --budgets " +
                           (dir / "b.txt").string() + " --out " + dir.string() + " " + METER_ELF + " " + IDLE_STATE,
                       out);
}

TEST(BudgetCheck, FailsOnABrokenOrUnmeasuredEnforcedBudgetOnly) {
    std::string out;
    EXPECT_EQ(check("enforced idle awake 0.0000001", &out), 1) << out;
    EXPECT_NE(out.find("**BROKEN**"), std::string::npos) << out;
    EXPECT_EQ(check("enforced idle call no_such_function instructions 1", &out), 1) << out;
    EXPECT_NE(out.find("not measured in any state"), std::string::npos) << out;
    EXPECT_EQ(check("pending idle awake 0.0000001", &out), 0) << out;
    EXPECT_NE(out.find("over (pending)"), std::string::npos) << out;
    EXPECT_EQ(check("enforced idle awake 0.5", &out), 0) << out;
    EXPECT_NE(out.find("0 enforced budgets broken"), std::string::npos) << out;
    // A budget of one timing is checked under that timing only.
    EXPECT_EQ(check("enforced idle awake under arm7 0.0000001", &out, "--timing fixed"), 0) << out;
    // The status of 0 alone would not tell a skipped budget from a met one, so the text is checked
    // too.
    EXPECT_NE(out.find("not checked under this timing"), std::string::npos) << out;
    EXPECT_EQ(check("enforced idle awake under arm7 0.0000001", &out, "--timing arm7"), 1) << out;
    EXPECT_NE(out.find("**BROKEN**"), std::string::npos) << out;
}

}  // namespace
