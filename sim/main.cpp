// boardsim: runs an unmodified ARM image of the S3CEV40 board on the simulated board.
// See usage() for the options and the exit statuses.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "board/board.h"
#include "board/glass.h"
#include "cov/coverage.h"
#include "run/script.h"
#include "run/serial.h"
#include "panel/board_panel.h"
#include "run/session.h"

namespace {

using namespace sim;

constexpr int kExitOk = 0;
constexpr int kExitStepFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitHalted = 3;

constexpr int kDefaultPanelPort = 8044;
// After a halt the models run on this long so the last message leaves the UART.
constexpr ns_t kHaltDrain = 100 * NS_PER_MS;
// Without a script the run loop looks at halts this often (virtual time).
constexpr ns_t kRunChunk = 100 * NS_PER_MS;

const char kUsage[] =
    "usage: boardsim [options] IMAGE.elf\n"
    "\n"
    "Runs an ARM image built for the S3CEV40 board (S3C44B0X chip) on a simulated board:\n"
    "the boot monitor enters the image's main, and UART0, the LCD, the touch panel, the\n"
    "keypad, the LEDs and the seven-segment digit are wired to this PC.\n"
    "\n"
    "options:\n"
    "  --serial stdio|pty|tcp:PORT|none\n"
    "                        where UART0 is wired (default stdio):\n"
    "                          stdio     this terminal: type a line, Enter sends it with a\n"
    "                                    line feed (piped input passes as it is)\n"
    "                          pty       a new pseudo-terminal; its path and a picocom\n"
    "                                    command that works with it are printed\n"
    "                          tcp:PORT  a TCP port on 127.0.0.1, raw bytes, one client at\n"
    "                                    a time (tcp:0 picks a free port and prints it)\n"
    "                          none      not connected\n"
    "  --script FILE         run a scenario script; the run ends when the script ends\n"
    "  --script-then-continue FILE\n"
    "                        run a scenario script, then go on running interactively\n"
    "                        (a step that fails ends the run as with --script)\n"
    "  --fast                do not pace virtual time to the wall clock\n"
    "  --until SECONDS       stop at this virtual time (5, 0.5, 2s or 250ms)\n"
    "  --screenshot FILE.png write the LCD to FILE.png when the run ends\n"
    "  --serial-log FILE     write every byte UART0 sends to FILE, exactly\n"
    "  --panel[=PORT]        serve the front panel on http://127.0.0.1:PORT (default 8044)\n"
    "  --entry-mode MODE     processor mode in which the boot monitor enters main:\n"
    "                        svc (default), irq, fiq, abt, und, usr or sys\n"
    "  --coverage FILE       write the lines and functions of the image that ran as an lcov\n"
    "                        tracefile when the run ends (the ELF needs its line table,\n"
    "                        -g); paths are relative to the repository the image was built\n"
    "                        in, and files outside it (the toolchain's) are left out\n"
    "  -h, --help            show this help and exit\n"
    "\n"
    "scenario scripts (--script): one step a line, # starts a comment, times as 0.5, 2s or\n"
    "250ms, texts in double quotes with C escapes (\\n, \\xF1, \\\", \\\\):\n"
    "  wait \"TEXT\" [timeout T]   UART0 output since the previous wait contains TEXT (30 s)\n"
    "  type \"TEXT\"               send TEXT to UART0's receiver at line rate\n"
    "  touch X Y [hold T]        press the screen at pixel (X, Y) for T (200ms)\n"
    "  key K [hold T]            hold keypad key K (0..9, A..F) for T (200ms)\n"
    "  sleep T                   let virtual time pass\n"
    "  calibrate                 touch the three calibration marks as they appear\n"
    "  screenshot FILE.png       write the LCD now (paths are relative to the script)\n"
    "  expect-screen FILE.png    fail unless the LCD equals this PNG\n"
    "  expect-leds on|off        fail unless both LEDs are lit / both dark\n"
    "  expect-segs WHAT          fail unless the digit shows WHAT: 0-9, A-F, off or bars\n"
    "After a halt a script goes on against the halted board, so it can check the last\n"
    "message and the digit; a wait then gives up once the last bytes have left.\n"
    "\n"
    "exit status:\n"
    "  0  the run ended: the script passed, --until was reached, or a run without a\n"
    "     script was ended with Ctrl-C\n"
    "  1  a script step failed (the message names the file and the line), or the script\n"
    "     was interrupted\n"
    "  2  bad usage, a bad image or script, or a port or file that cannot be used\n"
    "  3  the firmware halted in a fatal handler (with a script: every step passed)\n"
    "\n"
    "Messages from boardsim go to stderr; with --serial stdio, stdout carries UART0.\n";

struct Args {
    std::string image;
    SerialSpec serial;
    std::string script;
    bool continue_after_script = false;  // --script-then-continue
    bool fast = false;
    std::optional<ns_t> until;
    std::string screenshot;
    std::string serial_log;
    std::optional<int> panel_port;
    EntryMode entry = EntryMode::Svc;
    std::string coverage;
    bool help = false;
};

bool parse_args(int argc, char** argv, Args* a, std::string* err) {
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            if (!a->image.empty()) {
                *err = "more than one image given ('" + a->image + "' and '" + std::string(arg) + "')";
                return false;
            }
            a->image = arg;
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        // --name=value or --name value
        std::string_view name = arg, inline_value;
        bool has_inline = false;
        if (size_t eq = arg.find('='); eq != std::string_view::npos && arg.substr(0, 2) == "--") {
            name = arg.substr(0, eq);
            inline_value = arg.substr(eq + 1);
            has_inline = true;
        }
        auto value = [&](std::string* out) -> bool {
            if (has_inline) {
                *out = inline_value;
                return true;
            }
            if (i + 1 >= argc) {
                *err = std::string(name) + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        auto flag = [&]() -> bool {
            if (has_inline) {
                *err = std::string(name) + " takes no value";
                return false;
            }
            return true;
        };
        std::string v;
        if (name == "-h" || name == "--help") {
            if (!flag()) return false;
            a->help = true;
        } else if (name == "--fast") {
            if (!flag()) return false;
            a->fast = true;
        } else if (name == "--serial") {
            if (!value(&v) || !parse_serial_spec(v, &a->serial, err)) return false;
        } else if (name == "--script" || name == "--script-then-continue") {
            if (!value(&v)) return false;
            if (!a->script.empty()) {
                *err = "only one of --script and --script-then-continue, once";
                return false;
            }
            a->script = v;
            a->continue_after_script = name == "--script-then-continue";
        } else if (name == "--until") {
            if (!value(&v)) return false;
            ns_t t;
            if (!parse_time(v, &t)) {
                *err = "--until needs a time in seconds (5, 0.5, 2s or 250ms), not '" + v + "'";
                return false;
            }
            a->until = t;
        } else if (name == "--screenshot") {
            if (!value(&v)) return false;
            a->screenshot = v;
        } else if (name == "--coverage") {
            if (!value(&v)) return false;
            a->coverage = v;
        } else if (name == "--serial-log") {
            if (!value(&v)) return false;
            a->serial_log = v;
        } else if (name == "--panel") {
            // The port only as --panel=PORT, so that `--panel IMAGE.elf` keeps its image.
            int port = kDefaultPanelPort;
            if (has_inline) {
                port = -1;
                if (!inline_value.empty() && inline_value.size() <= 5 &&
                    inline_value.find_first_not_of("0123456789") == std::string_view::npos)
                    port = std::stoi(std::string(inline_value));
                if (port < 0 || port > 65535) {
                    *err = "--panel=PORT needs a port number 0..65535, not '" + std::string(inline_value) + "'";
                    return false;
                }
            }
            a->panel_port = port;
        } else if (name == "--entry-mode") {
            if (!value(&v)) return false;
            if (!parse_entry_mode(v, &a->entry)) {
                *err = "--entry-mode must be svc, irq, fiq, abt, und, usr or sys, not '" + v + "'";
                return false;
            }
        } else {
            *err = "unknown option '" + std::string(arg) + "'";
            return false;
        }
    }
    if (!a->help && a->image.empty()) {
        *err = "no image given";
        return false;
    }
    return true;
}

// The front panel is served from its own thread and drives the board through the
// session's command queue and output fan-out.
std::unique_ptr<panel::BoardPanel> start_panel(Session& session, Board& board, int port, std::string* err) {
    auto p = std::make_unique<panel::BoardPanel>(board, session.commands(), session.output(),
                                                 [&session](std::string b) { session.post_serial(std::move(b)); });
    if (!p->start(port, err)) return nullptr;
    return p;
}

Session* g_session = nullptr;

void on_signal(int) {
    if (g_session) g_session->request_stop();
}

void install_signals() {
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // A second Ctrl-C ends boardsim at once, should the run loop not come round.
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void say(const std::string& msg) { std::fprintf(stderr, "boardsim: %s\n", msg.c_str()); }

// Prints a multi-line text with the prefix on each line.
void say_lines(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        say(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
}

int run(const Args& a) {
    Script script;
    std::string err;
    if (!a.script.empty() && !load_script(a.script, &script, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return kExitUsage;
    }

    // Files written when the run ends: found out now rather than when a long run ends.
    for (auto [option, file] : {std::pair{"--screenshot", &a.screenshot}, std::pair{"--coverage", &a.coverage}}) {
        if (file->empty()) continue;
        size_t slash = file->find_last_of('/');
        std::string dir = slash == std::string::npos ? "." : file->substr(0, slash == 0 ? 1 : slash);
        if (access(dir.c_str(), W_OK) != 0) {
            say(std::string(option) + ": cannot write into the directory '" + dir + "'");
            return kExitUsage;
        }
    }

    SerialLog log;
    if (!a.serial_log.empty() && !log.open(a.serial_log, &err)) {
        say(err);
        return kExitUsage;
    }

    Board board;
    if (!board.load_elf(a.image, &err)) {
        say(a.image + ": " + err);
        return kExitUsage;
    }

    cov::Coverage coverage;
    if (!a.coverage.empty()) {
        if (!coverage.open(a.image, &err)) {
            say("--coverage: " + a.image + ": " + err);
            return kExitUsage;
        }
        coverage.attach(board.cpu());
    }

    std::unique_ptr<HostSerial> serial = open_host_serial(a.serial, &err);
    if (!serial) {
        say(err);
        return kExitUsage;
    }
    if (std::string b = serial->banner(); !b.empty()) say_lines(b);

    Session::Options opt;
    opt.paced = !a.fast;
    opt.until = a.until;
    opt.keep_output = !a.script.empty();
    Session session(board, serial.get(), log.is_open() ? &log : nullptr, opt);

    std::unique_ptr<panel::BoardPanel> front_panel;
    if (a.panel_port) {
        front_panel = start_panel(session, board, *a.panel_port, &err);
        if (!front_panel) {
            say("--panel: " + err);
            return kExitUsage;
        }
        say("front panel on " + front_panel->url() + " (open it in a browser)");
    }

    g_session = &session;
    install_signals();
    board.power_on(a.entry);

    int status = kExitOk;
    std::string final_msg;
    bool bare_msg = false;  // script messages carry their own FILE:LINE prefix
    // Interactive: no script, or a --script-then-continue script that passed.
    bool interactive = a.script.empty();
    if (!a.script.empty()) {
        ScriptResult r = run_script(script, session);
        switch (r.outcome) {
        case ScriptOutcome::Passed: interactive = a.continue_after_script; break;
        case ScriptOutcome::Failed:
            status = kExitStepFailed;
            final_msg = r.message;
            bare_msg = true;
            break;
        case ScriptOutcome::Halted:
            session.advance_to(session.now() + kHaltDrain);
            status = kExitHalted;
            final_msg = r.message;
            break;
        case ScriptOutcome::Stopped:
            if (session.until_reached()) {
                // --until ends the run as it says, even inside a script.
                final_msg = "--until reached at line " + std::to_string(r.line) + " of " + script.file +
                            ", before the script ended";
            } else if (session.halted()) {
                status = kExitHalted;
                final_msg = "the firmware halted: " + session.halt_message();
            } else {
                status = kExitStepFailed;
                final_msg = "interrupted at line " + std::to_string(r.line) + " of " + script.file;
            }
            break;
        }
    }
    if (interactive && status == kExitOk) {
        session.stop_keeping_output();
        for (;;) {
            ns_t t = session.now() + kRunChunk;
            if (a.until) t = std::min(t, *a.until);
            auto adv = session.advance_to(t);
            if (session.halted()) {
                session.advance_to(session.now() + kHaltDrain);
                status = kExitHalted;
                final_msg = "the firmware halted: " + session.halt_message();
                break;
            }
            if (adv == ScriptTarget::Advance::Stopped || session.until_reached()) break;
        }
    }
    if (front_panel) {
        front_panel->publish(true, status == kExitHalted ? final_msg : "the run has ended");
        // An interactive run that halted keeps its panel up, so the user sees the halt there
        // (the bars on the digit, the last console lines) until Ctrl-C.
        if (status == kExitHalted && a.script.empty() && !session.stop_requested()) {
            say(final_msg);
            say("the front panel stays up to show it; Ctrl-C ends boardsim");
            final_msg.clear();
            while (!session.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    g_session = nullptr;
    session.finish();

    if (!a.screenshot.empty()) {
        std::string why;
        if (!board.screen)
            why = "this board has no LCD fitted";
        else if (write_screenshot(*board.screen, a.screenshot, &why))
            why.clear();
        else if (why.empty())
            why = "cannot write " + a.screenshot;
        if (!why.empty()) {
            say("--screenshot: " + why);
            if (status == kExitOk) status = kExitUsage;
        }
    }

    // Written whatever the outcome: a failed or halted run shows how far it got.
    if (!a.coverage.empty() && !coverage.write_lcov(a.coverage, &err)) {
        say("--coverage: " + err);
        if (status == kExitOk) status = kExitUsage;
    }

    if (log.is_open() && log.failed()) {
        say("writing the serial log '" + log.path() + "' failed");
        if (status == kExitOk) status = kExitUsage;
    }
    if (!final_msg.empty()) {
        if (bare_msg)
            std::fprintf(stderr, "%s\n", final_msg.c_str());
        else
            say(final_msg);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Args a;
    std::string err;
    if (!parse_args(argc, argv, &a, &err)) {
        std::fprintf(stderr, "boardsim: %s\nTry 'boardsim --help' for the options.\n", err.c_str());
        return kExitUsage;
    }
    if (a.help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    return run(a);
}
