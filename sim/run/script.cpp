// Scenario scripts: parser and runner. See script.h for the grammar.
#include "run/script.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "core/files.h"
#include "run/calibration.h"

namespace sim {

namespace {

// ---------------------------------------------------------------------------------------
// Tokens of one line: bare words and double-quoted strings (escapes already decoded).

// A piece of the script, or of the output, as a message quotes it: escaped as a script
// string would be (so a NUL, an escape byte or a UTF-8 byte-order mark is seen, and none
// reaches the terminal raw), and cut after kQuotedMax bytes.
constexpr size_t kQuotedMax = 80;
std::string shown(std::string_view b) {
    if (b.size() <= kQuotedMax) return quote_bytes(b);
    return quote_bytes(b.substr(0, kQuotedMax)) + "...(" + std::to_string(b.size()) + " bytes)";
}

// A byte as it stands in a message: printable ASCII as it is, anything else as \xNN.
void put_byte(std::string& r, unsigned char c) {
    if (c >= 0x20 && c < 0x7F) {
        r += static_cast<char>(c);
    } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", c);
        r += buf;
    }
}

// A whole message made safe for a terminal: control bytes and bytes above 0x7E escaped
// (the quoted pieces already are; this catches a path in a file system's error).
std::string printable(std::string_view m) {
    std::string r;
    for (unsigned char c : m) put_byte(r, c);
    return r;
}

struct Token {
    std::string text;
    bool quoted = false;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits a line into tokens; stops at a `#` outside a string. False with a message on an
// unterminated string or an unknown escape.
bool tokenize(std::string_view line, std::vector<Token>* out, std::string* err) {
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#') break;
        Token t;
        if (c == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d != '\\') {
                    t.text += d;
                    continue;
                }
                if (i >= n) break;
                char e = line[i++];
                switch (e) {
                case 'n': t.text += '\n'; break;
                case 'r': t.text += '\r'; break;
                case 't': t.text += '\t'; break;
                case 'a': t.text += '\a'; break;
                case 'b': t.text += '\b'; break;
                case 'f': t.text += '\f'; break;
                case 'v': t.text += '\v'; break;
                case '\\': t.text += '\\'; break;
                case '"': t.text += '"'; break;
                case '\'': t.text += '\''; break;
                case '?': t.text += '?'; break;
                case 'x': {
                    // One byte: one or two hex digits.
                    int v = 0, digits = 0;
                    while (digits < 2 && i < n && hex_value(line[i]) >= 0) {
                        v = v * 16 + hex_value(line[i++]);
                        ++digits;
                    }
                    if (digits == 0) {
                        *err = "\\x needs one or two hexadecimal digits";
                        return false;
                    }
                    t.text += static_cast<char>(v);
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        // Octal: up to three digits, at most 0377.
                        int v = e - '0', digits = 1;
                        while (digits < 3 && i < n && line[i] >= '0' && line[i] <= '7') {
                            v = v * 8 + (line[i++] - '0');
                            ++digits;
                        }
                        if (v > 0377) {
                            *err = "octal escape above \\377";
                            return false;
                        }
                        t.text += static_cast<char>(v);
                    } else {
                        *err = "unknown escape \\" + shown(std::string_view(&e, 1));
                        return false;
                    }
                }
            }
            if (!closed) {
                *err = "unterminated string (a closing \" is missing)";
                return false;
            }
        } else {
            while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#' &&
                   line[i] != '"')
                t.text += line[i++];
        }
        out->push_back(std::move(t));
    }
    return true;
}

bool parse_int(const std::string& s, int lo, int hi, int* out) {
    if (s.empty() || s.size() > 6) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Canonical form of an expect-segs digit: the case the digit draws it in.
bool segs_digit(const std::string& w, char* out) {
    if (w == "off") {
        *out = ' ';
        return true;
    }
    if (w == "bars") {
        *out = '=';
        return true;
    }
    if (w.size() != 1) return false;
    char c = w[0];
    if (c >= '0' && c <= '9') {
        *out = c;
        return true;
    }
    switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'a': *out = 'A'; return true;
    case 'b': *out = 'b'; return true;
    case 'c': *out = 'c'; return true;
    case 'd': *out = 'd'; return true;
    case 'e': *out = 'E'; return true;
    case 'f': *out = 'F'; return true;
    default: return false;
    }
}

// A path as a script names it, from the script's directory.
std::string relative_to(const std::string& dir, const std::string& p) {
    if (p.empty() || p[0] == '/' || dir.empty()) return p;
    return dir + "/" + p;
}

