// profile_bench: where the meter's CPU time goes in each of its states, and the firmware's
// CPU budgets held against it.
//
//   profile_bench [--minutes M] [--timing fixed|arm7] [--budgets FILE] [--out DIR] [--check]
//                 [--quiet] METER.elf STATE.scenario...
//
// Each state (states.h) is set up, then profiled (the profile starts from zero there) over
// its measured part, repeated to fill M minutes of virtual time when the state has a
// `# block` line (default 60: the idle hour, the busy hour), once otherwise (the start-up).
// Each state's profile is written to DIR/STATE.json (the boardsim --profile format; default
// DIR is the current directory) and read back from there for the tables: per state its
// tasks, interrupts and costliest functions, then the budgets (budgets.h) with each figure's
// ratio to its limit. With --check the exit status is 1 when an enforced budget is broken.
// --timing is the core's (default arm7, the cycle model, as boardsim's).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "budgets.h"
#include "cov/image_debug.h"
#include "cpu/cpu.h"
#include "prof/board_profile.h"
#include "prof/report.h"
#include "run/session.h"
#include "states.h"
#include "tool.h"

namespace {

using namespace sim;
using bench::Budget;
using bench::State;
using prof::Report;

// "1,234,567"
std::string grouped(uint64_t v) {
    std::string s = std::to_string(v);
    // Goes from the right so that an insertion does not shift the places still to come: 1234567
    // takes a comma at 4, then at 1. The index is signed because it starts at zero or below for
    // three digits or fewer, and the loop then does nothing.
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
    return s;
}

// Runs the state and writes its profile to path.
bool profile_state(const State& st, unsigned minutes, TimingModel timing, const std::string& path, std::string* err) {
    cov::ImageDebug image;
    if (!cov::read_image_symbols(st.image, &image, err)) {
        *err = st.image + ": " + *err;
        return false;
    }
    bench::StateBoard sb;
    if (!bench::open_state(st, timing, &sb, err)) return false;
    // Declared after sb, so it is destroyed before the board it was built on. Keep that order.
    prof::BoardProfile profile(sb.board, image);
    if (!profile.attach()) {
        *err = "the core has no room for the profile";
        return false;
    }
    if (!bench::run_setup(st, sb, err)) return false;
    profile.clear();
    // Rounds up to whole blocks, so the profile may cover more than was asked: 60 minutes in
    // blocks of 7 give (60 + 6) / 7 = 9 blocks, or 63 minutes. The test for zero also keeps a
    // state without blocks from dividing by zero.
    unsigned repeats = st.block_minutes ? (minutes + st.block_minutes - 1) / st.block_minutes : 1;
    // The repeats share one board and session with no new setup between them, so a block starts in
    // whatever state the last one left and must be able to follow itself.
    for (unsigned i = 0; i < repeats; i++) {
        ScriptResult r = run_script(st.measure, *sb.session);
        if (r.outcome != ScriptOutcome::Passed) {
            *err = st.name + ": the measured part did not pass (block " + std::to_string(i + 1) + "): " + r.message;
            return false;
        }
    }
    Report rep = profile.report();
    rep.image = st.image;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << prof::to_json(rep);
    // Closed before the check because buffered output may only reach the disk here; a full disk
    // would otherwise go unnoticed.
    f.close();
    if (!f) {
        *err = "cannot write " + path;
        return false;
    }
    return true;
}

// Prints one state's report as Markdown tables, so the number of cells in each row must match its
// heading.
void print_state(const std::string& name, const Report& r) {
    // Cycles in a millisecond, 64,000 at 64 MHz, which turns a task's costliest run into the "max
    // ms" column.
    double per_ms = r.mclk_hz / 1000.0;
    char how[96];
    // Under the fixed timing the cycles per instruction are a setting and come from the report.
    // Under a cycle model they vary, so the average over the profile is shown, or 0 when nothing
    // ran.
    if (r.timing == "fixed")
        std::snprintf(how, sizeof how, "fixed, %llu cycles an instruction", static_cast<unsigned long long>(r.cpi));
    else
        std::snprintf(how, sizeof how, "%s cycle model, %.2f cycles an instruction", r.timing.c_str(),
                      r.total.insns ? static_cast<double>(r.total.cycles) / static_cast<double>(r.total.insns) : 0.0);
    std::printf("\n## %s: %.1f s of virtual time, %s instructions, %s cycles (%s), CPU awake %.3f %%\n\n",
                name.c_str(), r.virtual_ns / 1e9, grouped(r.total.insns).c_str(), grouped(r.total.cycles).c_str(), how,
                100 * r.awake_fraction);
    std::printf("| task | period | runs | dropped | instructions a run: min / median / max | cycles: max | max ms |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    for (const auto& t : r.tasks)
        std::printf("| %s | %u ticks | %llu | %llu | %s / %s / %s | %s | %.3f |\n", t.name.c_str(), t.period_ticks,
                    static_cast<unsigned long long>(t.runs), static_cast<unsigned long long>(t.dropped),
                    grouped(t.instructions.min).c_str(), grouped(t.instructions.median).c_str(),
                    grouped(t.instructions.max).c_str(), grouped(t.cycles.max).c_str(), t.cycles.max / per_ms);
    std::printf("\n| interrupt | runs | instructions a run: min / max | instructions in all |\n|---|---:|---:|---:|\n");
    for (const auto& s : r.interrupts)
        std::printf("| %s | %llu | %s / %s | %s |\n", s.source.c_str(), static_cast<unsigned long long>(s.runs),
                    grouped(s.min.insns).c_str(), grouped(s.max.insns).c_str(), grouped(s.total.insns).c_str());
    std::printf("\n| function (costliest 12, own code) | calls | own instructions | with callees | costliest call |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    // Takes the first twelve in the report's own order. Nothing is sorted here, so the heading
    // holds only as long as the report lists functions by their own cost.
    for (size_t i = 0; i < r.functions.size() && i < 12; i++) {
        const auto& f = r.functions[i];
        std::printf("| %s | %s | %s | %s | %s |\n", f.name.c_str(), grouped(f.calls).c_str(),
                    grouped(f.exclusive.insns).c_str(), grouped(f.inclusive.insns).c_str(),
                    grouped(f.max_call.insns).c_str());
    }
}

// Formats both the measured value and the limit, so the two read alike in a row. Fractions become
// percentages, 0.002 giving "0.200 %", and counts are rounded and grouped, 57608 giving "57,608".
std::string figure_text(const Budget& b, double v) {
    char buf[64];
    if (b.kind == "awake" || b.kind == "print" || b.unit == "share")
        std::snprintf(buf, sizeof buf, "%.3f %%", 100 * v);
    else
        return grouped(static_cast<uint64_t>(std::llround(v)));
    return buf;
}

}  // namespace

// Reads the budgets and states first, then profiles the states one by one, then checks the budgets
// against the reports. A table or scenario that cannot be loaded ends with status 2, and a state
// that cannot be profiled with 1, whether or not --check is given.
int main(int argc, char** argv) {
    unsigned minutes = 60;
    TimingModel timing = TimingModel::Arm7;  // boardsim's default
    bool check = false, quiet = false;
    std::string budgets_file, out_dir = ".";
    std::vector<std::string> args;
    const bench::CommandLine cl{
        "profile_bench",
        "usage: profile_bench [--minutes M] [--timing fixed|arm7] [--budgets FILE] [--out DIR] [--check] [--quiet] METER.elf "
        "STATE.scenario...\n",
        {"--check", "--quiet"},
        {"--minutes", "--budgets", "--out", "--timing"},
        2};
    auto option = [&](const std::string& a, const std::string& v) -> std::string {
        if (a == "--check") {
            check = true;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--timing") {
            if (v != "fixed" && v != "arm7") return "fixed or arm7";
            timing = v == "arm7" ? TimingModel::Arm7 : TimingModel::Fixed;
        } else if (a == "--minutes") {
            char* end = nullptr;
            unsigned long m = std::strtoul(v.c_str(), &end, 10);
            // The test of *end refuses trailing text such as "5x". A negative number is wrapped by
            // strtoul to a huge one, which the upper bound then refuses.
            if (v.empty() || *end || m < 1 || m > 100000) return "a number 1..100000";
            minutes = static_cast<unsigned>(m);
        } else if (a == "--budgets") {
            budgets_file = v;
        } else {
            // Only --out is left of the options listed above. One added to that list needs its own
            // branch, or its value would end up here as the directory.
            out_dir = v;
        }
        return "";
    };
    if (auto status = bench::parse_command_line(cl, argc, argv, option, &args)) return *status;
    std::string err;
    std::vector<Budget> budgets;
    // The table is parsed before any state runs, so a mistake in it shows at once and not after a
    // long simulation.
    if (!budgets_file.empty()) {
        std::string text;
        if (!bench::read_file(budgets_file, &text)) {
            std::fprintf(stderr, "profile_bench: cannot read %s\n", budgets_file.c_str());
            return 2;
        }
        if (!bench::parse_budgets(text, budgets_file, &budgets, &err)) {
            std::fprintf(stderr, "profile_bench: %s\n", err.c_str());
            return 2;
        }
    }
    // args[0] is the ELF and the scenarios follow it, so args[i] fills states[i - 1].
    std::vector<State> states(args.size() - 1);
    for (size_t i = 1; i < args.size(); i++)
        if (!bench::load_state(args[i], args[0], ".", &states[i - 1], &err)) {
            std::fprintf(stderr, "profile_bench: %s\n", err.c_str());
            return 2;
        }
    std::filesystem::create_directories(out_dir);

    // Kept parallel to states: reports[i] belongs to states[i], and the budget loop below relies
    // on it.
    std::vector<Report> reports(states.size());
    for (size_t i = 0; i < states.size(); i++) {
        std::string path = out_dir + "/" + states[i].name + ".json", text;
        if (!profile_state(states[i], minutes, timing, path, &err) || !bench::read_file(path, &text) ||
            !prof::from_json(text, &reports[i], &err)) {
            // read_file is not given err, so an empty err here means that the profile was written
            // but could not be read back.
            std::fprintf(stderr, "profile_bench: %s\n", err.empty() ? ("cannot read " + path).c_str() : err.c_str());
            return 1;
        }
        if (!quiet) print_state(states[i].name, reports[i]);
    }
    // Without budgets there is nothing to hold the profiles against, so --check has no effect and
    // the status is 0.
    if (budgets.empty()) return 0;

    std::printf("\n## budgets (%s)\n\n| budget | state | measured | limit | ratio | |\n|---|---|---:|---:|---:|---|\n",
                budgets_file.c_str());
    int broken = 0;
    std::vector<std::string> met_pending;
    for (const Budget& b : budgets) {
        // Gathered over the states for one budget: timed is set when a profile applies by state
        // and by timing, seen when one of those also gives a figure, and over when a figure
        // exceeds the limit.
        bool seen = false, over = false, timed = false;
        for (size_t i = 0; i < states.size(); i++) {
            if (!b.applies_to(states[i].name)) continue;
            if (!b.applies_under(reports[i].timing)) continue;
            timed = true;
            auto v = bench::measure(b, reports[i]);
            if (!v) continue;
            seen = true;
            bool bad = *v > b.limit;
            over |= bad;
            // A limit of zero cannot be divided by, so any figure above it shows as an infinite
            // ratio and a figure of zero as 0.
            double ratio = b.limit > 0 ? *v / b.limit : (*v > 0 ? INFINITY : 0);
            std::printf("| %s | %s | %s | %s | %.2f | %s |\n", b.text.c_str(), states[i].name.c_str(),
                        figure_text(b, *v).c_str(), figure_text(b, b.limit).c_str(), ratio,
                        !bad ? "met" : b.enforced ? "**BROKEN**" : "over (pending)");
        }
        // A budget that names no timing does not stop here even if none of its states were
        // profiled; it goes on to be reported as not measured.
        if (!timed && !b.timing.empty()) {
            std::printf("| %s | - | not checked under this timing | %s | | |\n", b.text.c_str(),
                        figure_text(b, b.limit).c_str());
            continue;
        }
        if (!seen)
            std::printf("| %s | - | not measured | %s | | %s |\n", b.text.c_str(), figure_text(b, b.limit).c_str(),
                        b.enforced ? "**BROKEN: not measured in any state**" : "pending");
        // Counts budgets and not rows: one that is over its limit in three states adds 1, though
        // the table shows three broken rows.
        if (b.enforced && (over || !seen)) broken++;
        // Starts with the budget's line number, so that the file name printed before it below
        // makes a FILE:LINE reference to the entry to change.
        if (!b.enforced && seen && !over) met_pending.push_back(std::to_string(b.line) + " (" + b.text + ")");
    }
    for (const auto& m : met_pending)
        std::printf("\n%s:%s: met in every state: a pending budget that can be enforced now\n", budgets_file.c_str(),
                    m.c_str());
    std::printf("\n%d enforced budget%s broken\n", broken, broken == 1 ? "" : "s");
    // Broken budgets are printed either way, but they change the exit status only with --check.
    return check && broken ? 1 : 0;
}
