// boardsim_bench: how fast boardsim runs the meter in each of its states, with fast-forward
// and without, side by side in one run.
//
//   boardsim_bench [--runs N] [--images DIR] [--only on|off] [--timing fixed|arm7|both]
//                  METER.elf STATE.scenario...
//
// A state is a scenario in two parts (states.h): the steps after `# measure` are timed, once
// (a `# block` line is not followed here). Each state runs N times each way
// (alternating, so both ways see the same machine load); the table shows, per state and
// way, the run of median wall time: virtual seconds of the timed part, wall seconds,
// virtual over wall (× real time), and guest instructions per wall second. Instruction
// counts and virtual times are the same both ways; the wall times are this machine's.
// --timing chooses the core's timing (default arm7, as boardsim's); both (make bench) runs
// each state under the fixed CPI and under the ARM7TDMI cycle model, alternating, and gives
// the cycle model's cost over the fixed CPI's: wall time per virtual second and guest
// instructions per wall second, with fast-forward and without.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/board.h"
#include "cpu/cpu.h"
#include "run/script.h"
#include "run/session.h"
#include "states.h"
#include "tool.h"

namespace {

using namespace sim;
using bench::State;
using bench::load_state;

struct Figures {
    double virt_s = 0, wall_s = 0;
    uint64_t instructions = 0, passed_over = 0;
};

bool run_state(const State& st, bool fast_forward, TimingModel timing, Figures* f, std::string* err) {
    bench::StateBoard sb;
    if (!bench::open_state(st, timing, &sb, err)) return false;
    Board& board = sb.board;
    board.cpu().set_fast_forward(fast_forward);
    if (!bench::run_setup(st, sb, err)) return false;
    uint64_t i0 = board.instructions(), p0 = board.cpu().fast_forwarded();
    ns_t v0 = board.now();
    auto t0 = std::chrono::steady_clock::now();
    ScriptResult r = run_script(st.measure, *sb.session);
    f->wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r.outcome != ScriptOutcome::Passed) {
        *err = st.name + ": the timed part did not pass: " + r.message;
        return false;
    }
    f->virt_s = static_cast<double>(board.now() - v0) / 1e9;
    f->instructions = board.instructions() - i0;
    f->passed_over = board.cpu().fast_forwarded() - p0;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::string images = ".", only, timing = "arm7";  // boardsim's default
    std::vector<std::string> args;
    const bench::CommandLine cl{
        "boardsim_bench",
        "usage: boardsim_bench [--runs N] [--images DIR] [--only on|off] [--timing fixed|arm7|both] METER.elf "
        "STATE.scenario...\n",
        {},
        {"--runs", "--images", "--only", "--timing"},
        2};
    auto option = [&](const std::string& a, const std::string& v) -> std::string {
        if (a == "--runs") {
            runs = std::atoi(v.c_str());
            if (runs < 1 || runs > 99) return "a number 1..99";
        } else if (a == "--images") {
            images = v;
        } else if (a == "--timing") {
            if (v != "fixed" && v != "arm7" && v != "both") return "fixed, arm7 or both";
            timing = v;
        } else if (v == "on" || v == "off") {
            only = v;
        } else {
            return "on or off";
        }
        return "";
    };
    if (auto status = bench::parse_command_line(cl, argc, argv, option, &args)) return *status;

    std::vector<State> states(args.size() - 1);
    std::string err;
    for (size_t i = 1; i < args.size(); i++)
        if (!load_state(args[i], args[0], images, &states[i - 1], &err)) {
            std::fprintf(stderr, "boardsim_bench: %s\n", err.c_str());
            return 2;
        }