// Text as questions are compared: runs of blanks and line ends as one blank, none at the ends.
std::string normalized(std::string_view t) {
    std::string r;
    bool blank = false;
    for (char c : t) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            blank = !r.empty();
            continue;
        }
        if (blank) r += ' ';
        blank = false;
        r += c;
    }
    return r;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The host's date and time, as answers may use them.
struct HostTime {
    int wday, day, month, year, hour, minute, second;
};

HostTime host_time() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_wday + 1, tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

constexpr std::pair<const char*, int HostTime::*> kPlaceholders[] = {
    {"@WDAY@", &HostTime::wday}, {"@DAY@", &HostTime::day},       {"@MONTH@", &HostTime::month},
    {"@YEAR@", &HostTime::year}, {"@HOUR@", &HostTime::hour},     {"@MINUTE@", &HostTime::minute},
    {"@SECOND@", &HostTime::second},
};

// Every @NAME@ in an answer is one of the placeholders; otherwise the first unknown one.
bool placeholders_known(const std::string& a, std::string* unknown) {
    for (size_t at = a.find('@'); at != std::string::npos; at = a.find('@', at + 1)) {
        size_t end = a.find('@', at + 1);
        if (end == std::string::npos) return true;
        std::string name = a.substr(at, end - at + 1);
        bool word = name.size() > 2 && std::all_of(name.begin() + 1, name.end() - 1, [](char c) { return c >= 'A' && c <= 'Z'; });
        if (!word) continue;
        bool known = false;
        for (auto& [p, field] : kPlaceholders) known = known || name == p;
        if (!known) {
            *unknown = name;
            return false;
        }
        at = end;
    }
    return true;
}

std::string with_host_time(std::string a, const HostTime& now) {
    for (auto& [p, field] : kPlaceholders)
        for (size_t at = a.find(p); at != std::string::npos; at = a.find(p, at))
            a.replace(at, std::strlen(p), std::to_string(now.*field));
    return a;
}

