// Scenario scripts: a board session written down as one step a line, run against the
// board in virtual time. A script is parsed whole before anything runs, so a malformed
// line is reported before the board has done anything.
//
// The language is written down once, in run/scenario_grammar.txt (boardsim --help prints
// it, the README shows it).
//
// An answers file has one answer a line: the end of the question in double quotes, then
// the answer (a word, or a string in double quotes), e.g. `"(max 8):" 8`. The question the
// firmware asked must end with the quoted text, runs of blanks and line ends counting as one
// blank. @WDAY@ (1 Sunday .. 7 Saturday), @DAY@, @MONTH@, @YEAR@ (two digits), @HOUR@,
// @MINUTE@ and @SECOND@ in an answer are this computer's local date and time.
//
// `#` starts a comment (outside strings). Times are seconds (`0.5`, `2s`) or milliseconds
// (`250ms`). Strings are in double quotes with C escapes. Paths are relative to the
// script's directory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/parts.h"
#include "core/event_queue.h"

namespace sim {

enum class StepKind {
    Wait, Type, Touch, Key, Sleep, Calibrate, Screenshot, ExpectScreen, ExpectLeds, ExpectSegs,
    Press, Release, KeyDown, KeyUp, Answers, Say, Reset,
};

// A file that steps come from: the script itself or one it includes.
struct ScriptSource {
    std::string file;      // as the including file names it (joined to its directory), for messages
    std::string dir;       // directory that relative paths in this file start from
    std::string included;  // "FILE:LINE" of the include step that brought it in; empty for the script
};

// One line of an answers file.
struct Answer {
    int line = 0;           // 1-based line in the answers file
    std::string question;   // the end of the question, as written
    std::string answer;     // typed with a line feed after it (placeholders not yet replaced)
};

struct AnswersFile {
    std::string file;  // as the script names it, for messages
    std::vector<Answer> answers;
};

// Parses an answers file's text; false with "FILE:LINE: what is wrong" in *err.
bool parse_answers(std::string_view text, const std::string& file, AnswersFile* out, std::string* err);

struct Step {
    StepKind kind;
    int line = 0;          // 1-based line in the script file
    std::string text;      // wait, type: the bytes; screenshot, expect-screen: the path as written
    ns_t time = 0;         // wait: timeout; touch, key: hold; sleep: duration; expect-screen: within
    int x = 0, y = 0;      // touch; expect-screen: the first row compared
    int key = 0;           // key: 0..15
    bool on = false;       // expect-leds
    char segs = ' ';       // expect-segs: the character Indicators::segs_char() must give
    std::shared_ptr<const AnswersFile> answers;  // answers: the file, read with the script
    std::shared_ptr<const ScriptSource> from;    // the included file it came from; null: the script
};

struct Script {
    std::string file;  // as given, for messages
    std::string dir;   // directory that relative paths in the script start from
    std::vector<Step> steps;
    // Where a failed expect-screen keeps NAME.actual.png and NAME.diff.png; empty: beside
    // the expected image.
    std::string artifacts_dir;
};

constexpr ns_t kDefaultWaitTimeout = 30 * NS_PER_S;
constexpr ns_t kDefaultHold = 200 * NS_PER_MS;

// "0.5", "2s", "250ms" -> nanoseconds. False for anything else (negative, junk, too long).
bool parse_time(std::string_view s, ns_t* out);

// Parses a script's text; `file` names it in messages. On a malformed line returns false
// with "FILE:LINE: what is wrong" in *err.
bool parse_script(std::string_view text, const std::string& file, Script* out, std::string* err);
// Reads and parses a script file; false with a message if it cannot be read or is malformed.
bool load_script(const std::string& path, Script* out, std::string* err);

// A byte string as a script would quote it, for messages ("abc\n" -> "abc\\n").
std::string quote_bytes(std::string_view bytes);

// What a script needs of a running board. The board session implements it; tests use a fake.
class ScriptTarget {
public:
    enum class Advance {
        Ok,        // time reached
        Halted,    // the firmware halted in a fatal handler; the models run on until the
                   // UART has drained, then time no longer passes
        Stopped,   // the run must end now (interrupted by the user, or --until reached)
    };
    virtual ~ScriptTarget() = default;
    virtual ns_t now() const = 0;
    // Lets virtual time pass up to t (no-op if t <= now). The return says why it stopped.
    virtual Advance advance_to(ns_t t) = 0;
    // Everything UART0 has sent since power-on.
    virtual const std::string& uart_output() const = 0;
    // Bytes into UART0's receiver; they arrive one frame time apart, in order.
    virtual void send(std::string_view bytes) = 0;
    virtual bool halted() const = 0;
    virtual std::string halt_message() const = 0;
    // Board parts; null while not fitted.
    virtual Screen* screen() = 0;
    virtual TouchInput* touch() = 0;
    virtual KeypadInput* keypad() = 0;
    virtual Indicators* indicators() = 0;
    // PNG files of the LCD frame; false with a message on failure.
    virtual bool write_png(const std::string& path, const Frame& f, std::string* err) = 0;
    virtual bool read_png(const std::string& path, Frame* f, std::string* err) = 0;

    // The firmware is waiting for input on UART0: everything it sent has left, a little
    // quiet has followed, and nothing typed is still on the line or unread.
    virtual bool awaiting_input() const { return false; }
    // Tells the user something (the say step), with {panel} already replaced.
    virtual void say(const std::string& text);
    // The front panel's address, or empty when none is served.
    virtual std::string panel_url() const { return {}; }
    // Resets the board as its reset button does; false when this target cannot.
    virtual bool reset_board() { return false; }
    // Resets made from outside the script (the front panel's button) since power-on: the
    // script then cannot go on, as the board has started over under it.
    virtual uint64_t outside_resets() const { return 0; }
};

enum class ScriptOutcome {
    Passed,   // every step passed
    Failed,   // a step failed; the message names its line
    Halted,   // every step passed but the firmware halted in a fatal handler
    Stopped,  // the run ended (user interrupt, --until) before the script did
    Reset,    // the board was reset from outside (the front panel) while the script ran
};

struct ScriptResult {
    ScriptOutcome outcome = ScriptOutcome::Passed;
    std::string message;  // for Failed/Halted/Stopped: what to tell the user
    int line = 0;         // the line reached
    std::string where;    // "FILE:LINE" of the step reached (FILE may be an included file)
};

// Runs the steps in order against the target.
//
// When the firmware halts during a script, the script carries on against the halted board
// (the models still run, so the message in flight still leaves the UART): a script that
// tests a fatal handler can still wait for the message and check the digit. The result is
// then Halted (exit status 3) if every step passed, Failed if one did not. A wait after the
// halt gives up once time no longer passes (the output has drained), instead of running
// out its timeout.
ScriptResult run_script(const Script& script, ScriptTarget& target);

}  // namespace sim
