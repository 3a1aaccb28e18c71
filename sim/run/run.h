// One run of boardsim, as the command starts it: the options it was given, the exit status
// it ends with, and the sequence between them.
//
//   prepare    the script, the output files and the image are checked before the board
//              runs (a bad one ends the run with status 2 and nothing done)
//   start      the session is set up around the board, the observers attach, the board
//              powers on
//   script     the scenario's steps, if any
//   run on     interactively (no script, or --script-then-continue): until Ctrl-C,
//              --until or a halt
//   end        the observers see the end; what is still waiting reaches the host end;
//              the screenshot is written; the outcome is told on stderr
//
// Observers are the things that watch or serve a run beside the run loop (the front panel
// today). They attach to the board and the session before power-on and are told how the run
// ended; a new one (a debugger stub, a trace writer) is one more RunObserver.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "core/event_queue.h"
#include "cpu/timing.h"
#include "run/serial.h"

namespace sim {

class Session;
struct Script;

// Exit statuses of boardsim.
enum ExitStatus : int {
    kExitOk = 0,          // the run ended: the script passed, --until was reached, or Ctrl-C
    kExitStepFailed = 1,  // a script step failed, or the script was interrupted
    kExitUsage = 2,       // bad usage, a bad image or script, a port or file that cannot be used
    kExitHalted = 3,      // the firmware halted in a fatal handler
};

constexpr int kDefaultPanelPort = 8044;

// Everything the command line chose. Defaults are the command's defaults.
struct RunOptions {
    std::string image;
    std::optional<uint32_t> load_address;  // a raw image's address (--load-address); .bin: 0x0C100000
    SerialSpec serial;                   // where UART0 is wired (stdio)
    std::string script;                  // scenario script; empty for none
    bool continue_after_script = false;  // --script-then-continue
    bool fast = false;                   // no pacing to the wall clock
    std::optional<ns_t> until;           // stop at this virtual time
    std::string screenshot;              // the LCD at the end of the run, as a PNG
    std::string serial_log;              // every byte UART0 sent
    EntryMode entry = EntryMode::Svc;    // the mode in which the monitor enters main
    bool fast_forward = true;            // pass over polling and delay loops (Cpu::set_fast_forward)
    double speed = 1;                    // paced at this many virtual seconds per wall second
    bool keep_inputs = false;            // keep every input for a recording (--record, --panel)
    ChipVariants chip;                   // the chip's open behaviours (--chip)
    bool strict = false;                 // a guest error or unimplemented access ends the run (3)
    unsigned cpi = 2;                    // cycles per instruction of virtual time (--cpi)
    bool exact_alignment = false;        // unaligned loads and stores as the core does them
    TimingModel timing = TimingModel::Arm7;  // the ARM7TDMI cycle model, or a fixed CPI (--timing)
    bool quiet = false;                  // no summary line when a script passes
    std::string artifacts;               // where a failed expect-screen keeps its pictures; empty: beside the expected one
};

// How the run ended, as the observers and the command see it.
struct RunEnd {
    int status = kExitOk;
    std::string message;  // what boardsim tells the user at the end; empty for nothing
    bool located = false; // the message starts with its own FILE:LINE: told without "boardsim: "
    bool scripted = false;  // a scenario script drove the run (--script, --script-then-continue)
};

class RunObserver {
public:
    virtual ~RunObserver() = default;
    // Each hook that can fail returns false with a message, told as "boardsim: MESSAGE";
    // before the board runs that ends the run with status 2.

    // Before anything is opened (check the files it will write, for instance).
    virtual bool prepare(std::string* err) {
        (void)err;
        return true;
    }
    // The image is in the board; the host end of UART0 is not open yet.
    virtual bool loaded(Board& board, const std::string& image, std::string* err) {
        (void)board, (void)image, (void)err;
        return true;
    }
    // The session is set up around the board, just before power-on.
    virtual bool attach(Board& board, Session& session, std::string* err) {
        (void)board, (void)session, (void)err;
        return true;
    }
    // The run has ended; the board stands as it ended. Called on the run loop's thread.
    virtual void ended(const RunEnd& end) { (void)end; }
    // True when the user can still see the halted board through this observer: a run
    // without a script that halted then stays up until Ctrl-C.
    virtual bool shows_halt() const { return false; }
    // The run is over and UART0's host end finished: write what it writes. A failure
    // turns status 0 into 2.
    virtual bool write(std::string* err) {
        (void)err;
        return true;
    }
};

// False with "OPTION: cannot write into the directory 'DIR'" when the file at `path` could
// not be created: found out before a run rather than when a long run ends.
bool can_write_file_at(const std::string& option, const std::string& path, std::string* err);

class Run {
public:
    explicit Run(RunOptions opt);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void add_observer(std::unique_ptr<RunObserver> o);
    // Runs the board as the options say and returns the exit status.
    int exec();

private:
    struct Prepared;
    bool prepare(Prepared& p);
    bool run_script(Session& session, const Prepared& p, RunEnd& end);
    bool run_on(Session& session, RunEnd& end);
    void hold_halt(Session& session, RunEnd& end);
    void write_outputs(const Prepared& p, RunEnd& end);
    std::string passed_summary(const Script& script, ns_t now) const;

    RunOptions opt_;
    std::vector<std::unique_ptr<RunObserver>> observers_;
    std::chrono::steady_clock::time_point started_{};  // power-on, on the wall clock
};

// "boardsim VERSION" and what it runs on, for --version.
std::string boardsim_version();

// Tells the user something on stderr, as "boardsim: TEXT" (each line of TEXT so).
void say(const std::string& text);

}  // namespace sim
