/*
 * Turns the text of a budget table into Budget entries and works out a budget's figure from a
 * profile report. parse_budgets breaks a line into words, takes the states from the second and the
 * limit from the last, and checks the words between against the figure's kind. measure picks its
 * field by that kind and unit without checking them again, so a new figure needs a branch in both.
 * Neither compares the figure with the limit; that is left to the caller.
 */
#include "budgets.h"

#include <cstdlib>
#include <sstream>

namespace bench {

namespace {

constexpr double kTickSeconds = 0.010;      // the kernel's tick (TICKS_PER_SEC 100)
constexpr double kLineBitsPerByte = 10;     // 8N1: start, 8 data, stop
constexpr double kLineBitsPerSecond = 115200;

// An empty piece between two separators is kept, but none is made after a trailing one:
// "idle,,busy" gives idle, "" and busy, while "idle," gives idle alone.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    return out;
}

}  // namespace

bool Budget::applies_to(const std::string& state) const {
    if (states.empty()) return true;
    for (const auto& s : states)
        if (s == state) return true;
    return false;
}

bool Budget::applies_under(const std::string& t) const { return timing.empty() || timing == t; }

// Stops at the first bad line, and out then still holds the budgets of the lines before it.
bool parse_budgets(const std::string& text, const std::string& file, std::vector<Budget>* out, std::string* err) {
    out->clear();
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before blank and comment lines are skipped, so that the number in an error is
        // the line's place in the file.
        n++;
        if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (w.empty()) continue;
        auto fail = [&](const std::string& why) {
            *err = file + ":" + std::to_string(n) + ": " + why;
            return false;
        };
        Budget b;
        b.line = n;
        if (w[0] != "enforced" && w[0] != "pending") return fail("a budget starts with enforced or pending, not '" + w[0] + "'");
        b.enforced = w[0] == "enforced";
        // Four words leave at least one for the figure once the first two and the limit are taken
        // off, so fig.back() below has a word to read.
        if (w.size() < 4) return fail("a budget is: enforced|pending STATES FIGURE... LIMIT");
        if (w[1] != "all") b.states = split(w[1], ',');
        b.kind = w[2];
        std::vector<std::string> fig(w.begin() + 2, w.end() - 1);
        for (size_t i = 0; i < fig.size(); i++) b.text += (i ? " " : "") + fig[i];
        if (fig.size() >= 2 && fig[fig.size() - 2] == "under") {
            b.timing = fig.back();
            if (b.timing != "fixed" && b.timing != "arm7")
                return fail("under fixed|arm7, not under '" + b.timing + "'");
            // Dropping the two words of the suffix lets the word counts below check the bare
            // figure: "call lcd_clear cycles under arm7" goes from five words to three. The text
            // was joined before this and keeps the suffix.
            fig.resize(fig.size() - 2);
        } else if (fig.back() == "under") {
            return fail("under fixed|arm7");
        }
        if (b.kind == "call" || b.kind == "run") {
            bool ok = fig.size() == 3 &&
                      (fig[2] == "instructions" || fig[2] == "cycles" || (b.kind == "run" && fig[2] == "share"));
            if (!ok)
                return fail(b.kind == "call" ? "call FN instructions|cycles" : "run TASK instructions|cycles|share");
            b.subject = fig[1];
            b.unit = fig[2];
        } else if (b.kind == "awake") {
            if (fig.size() != 1) return fail("awake takes nothing more");
        } else if (b.kind == "print") {
            if (fig.size() != 2) return fail("print TASK");
            b.subject = fig[1];
        } else {
            return fail("unknown figure '" + b.kind + "' (call, run, awake, print)");
        }
        char* end = nullptr;
        b.limit = std::strtod(w.back().c_str(), &end);
        // Written as !(limit >= 0) so that NaN, which strtod accepts, is refused along with
        // negative numbers.
        if (end == w.back().c_str() || *end || !(b.limit >= 0)) return fail("the limit must be a number, not '" + w.back() + "'");
        out->push_back(b);
    }
    return true;
}

std::optional<double> measure(const Budget& b, const sim::prof::Report& r) {
    if (b.kind == "awake") return r.virtual_ns ? std::optional<double>(r.awake_fraction) : std::nullopt;
    if (b.kind == "call") {
        const auto* f = r.function(b.subject);
        if (!f || f->calls == 0 || f->max_call.insns == 0) return std::nullopt;
        return static_cast<double>(b.unit == "cycles" ? f->max_call.cycles : f->max_call.insns);
    }
    const auto* t = r.task(b.subject);
    if (!t || t->runs == 0) return std::nullopt;
    if (b.kind == "run") {
        if (b.unit == "instructions") return static_cast<double>(t->instructions.max);
        if (b.unit == "cycles") return static_cast<double>(t->cycles.max);
        // With a period of 10 ticks at 64 MHz this is 10 * 0.010 * 64,000,000 = 6,400,000 cycles,
        // so a costliest run of 64,000 cycles is a share of 0.01.
        double period_cycles = t->period_ticks * kTickSeconds * static_cast<double>(r.mclk_hz);
        if (period_cycles <= 0) return std::nullopt;
        return static_cast<double>(t->cycles.max) / period_cycles;
    }
    // print: the worst run's time beyond its bytes' line time.
    if (t->worst_bytes == 0 || r.mclk_hz == 0) return std::nullopt;
    double spent = static_cast<double>(t->worst_cycles) / static_cast<double>(r.mclk_hz);
    double line = static_cast<double>(t->worst_bytes) * kLineBitsPerByte / kLineBitsPerSecond;
    // 220 bytes take 2200 / 115200 = 19.1 ms on the line, so a run of 21 ms gives about 0.10. A
    // run shorter than its line time gives a negative figure.
    return spent / line - 1;
}

}  // namespace bench