    struct Way {
        bool ff;
        TimingModel timing;
    };
    std::vector<Way> ways;
    std::vector<TimingModel> timings;
    if (timing != "arm7") timings.push_back(TimingModel::Fixed);
    if (timing != "fixed") timings.push_back(TimingModel::Arm7);
    for (TimingModel t : timings) {
        if (only != "off") ways.push_back({true, t});
        if (only != "on") ways.push_back({false, t});
    }
    auto timing_name = [](TimingModel t) { return t == TimingModel::Fixed ? "fixed" : "arm7"; };
    std::printf("boardsim on %s: median of %d runs each way\n\n", args[0].c_str(), runs);
    std::printf("| state | timing | fast-forward | virtual s | wall s | x real time | M instructions / wall s | passed over |\n");
    std::printf("|---|---|---|---:|---:|---:|---:|---:|\n");
    std::vector<std::string> costs;  // the cycle model's cost, state by state
    int status = 0;
    for (const State& st : states) {
        std::vector<std::vector<Figures>> got(ways.size());
        for (int r = 0; r < runs; r++)
            for (size_t w = 0; w < ways.size(); w++) {
                Figures f;
                if (!run_state(st, ways[w].ff, ways[w].timing, &f, &err)) {
                    std::fprintf(stderr, "boardsim_bench: %s\n", err.c_str());
                    return 1;
                }
                got[w].push_back(f);
            }
        std::vector<double> rate(ways.size()), pace(ways.size());
        for (size_t w = 0; w < ways.size(); w++) {
            auto& v = got[w];
            std::sort(v.begin(), v.end(), [](const Figures& a, const Figures& b) { return a.wall_s < b.wall_s; });
            const Figures& m = v[v.size() / 2];
            rate[w] = static_cast<double>(m.instructions) / m.wall_s;
            pace[w] = m.wall_s / m.virt_s;
            std::printf("| %s | %s | %s | %.3f | %.3f | %.1f | %.1f | %.0f %% |\n", st.name.c_str(),
                        timing_name(ways[w].timing), ways[w].ff ? "on" : "off",
                        m.virt_s, m.wall_s, m.virt_s / m.wall_s, static_cast<double>(m.instructions) / m.wall_s / 1e6,
                        m.instructions ? 100.0 * static_cast<double>(m.passed_over) / static_cast<double>(m.instructions) : 0.0);
        }
        // Both ways must have run the same instructions in the same virtual time.
        for (size_t w = 0; w + 1 < ways.size(); w++) {
            if (ways[w].timing != ways[w + 1].timing) continue;
            const Figures& a = got[w][0];
            const Figures& b = got[w + 1][0];
            if (a.instructions != b.instructions || a.virt_s != b.virt_s) {
                std::fprintf(stderr, "boardsim_bench: %s (%s): %llu instructions with fast-forward, %llu without\n",
                             st.name.c_str(), timing_name(ways[w].timing), static_cast<unsigned long long>(a.instructions),
                             static_cast<unsigned long long>(b.instructions));
                status = 1;
            }
        }
        // The cycle model's cost: the wall time of a virtual second, and the instructions
        // run per wall second, over the fixed CPI's.
        if (timings.size() == 2) {
            std::string line = "| " + st.name + " |";
            size_t half = ways.size() / 2;
            for (size_t w = 0; w < half; w++) {
                char buf[64];
                std::snprintf(buf, sizeof buf, " %.2f | %.2f |", pace[half + w] / pace[w], rate[half + w] / rate[w]);
                line += buf;
            }
            costs.push_back(line);
        }
        std::fflush(stdout);
    }
    if (!costs.empty()) {
        std::printf("\nThe cycle model over the fixed CPI: wall s per virtual s, and M instructions / wall s\n\n| state |");
        for (size_t w = 0; w < ways.size() / 2; w++) {
            const char* ff = ways[w].ff ? "on" : "off";
            std::printf(" wall / virtual s, fast-forward %s | instructions / wall s, fast-forward %s |", ff, ff);
        }
        std::printf("\n|---|");
        for (size_t w = 0; w < ways.size() / 2; w++) std::printf("---:|---:|");
        std::printf("\n");
        for (const std::string& l : costs) std::printf("%s\n", l.c_str());
    }
    return status;
}