// Parses one line's tokens into a step. False with a message (without the FILE:LINE prefix).
bool parse_step(const std::vector<Token>& tk, Step* s, std::string* err) {
    const std::string& cmd = tk[0].text;
    if (tk[0].quoted) {
        *err = "a line starts with a step name, not a string";
        return false;
    }
    size_t i = 1;
    auto need = [&](const char* what) -> const Token* {
        if (i >= tk.size()) {
            *err = cmd + ": missing " + what;
            return nullptr;
        }
        return &tk[i++];
    };
    auto need_time = [&](const char* what, ns_t* out) -> bool {
        const Token* t = need(what);
        if (!t) return false;
        if (t->quoted || !parse_time(t->text, out)) {
            *err = cmd + ": '" + shown(t->text) + "' is not a time (write 0.5, 2s or 250ms)";
            return false;
        }
        return true;
    };
    // An optional `NAME T` pair at the end (timeout / hold).
    auto optional_time = [&](const char* name, ns_t* out) -> bool {
        if (i >= tk.size()) return true;
        if (tk[i].quoted || tk[i].text != name) {
            *err = cmd + ": unexpected '" + shown(tk[i].text) + "' (expected '" + name + " T' or the end of the line)";
            return false;
        }
        ++i;
        return need_time("time", out);
    };
    auto need_string = [&](const char* what) -> bool {
        const Token* t = need(what);
        if (!t) return false;
        if (!t->quoted) {
            *err = cmd + ": the " + std::string(what) + " must be in double quotes";
            return false;
        }
        if (t->text.empty()) {
            *err = cmd + ": the " + std::string(what) + " is empty";
            return false;
        }
        s->text = t->text;
        return true;
    };
    auto need_path = [&]() -> bool {
        const Token* t = need("file name");
        if (!t) return false;
        if (t->text.empty()) {
            *err = cmd + ": the file name is empty";
            return false;
        }
        s->text = t->text;
        return true;
    };

    // A screen point X Y (touch, press).
    auto need_point = [&]() -> bool {
        const Token* tx = need("X");
        if (!tx) return false;
        if (tx->quoted || !parse_int(tx->text, 0, LCD_W - 1, &s->x)) {
            *err = cmd + ": X must be a whole number 0.." + std::to_string(LCD_W - 1) + ", not '" + shown(tx->text) + "'";
            return false;
        }
        const Token* ty = need("Y");
        if (!ty) return false;
        if (ty->quoted || !parse_int(ty->text, 0, LCD_H - 1, &s->y)) {
            *err = cmd + ": Y must be a whole number 0.." + std::to_string(LCD_H - 1) + ", not '" + shown(ty->text) + "'";
            return false;
        }
        return true;
    };
    // A keypad key 0..9, A..F (key, keydown, keyup).
    auto need_key = [&]() -> bool {
        const Token* t = need("key");
        if (!t) return false;
        int v = t->text.size() == 1 && !t->quoted ? hex_value(t->text[0]) : -1;
        if (v < 0) {
            *err = cmd + ": the key must be one of 0..9, A..F, not '" + shown(t->text) + "'";
            return false;
        }
        s->key = v;
        return true;
    };

    bool ok = false;
    if (cmd == "wait") {
        s->kind = StepKind::Wait;
        s->time = kDefaultWaitTimeout;
        ok = need_string("text") && optional_time("timeout", &s->time);
    } else if (cmd == "type") {
        s->kind = StepKind::Type;
        ok = need_string("text");
    } else if (cmd == "touch") {
        s->kind = StepKind::Touch;
        s->time = kDefaultHold;
        ok = need_point() && optional_time("hold", &s->time);
    } else if (cmd == "key") {
        s->kind = StepKind::Key;
        s->time = kDefaultHold;
        ok = need_key() && optional_time("hold", &s->time);
    } else if (cmd == "press") {
        s->kind = StepKind::Press;
        ok = need_point();
    } else if (cmd == "release") {
        s->kind = StepKind::Release;
        ok = true;
    } else if (cmd == "keydown" || cmd == "keyup") {
        s->kind = cmd == "keydown" ? StepKind::KeyDown : StepKind::KeyUp;
        ok = need_key();
    } else if (cmd == "answers") {
        s->kind = StepKind::Answers;
        ok = need_path();
    } else if (cmd == "say") {
        s->kind = StepKind::Say;
        ok = need_string("text");
    } else if (cmd == "reset") {
        s->kind = StepKind::Reset;
        ok = true;
    } else if (cmd == "sleep") {
        s->kind = StepKind::Sleep;
        ok = need_time("time", &s->time);
    } else if (cmd == "calibrate") {
        s->kind = StepKind::Calibrate;
        ok = true;
    } else if (cmd == "screenshot") {
        s->kind = StepKind::Screenshot;
        ok = need_path();
    } else if (cmd == "expect-screen") {
        s->kind = StepKind::ExpectScreen;
        ok = need_path();
        // `below Y`: only rows Y and down are compared (what lies under the clock line, whose
        // seconds depend on where the clock's second falls). `within T`: the screen may come
        // to equal the PNG at any moment within T (a screen still being drawn, a clock line
        // that must come to show a given second).
        while (ok && i < tk.size()) {
            if (!tk[i].quoted && tk[i].text == "below") {
                ++i;
                const Token* ty = need("Y");
                if (!ty) return false;
                if (ty->quoted || !parse_int(ty->text, 0, LCD_H - 1, &s->y)) {
                    *err = "expect-screen: Y must be a whole number 0.." + std::to_string(LCD_H - 1) + ", not '" +
                           shown(ty->text) + "'";
                    return false;
                }
            } else if (!tk[i].quoted && tk[i].text == "within") {
                ++i;
                ok = need_time("time", &s->time);
            } else {
                *err = cmd + ": unexpected '" + shown(tk[i].text) +
                       "' (expected 'below Y', 'within T' or the end of the line)";
                return false;
            }
        }
    } else if (cmd == "expect-leds") {
        s->kind = StepKind::ExpectLeds;
        const Token* t = need("on or off");
        if (!t) return false;
        if (t->text != "on" && t->text != "off") {
            *err = "expect-leds: expected on or off, not '" + shown(t->text) + "'";
            return false;
        }
        s->on = t->text == "on";
        ok = optional_time("within", &s->time);
    } else if (cmd == "expect-segs") {
        s->kind = StepKind::ExpectSegs;
        const Token* t = need("digit");
        if (!t) return false;
        if (t->quoted || !segs_digit(t->text, &s->segs)) {
            *err = "expect-segs: expected 0-9, A-F, off or bars, not '" + shown(t->text) + "'";
            return false;
        }
        ok = optional_time("within", &s->time);
    } else {
        *err = "unknown step '" + shown(cmd) + "'";
        return false;
    }
    if (!ok) return false;
    if (i < tk.size()) {
        *err = cmd + ": unexpected '" + shown(tk[i].text) + "' at the end of the line";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Running.

// A time for messages: "30 s", "250 ms", "1.5 s".
std::string format_time(ns_t t) {
    char buf[48];
    if (t % NS_PER_S == 0)
        std::snprintf(buf, sizeof buf, "%llu s", static_cast<unsigned long long>(t / NS_PER_S));
    else if (t < NS_PER_S && t % NS_PER_MS == 0)
        std::snprintf(buf, sizeof buf, "%llu ms", static_cast<unsigned long long>(t / NS_PER_MS));
    else
        std::snprintf(buf, sizeof buf, "%.6g s", static_cast<double>(t) / NS_PER_S);
    return buf;
}

std::string describe_segs(char c) {
    switch (c) {
    case ' ': return "off (all dark)";
    case '=': return "bars";
    case '?': return "a pattern that is no digit";
    default: return std::string(1, c);
    }
}

// How often a wait looks at the output, and a wait for the screen at the glass.
constexpr ns_t kOutputPoll = 1 * NS_PER_MS;
constexpr ns_t kScreenPoll = 10 * NS_PER_MS;
// How long the first mark must stay away after the centre touch for a calibration to
// count as accepted (a refused one redraws the prompt and the first mark at once).
constexpr ns_t kCalibrationSettle = 300 * NS_PER_MS;
constexpr int kCalibrationAttempts = 5;
// After the last answer, how long the firmware may take to ask anything more (a refused
// last answer brings its question back within a few frame times).
constexpr ns_t kAnswersSettle = 500 * NS_PER_MS;
// How much of the output a failed wait shows.
constexpr size_t kShownOutput = 240;
// How much of a question the answers step shows (its last line or two).
constexpr size_t kShownQuestion = 120;

class Runner {
public:
    Runner(const Script& s, ScriptTarget& t) : s_(s), t_(t), resets_(t.outside_resets()) {}

    ScriptResult run() {
        for (const Step& st : s_.steps) {
            step_ = &st;
            res_.line = st.line;
            res_.where = file_of(st) + ":" + std::to_string(st.line);
            if (!run_step(st)) return res_;
        }
        if (t_.halted()) {
            res_.outcome = ScriptOutcome::Halted;
            res_.message = "the firmware halted: " + t_.halt_message();
        }
        return res_;
    }

private:
    const std::string& file_of(const Step& st) const { return st.from ? st.from->file : s_.file; }
    std::string where() const { return file_of(*step_) + ":" + std::to_string(step_->line) + ": "; }

    bool fail(const std::string& what) {
        res_.outcome = ScriptOutcome::Failed;
        res_.message = printable(where() + what);
        if (t_.halted()) res_.message += " (the firmware had halted: " + t_.halt_message() + ")";
        if (step_->from) res_.message += " (" + step_->from->included + ")";
        return false;
    }

    std::string path_of(const std::string& p) const {
        return relative_to(step_->from ? step_->from->dir : s_.dir, p);
    }

    // Lets time pass to t. False when the run must end (the result is set).
    bool go(ns_t t) {
        auto a = t_.advance_to(t);
        if (a == ScriptTarget::Advance::Stopped) {
            res_.outcome = ScriptOutcome::Stopped;
            res_.message = where() + "the run ended before this step was done";
            return false;
        }
        if (a == ScriptTarget::Advance::Halted) halt_seen_ = true;
        if (t_.outside_resets() != resets_) {
            res_.outcome = ScriptOutcome::Reset;
            res_.message = where() + "the board was reset from the front panel while this step ran";
            return false;
        }
        return true;
    }

    // Polls cond every `poll` until it holds or `timeout` has passed. Returns 1 when it
    // held, 0 on time-out, -1 when the run ended (the result is set).
    // An expect step's check, now, or (within > 0) at any moment within that time: 1 it
    // held, 0 it did not, -1 the run ended (the result is set).
    int now_or_within(ns_t within, auto cond) {
        if (within == 0) return cond() ? 1 : 0;
        return poll_until(within, kScreenPoll, cond);
    }
    static std::string after(ns_t within) { return within > 0 ? ", still after " + format_time(within) : ""; }

    int poll_until(ns_t timeout, ns_t poll, auto cond) {
        const ns_t deadline = t_.now() + timeout;
        for (;;) {
            if (cond()) return 1;
            ns_t now = t_.now();
            if (now >= deadline) return 0;
            ns_t next = std::min(deadline, now + poll);
            if (!go(next)) return -1;
            if (t_.now() == now) return cond() ? 1 : 0;  // time no longer passes
        }
    }

    bool run_step(const Step& st) {
        switch (st.kind) {
        case StepKind::Wait: return do_wait(st);
        case StepKind::Type: t_.send(st.text); return true;
        case StepKind::Sleep: return go(t_.now() + st.time);
        case StepKind::Touch: {
            TouchInput* tp = t_.touch();
            if (!tp) return fail("touch: no touch panel is fitted to this board");
            tp->press(st.x, st.y);
            bool ok = go(t_.now() + st.time);
            tp->release();
            return ok;
        }
        case StepKind::Key: {
            KeypadInput* kp = t_.keypad();
            if (!kp) return fail("key: no keypad is fitted to this board");
            kp->key(st.key, true);
            bool ok = go(t_.now() + st.time);
            kp->key(st.key, false);
            return ok;
        }
        case StepKind::Press: {
            TouchInput* tp = t_.touch();
            if (!tp) return fail("press: no touch panel is fitted to this board");
            tp->press(st.x, st.y);
            return true;
        }
        case StepKind::Release: {
            TouchInput* tp = t_.touch();
            if (!tp) return fail("release: no touch panel is fitted to this board");
            tp->release();
            return true;
        }
        case StepKind::KeyDown:
        case StepKind::KeyUp: {
            KeypadInput* kp = t_.keypad();
            if (!kp) return fail("keydown: no keypad is fitted to this board");
            kp->key(st.key, st.kind == StepKind::KeyDown);
            return true;
        }
        case StepKind::Say: {
            std::string text = st.text, url = t_.panel_url();
            if (url.empty()) url = "the front panel (not served in this run: no --panel)";
            for (size_t at = text.find("{panel}"); at != std::string::npos; at = text.find("{panel}", at + url.size()))
                text.replace(at, 7, url);
            t_.say(text);
            return true;
        }
        case StepKind::Reset:
            if (!t_.reset_board()) return fail("reset: this board cannot be reset");
            mark_ = 0;  // the output starts again with the image
            return true;
        case StepKind::Answers: return do_answers(st);
        case StepKind::Calibrate: return do_calibrate();
        case StepKind::Screenshot: {
            Screen* sc = t_.screen();
            if (!sc) return fail("screenshot: no LCD is fitted to this board");
            std::string err;
            if (!t_.write_png(path_of(st.text), sc->frame(), &err)) return fail("screenshot: " + err);
            return true;
        }
        case StepKind::ExpectScreen: return do_expect_screen(st);
        case StepKind::ExpectLeds: {
            Indicators* ind = t_.indicators();
            if (!ind) return fail("expect-leds: no LEDs are fitted to this board");
            int r = now_or_within(st.time, [&] { return ind->led_left() == st.on && ind->led_right() == st.on; });
            if (r != 0) return r > 0;
            bool l = ind->led_left(), rt = ind->led_right();
            return fail(std::string("expect-leds ") + (st.on ? "on" : "off") + ": the left LED is " +
                        (l ? "lit" : "dark") + " and the right LED is " + (rt ? "lit" : "dark") + after(st.time));
        }
        case StepKind::ExpectSegs: {
            Indicators* ind = t_.indicators();
            if (!ind) return fail("expect-segs: no seven-segment digit is fitted to this board");
            int r = now_or_within(st.time, [&] { return ind->segs_char() == st.segs; });
            if (r != 0) return r > 0;
            char latch[8];
            std::snprintf(latch, sizeof latch, "0x%02x", ind->segs_latch());
            return fail("expect-segs " + describe_segs(st.segs) + ": the digit shows " +
                        describe_segs(ind->segs_char()) + " (latch " + latch + ")" + after(st.time));
        }
        }
        return fail("internal error: unknown step");
    }

    bool do_wait(const Step& st) {
        const std::string& out = t_.uart_output();
        size_t found = std::string::npos;
        int r = poll_until(st.time, kOutputPoll, [&] {
            found = t_.uart_output().find(st.text, mark_);
            return found != std::string::npos;
        });
        if (r < 0) return false;
        if (r == 1) {
            // The next wait looks at what came after this match (even in the same slice).
            mark_ = found + st.text.size();
            return true;
        }
        std::string seen = out.substr(std::min(mark_, out.size()));
        std::string seen_text;
        if (seen.empty())
            seen_text = "nothing was sent since the previous wait";
        else if (seen.size() > kShownOutput)
            seen_text = "the last output was \"..." + quote_bytes(seen.substr(seen.size() - kShownOutput)) + "\"";
        else
            seen_text = "the output since the previous wait was \"" + quote_bytes(seen) + "\"";
        std::string when = halt_seen_ ? "before the firmware halted" : "within " + format_time(st.time);
        return fail("wait \"" + shown(st.text) + "\": not seen " + when + "; " + seen_text);
    }

    // The operator dialogue from an answers file. Each answer waits until the firmware
    // waits for input, then the question it asked (its output since the previous answer)
    // must end with the line's question; a question asked again, or one the line does not
    // answer, ends the script naming both lines.
    bool do_answers(const Step& st) {
        const AnswersFile& af = *st.answers;
        const HostTime now = host_time();
        const std::string& out = t_.uart_output();
        size_t from = mark_;
        std::vector<std::string> asked;  // the question each answered line was asked, normalized
        auto where_in = [&](const Answer& a) { return af.file + ":" + std::to_string(a.line); };
        // The question the firmware asked: the tail of its output since `from`, for messages.
        auto question = [&]() {
            std::string_view q(out);
            q = q.substr(std::min(from, q.size()));
            while (!q.empty() && (q.front() == '\n' || q.front() == '\r')) q.remove_prefix(1);
            size_t cut = q.size() > kShownQuestion ? q.size() - kShownQuestion : 0;
            return (cut ? "..." : "") + quote_bytes(q.substr(cut));
        };
        // A question asked again: it is the end of one asked before, or that one is its end.
        auto asked_again = [&](const std::string& q) -> int {
            if (q.empty()) return -1;
            for (int j = static_cast<int>(asked.size()) - 1; j >= 0; --j)
                if (ends_with(asked[j], q) || ends_with(q, asked[j])) return j;
            return -1;
        };
        for (size_t i = 0; i <= af.answers.size(); ++i) {
            const bool last = i == af.answers.size();
            // A question is something said since the previous answer, then a wait for input.
            int r = poll_until(last ? kAnswersSettle : kDefaultWaitTimeout, kOutputPoll,
                               [&] { return out.size() > from && t_.awaiting_input(); });
            if (r < 0) return false;
            if (r == 0) {
                if (last) break;  // nothing more is asked: the dialogue is over
                return fail("answers: the firmware did not wait for input within " + format_time(kDefaultWaitTimeout) +
                            "; " + where_in(af.answers[i]) + " waits for \"" + quote_bytes(af.answers[i].question) +
                            "\"; the output since the previous answer was \"" + question() + "\"");
            }
            std::string q = normalized(std::string_view(out).substr(std::min(from, out.size())));
            if (!last && ends_with(q, normalized(af.answers[i].question))) {
                asked.push_back(std::move(q));
                from = out.size();  // the next question is what comes after this answer
                t_.send(with_host_time(af.answers[i].answer, now) + "\n");
                continue;
            }
            if (int j = asked_again(q); j >= 0) {
                const Answer& a = af.answers[j];
                if (static_cast<size_t>(j) + 1 == i)
                    return fail("answers: the firmware refused the answer \"" + quote_bytes(a.answer) + "\" of " +
                                where_in(a) + " and asked again: \"" + question() + "\"");
                return fail("answers: the firmware asked again \"" + question() + "\", the question of " + where_in(a) +
                            ": it refused one of the answers of lines " + std::to_string(a.line) + " to " +
                            std::to_string(af.answers[i - 1].line));
            }
            if (last)
                return fail("answers: the firmware asked \"" + question() + "\" after the last answer (" +
                            where_in(af.answers.back()) + "); the file has no answer for it");
            return fail("answers: the firmware asked \"" + question() + "\", which " + where_in(af.answers[i]) +
                        " does not answer (it answers \"" + quote_bytes(af.answers[i].question) + "\")");
        }
        mark_ = out.size();  // a wait after the answers looks at what comes next
        return true;
    }

    bool do_expect_screen(const Step& st) {
        Screen* sc = t_.screen();
        if (!sc) return fail("expect-screen: no LCD is fitted to this board");
        Frame want{};
        std::string err;
        if (!t_.read_png(path_of(st.text), &want, &err)) return fail("expect-screen: " + err);
        size_t diff = 0, first = 0;
        Frame got{};
        auto same = [&] {
            got = sc->frame();
            diff = 0;
            for (size_t i = static_cast<size_t>(st.y) * LCD_W; i < got.size(); ++i)
                if (got[i] != want[i]) {
                    if (diff == 0) first = i;
                    ++diff;
                }
            return diff == 0;
        };
        int r = now_or_within(st.time, same);
        if (r < 0) return false;
        if (r > 0) return true;
        int x = static_cast<int>(first % LCD_W), y = static_cast<int>(first / LCD_W);
        std::string differ = st.time > 0 ? (diff == 1 ? " pixel still differs after " : " pixels still differ after ") +
                                               format_time(st.time)
                                         : (diff == 1 ? " pixel differs" : " pixels differ");
        return fail("expect-screen " + shown(st.text) + ": " + std::to_string(diff) + differ + "; the first at (" +
                    std::to_string(x) +
                    ", " + std::to_string(y) + ") is grey " + std::to_string(got[first]) + ", expected " +
                    std::to_string(want[first]) + "; " +
                    keep_artifacts(path_of(st.text), got, want, static_cast<size_t>(st.y) * LCD_W));
    }

    // A failed expect-screen leaves NAME.actual.png (the screen) and NAME.diff.png (the
    // screen faint, the pixels that differ black; rows above `below Y` are not compared)
    // beside the expected NAME.png, or in the artefacts directory when the run has one.
    // Says where they are, or why they are not.
    std::string keep_artifacts(const std::string& expected, const Frame& got, const Frame& want, size_t from) {
        std::string base = expected;
        if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0) base.resize(base.size() - 4);
        if (!s_.artifacts_dir.empty()) {
            size_t slash = base.find_last_of('/');
            base = s_.artifacts_dir + "/" + (slash == std::string::npos ? base : base.substr(slash + 1));
        }
        Frame marked{};
        for (size_t i = 0; i < got.size(); ++i) marked[i] = i < from || got[i] == want[i] ? got[i] / 4 : 15;
        const std::string actual = base + ".actual.png", diff = base + ".diff.png";
        std::string err;
        if (!t_.write_png(actual, got, &err) || !t_.write_png(diff, marked, &err))
            return "the screen could not be kept: " + err;
        return "the screen is in " + actual + ", the differences in " + diff;
    }

    bool do_calibrate() {
        Screen* sc = t_.screen();
        TouchInput* tp = t_.touch();
        if (!sc) return fail("calibrate: no LCD is fitted to this board");
        if (!tp) return fail("calibrate: no touch panel is fitted to this board");
        auto shows = [&](int m) { return frame_shows_mark(sc->frame(), kCalibrationMarks[m]); };
        for (int attempt = 1; attempt <= kCalibrationAttempts; ++attempt) {
            for (int m = 0; m < 3; ++m) {
                int r = poll_until(kDefaultWaitTimeout, kScreenPoll, [&] { return shows(m); });
                if (r < 0) return false;
                if (r == 0)
                    return fail(std::string("calibrate: the ") + kCalibrationMarks[m].name + " mark did not appear within " +
                                format_time(kDefaultWaitTimeout));
                tp->press(kCalibrationMarks[m].touch_x, kCalibrationMarks[m].touch_y);
                bool ok = go(t_.now() + kDefaultHold);
                tp->release();
                if (!ok) return false;
            }
            // The firmware then clears the screen: the centre mark goes. Accepted, it goes on
            // to other things (it may draw at once); refused, it draws the prompt and the
            // first mark again.
            int r = poll_until(kDefaultWaitTimeout, kScreenPoll, [&] { return !shows(2); });
            if (r < 0) return false;
            if (r == 0)
                return fail("calibrate: the screen was not cleared within " + format_time(kDefaultWaitTimeout) +
                            " after the centre mark was touched");
            r = poll_until(kCalibrationSettle, kScreenPoll, [&] { return shows(0); });
            if (r < 0) return false;
            if (r == 0) return true;
            // Refused: go round again.
        }
        return fail("calibrate: the calibration was refused " + std::to_string(kCalibrationAttempts) + " times");
    }

    const Script& s_;
    ScriptTarget& t_;
    uint64_t resets_;  // outside resets when the script started
    const Step* step_ = nullptr;
    ScriptResult res_;
    size_t mark_ = 0;  // where the output "since the previous wait" starts
    bool halt_seen_ = false;
};

}  // namespace

