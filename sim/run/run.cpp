// One run of boardsim: see run.h for its sequence.
#include "run/run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <unicorn/unicorn.h>

#include "board/glass.h"
#include "core/files.h"
#include "cpu/cpu.h"
#include "run/script.h"
#include "run/session.h"

namespace sim {

namespace {

// Without a script the run loop looks at halts, Ctrl-C and --until this often (virtual time).
constexpr ns_t kRunChunk = 100 * NS_PER_MS;

Session* g_session = nullptr;

void on_signal(int) {
    if (g_session) g_session->request_stop();
}

// Ctrl-C and SIGTERM ask the session to stop at its next slice boundary while the scope
// lasts; a second one ends boardsim at once, should the run loop not come round.
class StopOnSignal {
public:
    explicit StopOnSignal(Session& s) {
        g_session = &s;
        struct sigaction sa{};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        signal(SIGPIPE, SIG_IGN);
    }
    ~StopOnSignal() { g_session = nullptr; }
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;
};

// How a --strict run ends: the access, and where the run was.
std::string strict_message(const Session& s, int line, const std::string& script) {
    std::string where = script.empty() ? "" : " (at line " + std::to_string(line) + " of " + script + ")";
    char at[32];
    std::snprintf(at, sizeof at, "%.3f s", static_cast<double>(s.now()) / NS_PER_S);
    return std::string("--strict: the run ends at ") + at + where + " on " + s.strict_violation();
}

}  // namespace

bool can_write_file_at(const std::string& option, const std::string& path, std::string* err) {
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    if (access(dir.c_str(), W_OK) == 0) return true;
    *err = option + ": cannot write into the directory '" + dir + "'";
    return false;
}

std::string boardsim_version() {
    unsigned major = 0, minor = 0;
    uc_version(&major, &minor);
    return std::string("boardsim ") + BOARDSIM_VERSION + " (S3CEV40 board, S3C44B0X chip; CPU on Unicorn " +
           std::to_string(major) + "." + std::to_string(minor) + ")";
}

void say(const std::string& text) {
    size_t pos = 0;
    do {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        std::fprintf(stderr, "boardsim: %s\n", line.c_str());
        if (nl == std::string::npos) break;
        pos = nl + 1;
    } while (pos < text.size());
}

// What prepare() opens, in the order it is needed and closed.
struct Run::Prepared {
    Script script;
    SerialLog log;
    Board board;
    std::unique_ptr<HostSerial> serial;
};

Run::Run(RunOptions opt) : opt_(std::move(opt)) {}
Run::~Run() = default;

void Run::add_observer(std::unique_ptr<RunObserver> o) { observers_.push_back(std::move(o)); }

bool Run::prepare(Prepared& p) {
    std::string err;
    if (!opt_.script.empty()) {
        std::string text;
        if (!read_whole_file(opt_.script, &text, &err)) {
            say(opt_.script + ": " + err);
            return false;
        }
        if (!parse_script(text, opt_.script, &p.script, &err)) {
            // The message names the file and the line itself.
            std::fprintf(stderr, "%s\n", err.c_str());
            return false;
        }
        p.script.artifacts_dir = opt_.artifacts;
    }
    if (!opt_.artifacts.empty() && !can_write_file_at("--artifacts", opt_.artifacts + "/", &err)) {
        say(err);
        return false;
    }
    if (!opt_.screenshot.empty() && !can_write_file_at("--screenshot", opt_.screenshot, &err)) {
        say(err);
        return false;
    }
    for (auto& o : observers_)
        if (!o->prepare(&err)) {
            say(err);
            return false;
        }
    if (!opt_.serial_log.empty() && !p.log.open(opt_.serial_log, &err)) {
        say(err);
        return false;
    }
    if (!p.board.load_image(opt_.image, opt_.load_address, &err)) {
        say(err);  // names the file
        return false;
    }
    for (auto& o : observers_)
        if (!o->loaded(p.board, opt_.image, &err)) {
            say(err);
            return false;
        }
    p.serial = open_host_serial(opt_.serial, &err);
    if (!p.serial) {
        say(err);
        return false;
    }
    if (std::string b = p.serial->banner(); !b.empty()) say(b);
    return true;
}

int Run::exec() {
    auto p = std::make_unique<Prepared>();
    if (!prepare(*p)) return kExitUsage;

    Session::Options so;
    so.paced = !opt_.fast;
    so.until = opt_.until;
    so.keep_output = !opt_.script.empty();
    so.speed = opt_.speed;
    so.record = opt_.keep_inputs;
    so.script_again_on_reset = !opt_.script.empty() && opt_.continue_after_script;
    so.strict = opt_.strict;
    Session session(p->board, p->serial.get(), p->log.is_open() ? &p->log : nullptr, so);
    // The observers hold on to the session: they go before it does, however the run ends.
    struct Detach {
        std::vector<std::unique_ptr<RunObserver>>& o;
        ~Detach() { o.clear(); }
    } detach{observers_};

    // The core's settings first: the observers see them as the run will have them.
    p->board.cpu().set_fast_forward(opt_.fast_forward);
    p->board.cpu().set_cpi(opt_.cpi);
    p->board.cpu().set_exact_alignment(opt_.exact_alignment);
    p->board.cpu().set_timing(opt_.timing);
    for (auto& o : observers_) {
        std::string err;
        if (!o->attach(p->board, session, &err)) {
            say(err);
            return kExitUsage;
        }
    }

    RunEnd end;
    end.scripted = !opt_.script.empty();
    {
        StopOnSignal signals(session);
        p->board.set_chip(opt_.chip);
        started_ = std::chrono::steady_clock::now();
        p->board.power_on(opt_.entry);
        bool run_on_after = !end.scripted;
        if (end.scripted) run_on_after = run_script(session, *p, end) && opt_.continue_after_script;
        // The reset button starts a --script-then-continue script again on the new start.
        while (run_on_after && end.status == kExitOk && run_on(session, end))
            run_on_after = run_script(session, *p, end);
        for (auto& o : observers_) o->ended(end);
        hold_halt(session, end);
    }
    session.finish();
    write_outputs(*p, end);
    if (!end.message.empty()) {
        if (end.located)
            std::fprintf(stderr, "%s\n", end.message.c_str());
        else
            say(end.message);
    }
    return end.status;
}

// "FILE passed: 57 steps, 93.204 s of virtual time in 1.52 s".
std::string Run::passed_summary(const Script& script, ns_t now) const {
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    char buf[160];
    std::snprintf(buf, sizeof buf, ": %zu step%s, %.3f s of virtual time in %.2f s", script.steps.size(),
                  script.steps.size() == 1 ? "" : "s", static_cast<double>(now) / NS_PER_S, wall);
    return script.file + " passed" + buf;
}

// True when every step passed and the firmware is still running.
bool Run::run_script(Session& session, const Prepared& p, RunEnd& end) {
    ScriptResult r = sim::run_script(p.script, session);
    while (r.outcome == ScriptOutcome::Reset && opt_.continue_after_script) {
        say("the board was reset from the front panel: " + p.script.file + " runs again");
        r = sim::run_script(p.script, session);
    }
    switch (r.outcome) {
    case ScriptOutcome::Passed:
        if (!opt_.quiet) say(passed_summary(p.script, session.now()));
        return true;
    case ScriptOutcome::Reset:
        end.status = kExitStepFailed;
        end.message = r.message;
        end.located = true;
        break;
    case ScriptOutcome::Failed:
        end.status = kExitStepFailed;
        end.message = r.message;
        end.located = true;
        break;
    case ScriptOutcome::Halted:
        session.drain_halt();
        end.status = kExitHalted;
        end.message = r.message;
        break;
    case ScriptOutcome::Stopped:
        if (!session.strict_violation().empty()) {
            end.status = kExitHalted;
            end.message = strict_message(session, r.line, p.script.file);
        } else if (session.until_reached()) {
            // --until ends the run as it says, even inside a script.
            end.message = "--until reached at " + r.where + ", before the script ended";
        } else if (session.halted()) {
            end.status = kExitHalted;
            end.message = "the firmware halted: " + session.halt_message();
        } else {
            end.status = kExitStepFailed;
            end.message = "interrupted at " + r.where;
        }
        break;
    }
    return false;
}

// Runs on until Ctrl-C, --until or a halt; or, with a script to run again after the reset
// button, until that is pressed (then true).
bool Run::run_on(Session& session, RunEnd& end) {
    session.stop_keeping_output();
    const uint64_t resets = session.outside_resets();
    const bool again = !opt_.script.empty() && opt_.continue_after_script;
    for (;;) {
        if (again && session.outside_resets() != resets) {
            say("the board was reset from the front panel: " + opt_.script + " runs again");
            return true;
        }
        ns_t t = session.now() + kRunChunk;
        if (opt_.until) t = std::min(t, *opt_.until);
        auto adv = session.advance_to(t);
        if (session.halted()) {
            session.drain_halt();
            end.status = kExitHalted;
            end.message = "the firmware halted: " + session.halt_message();
            return false;
        }
        if (!session.strict_violation().empty()) {
            end.status = kExitHalted;
            end.message = strict_message(session, 0, "");
            return false;
        }
        if (adv == ScriptTarget::Advance::Stopped || session.until_reached()) return false;
    }
}

// A run without a script that halted keeps showing the halted board (the bars on the digit,
// the last console lines) to an observer that can show it, until Ctrl-C.
void Run::hold_halt(Session& session, RunEnd& end) {
    if (end.status != kExitHalted || end.scripted || session.stop_requested()) return;
    if (std::none_of(observers_.begin(), observers_.end(), [](const auto& o) { return o->shows_halt(); })) return;
    say(end.message);
    say("the front panel stays up to show it; Ctrl-C ends boardsim");
    end.message.clear();
    while (!session.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void Run::write_outputs(const Prepared& p, RunEnd& end) {
    if (!opt_.screenshot.empty()) {
        std::string why;
        if (!p.board.screen)
            why = "this board has no LCD fitted";
        else if (write_screenshot(*p.board.screen, opt_.screenshot, &why))
            why.clear();
        else if (why.empty())
            why = "cannot write " + opt_.screenshot;
        if (!why.empty()) {
            say("--screenshot: " + why);
            if (end.status == kExitOk) end.status = kExitUsage;
        }
    }
    for (auto& o : observers_) {
        std::string err;
        if (!o->write(&err)) {
            say(err);
            if (end.status == kExitOk) end.status = kExitUsage;
        }
    }
    if (p.log.is_open() && p.log.failed()) {
        say("writing the serial log '" + p.log.path() + "' failed");
        if (end.status == kExitOk) end.status = kExitUsage;
    }
}

}  // namespace sim
