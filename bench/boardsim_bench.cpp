// boardsim_bench: how fast boardsim runs the meter in each of its states, with fast-forward
// and without, side by side in one run.
//
//   boardsim_bench [--runs N] [--images DIR] [--only on|off] METER.elf STATE.scenario...
//
// A state is a scenario in two parts (states.h): the steps after `# measure` are timed, once
// (a `# block` line is not followed here). Each state runs N times each way
// (alternating, so both ways see the same machine load); the table shows, per state and
// way, the run of median wall time: virtual seconds of the timed part, wall seconds,
// virtual over wall (× real time), and guest instructions per wall second. Instruction
// counts and virtual times are the same both ways; the wall times are this machine's.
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

namespace {

using namespace sim;
using bench::State;
using bench::load_state;

struct Figures {
    double virt_s = 0, wall_s = 0;
    uint64_t instructions = 0, passed_over = 0;
};

bool run_state(const State& st, bool fast_forward, Figures* f, std::string* err) {
    Board board;
    if (!board.load_elf(st.image, err)) return false;
    Session::Options opt;
    opt.paced = false;
    opt.keep_output = true;
    Session session(board, nullptr, nullptr, opt);
    board.cpu().set_fast_forward(fast_forward);
    board.power_on();
    ScriptResult r = run_script(st.setup, session);
    if (r.outcome != ScriptOutcome::Passed) {
        *err = st.name + ": the setup did not pass: " + r.message;
        return false;
    }
    uint64_t i0 = board.instructions(), p0 = board.cpu().fast_forwarded();
    ns_t v0 = board.now();
    auto t0 = std::chrono::steady_clock::now();
    r = run_script(st.measure, session);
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

int usage(int status) {
    std::fputs("usage: boardsim_bench [--runs N] [--images DIR] [--only on|off] METER.elf STATE.scenario...\n",
               status ? stderr : stdout);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::string images = ".", only;
    std::vector<std::string> args;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") return usage(0);
        if ((a == "--runs" || a == "--images" || a == "--only") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--runs") {
                runs = std::atoi(v.c_str());
                if (runs < 1 || runs > 99) {
                    std::fprintf(stderr, "boardsim_bench: --runs needs a number 1..99, not '%s'\n", v.c_str());
                    return 2;
                }
            } else if (a == "--images") {
                images = v;
            } else if (v == "on" || v == "off") {
                only = v;
            } else {
                std::fprintf(stderr, "boardsim_bench: --only needs on or off, not '%s'\n", v.c_str());
                return 2;
            }
        } else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "boardsim_bench: unknown option '%s'\n", a.c_str());
            return usage(2);
        } else {
            args.push_back(a);
        }
    }
    if (args.size() < 2) return usage(2);

    std::vector<State> states(args.size() - 1);
    std::string err;
    for (size_t i = 1; i < args.size(); i++)
        if (!load_state(args[i], args[0], images, &states[i - 1], &err)) {
            std::fprintf(stderr, "boardsim_bench: %s\n", err.c_str());
            return 2;
        }

    std::vector<bool> ways;
    if (only != "off") ways.push_back(true);
    if (only != "on") ways.push_back(false);
    std::printf("boardsim on %s: median of %d runs each way\n\n", args[0].c_str(), runs);
    std::printf("| state | fast-forward | virtual s | wall s | x real time | M instructions / wall s | passed over |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|\n");
    int status = 0;
    for (const State& st : states) {
        std::vector<std::vector<Figures>> got(ways.size());
        for (int r = 0; r < runs; r++)
            for (size_t w = 0; w < ways.size(); w++) {
                Figures f;
                if (!run_state(st, ways[w], &f, &err)) {
                    std::fprintf(stderr, "boardsim_bench: %s\n", err.c_str());
                    return 1;
                }
                got[w].push_back(f);
            }
        for (size_t w = 0; w < ways.size(); w++) {
            auto& v = got[w];
            std::sort(v.begin(), v.end(), [](const Figures& a, const Figures& b) { return a.wall_s < b.wall_s; });
            const Figures& m = v[v.size() / 2];
            std::printf("| %s | %s | %.3f | %.3f | %.1f | %.1f | %.0f %% |\n", st.name.c_str(), ways[w] ? "on" : "off",
                        m.virt_s, m.wall_s, m.virt_s / m.wall_s, static_cast<double>(m.instructions) / m.wall_s / 1e6,
                        m.instructions ? 100.0 * static_cast<double>(m.passed_over) / static_cast<double>(m.instructions) : 0.0);
        }
        // Both ways must have run the same instructions in the same virtual time.
        if (ways.size() == 2 && (got[0][0].instructions != got[1][0].instructions || got[0][0].virt_s != got[1][0].virt_s)) {
            std::fprintf(stderr, "boardsim_bench: %s: %llu instructions with fast-forward, %llu without\n", st.name.c_str(),
                         static_cast<unsigned long long>(got[0][0].instructions),
                         static_cast<unsigned long long>(got[1][0].instructions));
            status = 1;
        }
        std::fflush(stdout);
    }
    return status;
}