bool parse_time(std::string_view s, ns_t* out) {
    ns_t scale = NS_PER_S;
    if (s.size() > 2 && s.substr(s.size() - 2) == "ms") {
        scale = NS_PER_MS;
        s.remove_suffix(2);
    } else if (s.size() > 1 && s.back() == 's') {
        s.remove_suffix(1);
    }
    size_t dot = s.find('.');
    std::string_view whole = s.substr(0, dot);
    std::string_view frac = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    if (whole.empty() || whole.size() > 9) return false;
    if (dot != std::string_view::npos && frac.empty()) return false;
    ns_t v = 0;
    for (char c : whole) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<ns_t>(c - '0');
    }
    v *= scale;
    // Fractions finer than a nanosecond are dropped.
    ns_t place = scale;
    for (char c : frac) {
        if (c < '0' || c > '9') return false;
        place /= 10;
        v += place * static_cast<ns_t>(c - '0');
    }
    *out = v;
    return true;
}

namespace {

// The directory a file's relative paths start from.
std::string dir_of(const std::string& file) {
    size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? "" : file.substr(0, slash == 0 ? 1 : slash);
}

// A file as the include chain compares it: the same file by any path is the same.
std::string identity(const std::string& file) {
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(std::filesystem::path(file.empty() ? "." : file), ec);
    return ec ? file : p.string();
}

// The files being read, outermost first: a file that is already in it is an include cycle.
struct IncludeChain {
    std::vector<std::string> ids, names;
};

// Appends the steps of one file's text to out. `src` is null for the script itself.
bool parse_file(std::string_view text, const std::shared_ptr<const ScriptSource>& src, Script* out,
                IncludeChain& chain, std::string* err) {
    const std::string& file = src ? src->file : out->file;
    const std::string& dir = src ? src->dir : out->dir;
    int lineno = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        ++lineno;
        auto bad = [&](const std::string& what) {
            *err = printable(file + ":" + std::to_string(lineno) + ": " + what);
            return false;
        };
        std::vector<Token> tk;
        std::string why;
        if (!tokenize(line, &tk, &why)) return bad(why);
        if (!tk.empty() && !tk[0].quoted && tk[0].text == "include") {
            if (tk.size() < 2 || tk[1].text.empty()) return bad("include: missing file name");
            if (tk.size() > 2) return bad("include: unexpected '" + shown(tk[2].text) + "' at the end of the line");
            std::string path = relative_to(dir, tk[1].text), body;
            std::string id = identity(path);
            auto seen = std::find(chain.ids.begin(), chain.ids.end(), id);
            if (seen != chain.ids.end()) {
                std::string names;
                for (auto it = chain.names.begin() + (seen - chain.ids.begin()); it != chain.names.end(); ++it)
                    names += *it + " -> ";
                return bad("include: '" + path + "' is already being read (a cycle: " + names + path + ")");
            }
            if (!read_whole_file(path, &body, &why)) return bad("include: cannot read '" + shown(path) + "': " + why);
            auto inc = std::make_shared<ScriptSource>();
            inc->file = path;
            inc->dir = dir_of(path);
            inc->included = "included at " + file + ":" + std::to_string(lineno);
            if (src) inc->included += ", " + src->included;
            chain.ids.push_back(id);
            chain.names.push_back(path);
            bool ok = parse_file(body, inc, out, chain, err);
            chain.ids.pop_back();
            chain.names.pop_back();
            if (!ok) return false;
        } else if (!tk.empty()) {
            Step s{};
            s.line = lineno;
            s.from = src;
            if (!parse_step(tk, &s, &why)) return bad(why);
            // An answers file is read with the script, so that a bad one is reported before
            // the board runs.
            if (s.kind == StepKind::Answers) {
                auto a = std::make_shared<AnswersFile>();
                std::string path = relative_to(dir, s.text), body;
                if (!read_whole_file(path, &body, &why)) return bad("answers: cannot read '" + shown(path) + "': " + why);
                if (!parse_answers(body, path, a.get(), &why)) return bad("answers: " + why);
                s.answers = std::move(a);
            }
            out->steps.push_back(std::move(s));
        }
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return true;
}

}  // namespace

