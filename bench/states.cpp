/*
 * Sorts the lines of a scenario file into setup and measured text, parses both, and brings a
 * simulated board to the point where measuring starts. The calls go in order: load_state fills a
 * State, open_state loads its image and makes the session, and run_setup powers the board on and
 * runs the setup script on that session. A false result stops the chain, with the reason in *err.
 */
#include "states.h"

#include <sstream>

#include "tool.h"

namespace bench {

namespace {

// Without a slash the result is ".", so "idle.scenario" finds its setup files in the working
// directory. "/idle.scenario" gives "", which the caller's added "/" turns into the root.
std::string dir_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

bool load_state(const std::string& path, const std::string& meter, const std::string& images, State* st,
                std::string* err) {
    std::string text;
    if (!read_file(path, &text)) {
        *err = path + ": cannot read it";
        return false;
    }
    std::string setup, measure, *part = &setup;
    st->image = meter;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line == "# measure") {
            part = &measure;
        } else if (line.rfind("# setup ", 0) == 0) {
            // The text of the named file is added unexamined: a `# image` or `# block` line inside
            // it is not acted on here.
            std::string inc, file = dir_of(path) + "/" + line.substr(8);
            if (!read_file(file, &inc)) {
                *err = path + ": cannot read " + file;
                return false;
            }
            *part += inc;
        } else if (line.rfind("# image ", 0) == 0) {
            st->image = images + "/" + line.substr(8) + ".elf";
        } else if (line.rfind("# block ", 0) == 0) {
            std::string n = line.substr(8);
            // The length and digit tests come first, so std::stoul sees one to four digits and
            // cannot throw; 1..9999 pass, "0000" does not.
            if (n.empty() || n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos || std::stoul(n) == 0) {
                *err = path + ": '# block' needs a whole number of minutes, not '" + n + "'";
                return false;
            }
            st->block_minutes = static_cast<unsigned>(std::stoul(n));
        } else {
            *part += line + "\n";
        }
    }
    // An empty measured part passes; only the marker line is required.
    if (part != &measure) {
        *err = path + ": no '# measure' line";
        return false;
    }
    // With no slash, npos + 1 wraps to 0 and the whole path is kept; "runs/idle.scenario" gives
    // "idle".
    std::string base = path.substr(path.find_last_of('/') + 1);
    st->name = base.substr(0, base.rfind('.'));
    return sim::parse_script(setup, path, &st->setup, err) && sim::parse_script(measure, path, &st->measure, err);
}

bool open_state(const State& st, sim::TimingModel timing, StateBoard* sb, std::string* err) {
    if (!sb->board.load_elf(st.image, err)) return false;
    sim::Session::Options opt;
    opt.paced = false;
    opt.keep_output = true;
    sb->session = std::make_unique<sim::Session>(sb->board, nullptr, nullptr, opt);
    sb->board.cpu().set_timing(timing);
    return true;
}

bool run_setup(const State& st, StateBoard& sb, std::string* err) {
    sb.board.power_on();
    sim::ScriptResult r = sim::run_script(st.setup, *sb.session);
    if (r.outcome != sim::ScriptOutcome::Passed) {
        *err = st.name + ": the setup did not pass: " + r.message;
        return false;
    }
    return true;
}

}  // namespace bench