bool parse_script(std::string_view text, const std::string& file, Script* out, std::string* err) {
    out->file = file;
    out->dir = dir_of(file);
    out->steps.clear();
    IncludeChain chain{{identity(file)}, {file}};
    return parse_file(text, nullptr, out, chain, err);
}

bool parse_answers(std::string_view text, const std::string& file, AnswersFile* out, std::string* err) {
    out->file = file;
    out->answers.clear();
    int lineno = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        ++lineno;
        std::vector<Token> tk;
        std::string why;
        auto bad = [&](const std::string& what) {
            *err = printable(file + ":" + std::to_string(lineno) + ": " + what);
            return false;
        };
        if (!tokenize(line, &tk, &why)) return bad(why);
        if (!tk.empty()) {
            if (!tk[0].quoted)
                return bad("a line starts with the end of the question in double quotes, not '" + shown(tk[0].text) + "'");
            if (normalized(tk[0].text).empty()) return bad("the question is empty");
            if (tk.size() < 2) return bad("the answer is missing after the question");
            if (tk.size() > 2) return bad("unexpected '" + shown(tk[2].text) + "' after the answer");
            std::string unknown;
            if (!placeholders_known(tk[1].text, &unknown)) return bad("unknown placeholder " + shown(unknown));
            out->answers.push_back({lineno, tk[0].text, tk[1].text});
        }
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    if (out->answers.empty()) {
        *err = printable(file + ": no answers in the file");
        return false;
    }
    return true;
}

bool load_script(const std::string& path, Script* out, std::string* err) {
    std::string text, why;
    if (!read_whole_file(path, &text, &why)) {
        *err = printable(path + ": " + why);
        return false;
    }
    return parse_script(text, path, out, err);
}

std::string quote_bytes(std::string_view bytes) {
    std::string r;
    for (unsigned char c : bytes) {
        switch (c) {
        case '\n': r += "\\n"; break;
        case '\r': r += "\\r"; break;
        case '\t': r += "\\t"; break;
        case '"': r += "\\\""; break;
        case '\\': r += "\\\\"; break;
        default: put_byte(r, c);
        }
    }
    return r;
}

void ScriptTarget::say(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

ScriptResult run_script(const Script& script, ScriptTarget& target) { return Runner(script, target).run(); }

}  // namespace sim
