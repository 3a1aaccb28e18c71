// Scenario scripts: the parser against tables of valid and malformed lines, and the runner
// against a fake board whose output, screen and parts follow a small plan in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "run/calibration.h"
#include "run/record.h"
#include "run/script.h"

using namespace sim;

namespace {

// ---------------------------------------------------------------------------------------
// Times

struct TimeCase {
    const char* text;
    bool ok;
    // Read only when ok is true, so the 0 in the refused rows is a filler and not an expected
    // result.
    ns_t ns;
};

class ParseTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(ParseTime, Converts) {
    const TimeCase& c = GetParam();
    // No row expects 12345, so a parser that returned true without storing a time would fail the
    // comparison below.
    ns_t t = 12345;
    EXPECT_EQ(parse_time(c.text, &t), c.ok) << c.text;
    if (c.ok) {
        EXPECT_EQ(t, c.ns) << c.text;
    }
}

// A bare number is seconds. Digits are wanted on both sides of the point, so "1." and ".5" are
// refused. A fraction is cut and not rounded: 0.0000000019 s is 1.9 ns and gives 1. Nine digits of
// seconds is the most taken; 999999999 s is just under 10^18 ns, which still fits in 64 bits.
constexpr TimeCase kTimes[] = {
    {"0.5", true, 500 * NS_PER_MS},
    {"2", true, 2 * NS_PER_S},
    {"2s", true, 2 * NS_PER_S},
    {"250ms", true, 250 * NS_PER_MS},
    {"1.25ms", true, 1250 * NS_PER_US},
    {"0", true, 0},
    {"0.000000001", true, 1},
    {"0.0000000019", true, 1},  // finer than a nanosecond is dropped
    {"999999999", true, 999999999ull * NS_PER_S},
    {"", false, 0},
    {"s", false, 0},
    {"ms", false, 0},
    {"-1", false, 0},
    {"1.", false, 0},
    {".5", false, 0},
    {"1e3", false, 0},
    {"1h", false, 0},
    {"1 s", false, 0},
    {"1000000000", false, 0},  // more than nine digits of seconds
};
INSTANTIATE_TEST_SUITE_P(Script, ParseTime, ::testing::ValuesIn(kTimes));

// ---------------------------------------------------------------------------------------
// Valid lines

struct ValidCase {
    const char* line;
    StepKind kind;
    std::string text = {};
    // A row that stops early takes these defaults, and the test compares them like the rest. A
    // step must therefore leave the fields it has no use for at 0, false or a blank.
    ns_t time = 0;
    int x = 0, y = 0, key = 0;
    bool on = false;
    char segs = ' ';
};

class ValidLine : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ValidLine, Parses) {
    const ValidCase& c = GetParam();
    Script s;
    std::string err;
    ASSERT_TRUE(parse_script(c.line, "t.scenario", &s, &err)) << c.line << ": " << err;
    // Fatal on purpose: steps[0] is read next and must exist.
    ASSERT_EQ(s.steps.size(), 1u) << c.line;
    const Step& st = s.steps[0];
    EXPECT_EQ(st.kind, c.kind) << c.line;
    EXPECT_EQ(st.line, 1);
    EXPECT_EQ(st.text, c.text) << c.line;
    EXPECT_EQ(st.time, c.time) << c.line;
    EXPECT_EQ(st.x, c.x) << c.line;
    EXPECT_EQ(st.y, c.y) << c.line;
    EXPECT_EQ(st.key, c.key) << c.line;
    EXPECT_EQ(st.on, c.on) << c.line;
    EXPECT_EQ(st.segs, c.segs) << c.line;
}

// The columns after the text are time, x, y, key, on and segs. Optional parts share them: a hold,
// a timeout or a `within` goes into time, the row of `below` into y. The digit's letters are
// brought to the one case it can show, so a gives 'A' and B gives 'b'; off is a blank and bars is
// '='. Of the escapes, \101 is octal for 65, 'A', and \x4g takes one hexadecimal digit and leaves
// the g. The row with \0 passes a length of 5, as a plain literal would end at the NUL.
const ValidCase kValid[] = {
    {"wait \"Hola\"", StepKind::Wait, "Hola", kDefaultWaitTimeout},
    {"  wait   \"a b\"   timeout 2s  ", StepKind::Wait, "a b", 2 * NS_PER_S},
    {"wait \"x\\ny\" timeout 250ms", StepKind::Wait, "x\ny", 250 * NS_PER_MS},
    {"wait \"A\\xF1o \\\"q\\\" \\\\\"", StepKind::Wait, "A\xF1o \"q\" \\", kDefaultWaitTimeout},
    {"wait \"a#b\"   # a comment", StepKind::Wait, "a#b", kDefaultWaitTimeout},
    {"wait \"\\101\\t\\r\\0z\"", StepKind::Wait, std::string("A\t\r\0z", 5), kDefaultWaitTimeout},
    {"wait \"\\x4g\"", StepKind::Wait, "\x04g", kDefaultWaitTimeout},
    {"type \"42\\n\"", StepKind::Type, "42\n"},
    {"touch 0 0", StepKind::Touch, "", kDefaultHold, 0, 0},
    {"touch 319 239 hold 1.5", StepKind::Touch, "", 1500 * NS_PER_MS, 319, 239},
    {"key 0", StepKind::Key, "", kDefaultHold, 0, 0, 0},
    {"key F hold 50ms", StepKind::Key, "", 50 * NS_PER_MS, 0, 0, 15},
    {"key a", StepKind::Key, "", kDefaultHold, 0, 0, 10},
    {"sleep 0.5", StepKind::Sleep, "", 500 * NS_PER_MS},
    {"sleep 2", StepKind::Sleep, "", 2 * NS_PER_S},
    {"calibrate", StepKind::Calibrate},
    {"screenshot out.png", StepKind::Screenshot, "out.png"},
    {"expect-screen \"golden dir/idle.png\"", StepKind::ExpectScreen, "golden dir/idle.png"},
    {"expect-screen idle.png below 17", StepKind::ExpectScreen, "idle.png", 0, 0, 17},
    {"expect-screen idle.png within 3s below 17", StepKind::ExpectScreen, "idle.png", 3 * NS_PER_S, 0, 17},
    {"expect-leds on", StepKind::ExpectLeds, "", 0, 0, 0, 0, true},
    {"expect-leds off", StepKind::ExpectLeds, "", 0, 0, 0, 0, false},
    {"expect-segs 7", StepKind::ExpectSegs, "", 0, 0, 0, 0, false, '7'},
    {"expect-segs a", StepKind::ExpectSegs, "", 0, 0, 0, 0, false, 'A'},
    {"expect-segs B", StepKind::ExpectSegs, "", 0, 0, 0, 0, false, 'b'},
    {"expect-segs C", StepKind::ExpectSegs, "", 0, 0, 0, 0, false, 'c'},
    {"expect-segs D", StepKind::ExpectSegs, "", 0, 0, 0, 0, false, 'd'},
    {"expect-segs e", StepKind::ExpectSegs, "", 0, 0, 0, 0, false, 'E'},
    {"expect-segs f", StepKind::ExpectSegs, "", 0, 0, 0, 0, false, 'F'},
    {"expect-segs off", StepKind::ExpectSegs, "", 0, 0, 0, 0, false, ' '},
    {"expect-segs bars", StepKind::ExpectSegs, "", 0, 0, 0, 0, false, '='},
    {"press 10 20", StepKind::Press, "", 0, 10, 20},
    {"release", StepKind::Release},
    {"keydown 3", StepKind::KeyDown, "", 0, 0, 0, 3},
    {"keyup f", StepKind::KeyUp, "", 0, 0, 0, 15},
    {"say \"open {panel}\"", StepKind::Say, "open {panel}"},
    {"reset", StepKind::Reset},
};
INSTANTIATE_TEST_SUITE_P(Script, ValidLine, ::testing::ValuesIn(kValid));

// ---------------------------------------------------------------------------------------
// Malformed lines: each names the file and the line and says what is wrong.

struct BadCase {
    const char* line;
    const char* says;
};

class MalformedLine : public ::testing::TestWithParam<BadCase> {};

// The bad line stands between good ones. The valid `sleep 1` after it must not turn the result
// back into success, and the comment and the blank line before it must be counted.
TEST_P(MalformedLine, IsRefusedWithItsLine) {
    const BadCase& c = GetParam();
    // Two lines of comment and blank before it: the message must name line 3.
    std::string text = std::string("# a scenario\n\n") + c.line + "\nsleep 1\n";
    Script s;
    std::string err;
    EXPECT_FALSE(parse_script(text, "dir/t.scenario", &s, &err)) << c.line;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: the place comes first in the message.
    EXPECT_EQ(err.rfind("dir/t.scenario:3: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << "line: " << c.line << "\nmessage: " << err;
}

// Many rows sit one past a limit that the valid table reaches: 320 against 319, 240 against 239,
// and \400, which is 256 and no longer fits a byte. The last row also shows that an answers file
// is looked up beside the script, since "dir/" comes from the name given to the parser. Only a
// part of the message is given where the rest is of no interest.
constexpr BadCase kMalformed[] = {
    {"wait Hola", "must be in double quotes"},
    {"wait \"abc", "unterminated string"},
    {"wait \"a\\qb\"", "unknown escape \\q"},
    {"wait \"a\\x\"", "\\x needs one or two hexadecimal digits"},
    {"wait \"\\400\"", "octal escape above"},
    {"wait", "wait: missing text"},
    {"wait \"\"", "the text is empty"},
    {"wait \"a\" timeout", "wait: missing time"},
    {"wait \"a\" timeout 5x", "'5x' is not a time"},
    {"wait \"a\" after 5", "unexpected 'after'"},
    {"wait \"a\" timeout 1 2", "unexpected '2' at the end of the line"},
    {"type hello", "must be in double quotes"},
    {"touch 320 0", "X must be a whole number 0..319"},
    {"touch 0 240", "Y must be a whole number 0..239"},
    {"touch -1 5", "X must be"},
    {"touch 5", "touch: missing Y"},
    {"touch 1 2 hold", "touch: missing time"},
    {"touch 1 2 3", "unexpected '3'"},
    {"key 16", "the key must be one of 0..9, A..F"},
    {"key G", "the key must be one of 0..9, A..F"},
    {"key", "key: missing key"},
    {"sleep", "sleep: missing time"},
    {"sleep -1", "is not a time"},
    {"sleep 1.", "is not a time"},
    {"sleep 1h", "is not a time"},
    {"calibrate now", "unexpected 'now'"},
    {"screenshot", "screenshot: missing file name"},
    {"expect-screen \"\"", "the file name is empty"},
    {"expect-screen a.png above 3", "unexpected 'above' (expected 'below Y', 'within T' or the end of the line)"},
    {"expect-screen a.png within soon", "expect-screen: 'soon' is not a time"},
    {"expect-screen a.png below", "expect-screen: missing Y"},
    {"expect-screen a.png below 240", "Y must be a whole number 0..239, not '240'"},
    {"expect-leds maybe", "expected on or off, not 'maybe'"},
    {"expect-leds", "missing on or off"},
    {"expect-segs g", "expected 0-9, A-F, off or bars, not 'g'"},
    {"expect-segs 10", "not '10'"},
    {"frobnicate 1", "unknown step 'frobnicate'"},
    {"Wait \"a\"", "unknown step 'Wait'"},
    {"\"wait\"", "starts with a step name"},
    {"press 1", "press: missing Y"},
    {"press 400 1", "press: X must be a whole number 0..319"},
    {"release 1 2", "unexpected '1'"},
    {"keydown G", "keydown: the key must be one of 0..9, A..F"},
    {"keyup", "keyup: missing key"},
    {"say hello", "the text must be in double quotes"},
    {"reset now", "unexpected 'now'"},
    {"answers", "answers: missing file name"},
    {"answers no-such-answers.txt", "answers: cannot read 'dir/no-such-answers.txt'"},
};
INSTANTIATE_TEST_SUITE_P(Script, MalformedLine, ::testing::ValuesIn(kMalformed));

// Odd bytes in a line are quoted escaped, so each is seen and none reaches the terminal raw
// (a NUL used to cut the message short), and a long piece is cut.
struct OddCase {
    // A std::string and not a char pointer, because one row holds a NUL in the middle of the line
    // and needs its length of 8 kept.
    std::string line;
    std::string says;
};

// The cut falls after 80 bytes, followed by the full size, so 5000 nines come out as 80 nines and
// "...(5000 bytes)". Besides the expected piece, the loop checks properties of the whole message:
// printable ASCII throughout and a bounded length.
TEST(Script, MessagesEscapeTheOddBytesTheyQuoteAndCutLongOnes) {
    const OddCase cases[] = {
        {"\xEF\xBB\xBFsleep 1", "t.scenario:1: unknown step '\\xEF\\xBB\\xBFsleep'"},  // a UTF-8 byte-order mark
        {std::string("sle\0ep 1", 8), "t.scenario:1: unknown step 'sle\\x00ep'"},
        {"sleep \xFF", "t.scenario:1: sleep: '\\xFF' is not a time"},
        {"key \x1B[2J", "t.scenario:1: key: the key must be one of 0..9, A..F, not '\\x1B[2J'"},
        {"wait \"a\\\xE9\"", "t.scenario:1: unknown escape \\\\xE9"},
        {"touch " + std::string(5000, '9') + " 1", "not '" + std::string(80, '9') + "...(5000 bytes)'"},
        // A missing answers file with a long name (found by the fuzz target).
        {"answers " + std::string(2000, 'q'), "t.scenario:1: answers: cannot read '" + std::string(80, 'q') + "...(2000 bytes)'"},
    };
    for (const auto& c : cases) {
        Script s;
        std::string err;
        EXPECT_FALSE(parse_script(c.line, "t.scenario", &s, &err));
        EXPECT_NE(err.find(c.says), std::string::npos) << "expected: " << c.says << "\nmessage: " << err;
        // Taken as unsigned so that a raw 0xFF is reported as 255, and not as -1 where plain char
        // is signed.
        for (unsigned char ch : err) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "byte " << int(ch) << " in " << err;
        EXPECT_LT(err.size(), 300u);
    }
}

TEST(Script, LinesCommentsAndDirectory) {
    const char* text =
        "# args: --entry-mode irq\n"
        "# exit: 3\n"
        "\n"
        "wait \"banner\"   # first\n"
        "   # indented comment\n"
        "sleep 250ms\r\n"  // a file written on another system
        "expect-segs bars";
    Script s;
    std::string err;
    ASSERT_TRUE(parse_script(text, "tests/system/x/a.scenario", &s, &err)) << err;
    ASSERT_EQ(s.steps.size(), 3u);
    EXPECT_EQ(s.steps[0].line, 4);
    EXPECT_EQ(s.steps[1].line, 6);
    EXPECT_EQ(s.steps[1].time, 250 * NS_PER_MS);
    EXPECT_EQ(s.steps[2].line, 7);
    EXPECT_EQ(s.dir, "tests/system/x");
    // The same Script is parsed into again: a name without a slash has to give an empty directory
    // and not leave the earlier one in place.
    ASSERT_TRUE(parse_script("sleep 1", "a.scenario", &s, &err));
    EXPECT_EQ(s.dir, "");
}

TEST(Script, MissingFileIsAClearError) {
    Script s;
    std::string err;
    EXPECT_FALSE(load_script("/nonexistent/dir/x.scenario", &s, &err));
    EXPECT_NE(err.find("/nonexistent/dir/x.scenario: No such file or directory"), std::string::npos) << err;
}

// quote_bytes escapes but adds no surrounding quotes, so the test puts them on before parsing.
// Byte 1 is written with both digits, as \x01. That matters because the parser takes one or two:
// byte 4 followed by an 'a' written as \x4a would be read back as the single byte 'J'.
TEST(Script, QuoteBytesRoundTripsThroughTheParser) {
    std::string bytes = "a\"b\\c\n\r\t\x01\xF1 end";
    std::string q = quote_bytes(bytes);
    EXPECT_EQ(q, "a\\\"b\\\\c\\n\\r\\t\\x01\\xF1 end");
    Script s;
    std::string err;
    ASSERT_TRUE(parse_script("type \"" + q + "\"", "q", &s, &err)) << err;
    EXPECT_EQ(s.steps[0].text, bytes);
}

// ---------------------------------------------------------------------------------------
// The runner against a fake board.

class FakeScreen : public Screen {
public:
    // Public, so that a test can paint pixels directly. A pixel (x, y) is at y * LCD_W + x; 0 is
    // the blank background and 15 is black.
    Frame f{};
    Frame frame() const override { return f; }
    bool output_on() const override { return true; }
    // As the image draws a calibration mark: a filled 5 x 5 square, its top-left at (x0, y0).
    void draw_mark(int x0, int y0) {
        // Nothing is clipped, so the corner must leave room for five pixels both ways. The mark at
        // (315, 235) just fits, ending at (319, 239).
        for (int y = y0; y < y0 + 5; ++y)
            for (int x = x0; x < x0 + 5; ++x) f[y * LCD_W + x] = 15;
    }
    void clear() { f.fill(0); }
};

// Declared ahead because the touch panel and keypad refer back to the target that holds them by
// value. Their methods that read its time are defined after the struct for the same reason.
struct FakeTarget;

// Logs presses with their virtual times and passes a touch on to the calibration plan only when it
// is released.
class FakeTouch : public TouchInput {
public:
    explicit FakeTouch(FakeTarget& t) : t_(t) {}
    void press(int x, int y) override;
    void release() override;
    bool pressed() const override { return down_; }
    struct Press {
        int x, y;
        // Both are virtual times; released stays 0 while the touch is still down.
        ns_t at, released;
    };
    std::vector<Press> presses;

private:
    FakeTarget& t_;
    bool down_ = false;
};

// Keeps a log of the changes but the state of only the last key changed. With two keys held,
// down() would answer true for the later one alone.
class FakeKeypad : public KeypadInput {
public:
    explicit FakeKeypad(FakeTarget& t) : t_(t) {}
    void key(int k, bool d) override;
    bool down(int k) const override { return k == last_ && d_; }
    // Pairs of key and virtual time, in the order of the calls. While keys are pressed one after
    // another, ups[i] belongs to downs[i].
    std::vector<std::pair<int, ns_t>> downs, ups;

private:
    FakeTarget& t_;
    // Matches no key, so nothing reads as down before the first call.
    int last_ = -1;
    bool d_ = false;
};

class FakeIndicators : public Indicators {
public:
    bool l = false, r = false;
    char c = ' ';
    bool led_left() const override { return l; }
    bool led_right() const override { return r; }
    // Fixed whatever c says, so the messages that quote the latch can be compared in full with
    // "(latch 0x75)".
    uint8_t segs_latch() const override { return 0x75; }
    char segs_char() const override { return c; }
};

// A board that follows a plan: output texts at given times, a halt at a given time, and a
// calibration screen that answers touches (refusing the first `refusals` attempts).
struct FakeTarget : ScriptTarget {
    // Virtual time in nanoseconds. It moves only in advance_to, so a run takes the same path on
    // any machine and a 30 s timeout costs no real waiting.
    ns_t t = 0;
    // A multimap, so that two texts may be due at the same moment. Entries are removed as they are
    // delivered, which makes the plan good for one pass.
    std::multimap<ns_t, std::string> plan_out;
    std::optional<ns_t> halt_at;
    // The run itself ends here, as opposed to halt_at, where only the firmware stops and the
    // script may go on checking.
    std::optional<ns_t> stop_at;
    std::string out;
    std::vector<std::pair<ns_t, std::string>> sent;
    bool halted_ = false;
    std::vector<ns_t> advances;

    FakeScreen scr;
    FakeTouch tp{*this};
    FakeKeypad kp{*this};
    FakeIndicators ind;
    // When false, the screen, the touch panel and the keypad are null; the indicators stay.
    bool fitted = true;

    // Calibration: 0 = first mark, 1 = two marks, 2 = three marks, 3 = cleared (accepted).
    int cal_stage = -1;
    int refusals = 0;
    // Draws a square away from the three marks in the same release that accepts the calibration,
    // so the runner never sees an empty screen.
    bool splash = false;
    std::optional<ns_t> redraw_at;  // a refused attempt draws the first mark again then
    // What read_png hands out for any path it does not refuse, whatever the name.
    Frame png{};
    std::vector<std::string> png_written;
    std::map<std::string, Frame> frames_written;

    // Also called from advance_to when a refused attempt starts over, which is why it clears the
    // screen and sets the stage back.
    void start_calibration() {
        cal_stage = 0;
        scr.clear();
        scr.draw_mark(0, 0);
    }
    // Takes the calibration one stage on if the touch lies on the mark now due, and ignores it
    // otherwise. The first two marks take touches on their own pixels, the centre one from 155 to
    // 165 both ways. Marks are added without clearing, so the screen shows one, then two, then
    // three of them. An accepted third touch ends in stage 3.
    void on_release(int x, int y) {
        if (cal_stage == 0 && x <= 4 && y <= 4) {
            cal_stage = 1;
            scr.draw_mark(315, 235);
        } else if (cal_stage == 1 && x >= 315 && y >= 235) {
            cal_stage = 2;
            scr.draw_mark(158, 118);
        } else if (cal_stage == 2 && x >= 155 && x <= 165 && y >= 115 && y <= 125) {
            // Like the firmware: the screen is cleared either way; a refusal then draws the
            // prompt and the first mark again a little later.
            scr.clear();
            if (refusals > 0) {
                --refusals;
                // The stage stays at 2 and the screen blank until advance_to reaches this time.
                // That gap of 40 ms is what a runner could mistake for acceptance.
                redraw_at = t + 40 * NS_PER_MS;
            } else {
                cal_stage = 3;
                // What the firmware draws next, at once (never the first mark).
                if (splash) scr.draw_mark(100, 100);
            }
        }
    }

    ns_t now() const override { return t; }
    // Moves time to the target and carries out what falls due on the way. The order matters: the
    // end of the run is checked first, then the target is cut back for a halt, then output and
    // redraw take place, and only then does the time change. Whatever is due in one call therefore
    // appears together at its end, so small steps give finer times.
    Advance advance_to(ns_t to) override {
        advances.push_back(to);
        // Reaching stop_at exactly is still allowed; only a target past it ends the run. Time then
        // rests at stop_at, output planned for this last stretch is not delivered, and later
        // targets get the same answer.
        if (stop_at && to > *stop_at) {
            t = *stop_at;
            return Advance::Stopped;
        }
        // Like the board: after a halt the models run on a little for the UART to drain,
        // then time no longer passes.
        if (halt_at) to = std::min(to, std::max(t, *halt_at + 20 * NS_PER_MS));
        // No time left to pass. With a halt at 1 s, the cut target is 1.02 s at most, so once
        // there each further call returns Halted without moving. A caller that waits for time to
        // pass has to look at this result or it would loop for ever.
        if (to <= t) return halted_ ? Advance::Halted : Advance::Ok;
        for (auto it = plan_out.begin(); it != plan_out.end() && it->first <= to;) {
            // A text due after the halt is dropped, yet still removed from the plan by the next
            // line. With a halt at 1 s, one planned for 1.01 s never appears although time runs on
            // to 1.02 s.
            if (!halt_at || it->first <= *halt_at) out += it->second;
            // erase returns the next entry; the iterator passed in is no longer valid, so the loop
            // cannot advance it itself.
            it = plan_out.erase(it);
        }
        // The request is dropped before the first mark is drawn, so one refusal gives one redraw.
        if (redraw_at && *redraw_at <= to) {
            redraw_at.reset();
            start_calibration();
        }
        if (halt_at && *halt_at <= to) halted_ = true;
        t = to;
        return halted_ ? Advance::Halted : Advance::Ok;
    }
    const std::string& uart_output() const override { return out; }
    // Only logged with the time; this board never answers what is typed. DialogueTarget builds on
    // it to give replies.
    void send(std::string_view b) override { sent.emplace_back(t, std::string(b)); }
    bool halted() const override { return halted_; }
    std::string halt_message() const override { return "fatal handler isr_TIMER3_dummy"; }
    Screen* screen() override { return fitted ? &scr : nullptr; }
    TouchInput* touch() override { return fitted ? &tp : nullptr; }
    KeypadInput* keypad() override { return fitted ? &kp : nullptr; }
    Indicators* indicators() override { return &ind; }
    // Files are kept in memory and nothing reaches the disk. A name containing "unwritable" fails,
    // which lets a test choose the failure through the path. Writing to the same path again
    // replaces the frame but adds another entry to png_written.
    bool write_png(const std::string& path, const Frame& f, std::string* err) override {
        if (path.find("unwritable") != std::string::npos) {
            *err = "cannot write " + path;
            return false;
        }
        png_written.push_back(path);
        frames_written[path] = f;
        return true;
    }
    // A name containing "missing" fails and leaves the frame untouched.
    bool read_png(const std::string& path, Frame* f, std::string* err) override {
        if (path.find("missing") != std::string::npos) {
            *err = "cannot read " + path;
            return false;
        }
        *f = png;
        return true;
    }
};

void FakeTouch::press(int x, int y) {
    down_ = true;
    presses.push_back({x, y, t_.t, 0});
}
// Needs a press before it, since it completes the last entry of the log. The position reported to
// the calibration is the one of that press.
void FakeTouch::release() {
    down_ = false;
    presses.back().released = t_.t;
    t_.on_release(presses.back().x, presses.back().y);
}
void FakeKeypad::key(int k, bool d) {
    last_ = k;
    d_ = d;
    (d ? downs : ups).emplace_back(k, t_.t);
}

// Parses and runs in one go. The default name has no directory, so file names in such scripts are
// used as written. The target belongs to the caller and keeps its time, output and logs, so a
// second run on it carries on where the first ended.
ScriptResult run(const std::string& text, FakeTarget& t, const std::string& file = "s.scenario") {
    Script s;
    std::string err;
    EXPECT_TRUE(parse_script(text, file, &s, &err)) << err;
    return run_script(s, t);
}

TEST(ScriptRun, WaitEndsWhenTheTextAppearsAndTheNextStepFollowsAtOnce) {
    FakeTarget t;
    t.plan_out.emplace(1500 * NS_PER_MS, "Precio: ");
    // The wait is satisfied by a part of the output: "Precio" is found in "Precio: ".
    ScriptResult r = run("wait \"Precio\"\ntype \"5\\n\"\n", t);
    ASSERT_EQ(r.outcome, ScriptOutcome::Passed) << r.message;
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(t.sent[0].second, "5\n");
    // Seen within a millisecond of its arrival, typed right then.
    EXPECT_GE(t.sent[0].first, 1500 * NS_PER_MS);
    // The upper bound limits how coarsely the runner may step through time while it waits, because
    // the fake shows a text only at the end of an advance.
    EXPECT_LE(t.sent[0].first, 1501 * NS_PER_MS);
}

TEST(ScriptRun, EachWaitLooksOnlyAtWhatCameAfterThePreviousMatch) {
    FakeTarget t;
    t.plan_out.emplace(10 * NS_PER_MS, "Lunes? Martes? ");
    // Both prompts arrive together: the second wait still finds the second one...
    ScriptResult r = run("wait \"Lunes?\"\nwait \"Martes?\"\n", t);
    EXPECT_EQ(r.outcome, ScriptOutcome::Passed) << r.message;
    // ...but a text before the last match does not satisfy a later wait.
    FakeTarget u;
    u.plan_out.emplace(10 * NS_PER_MS, "Lunes? Martes? ");
    r = run("wait \"Martes?\"\n\nwait \"Lunes?\" timeout 1s\n", u, "dir/s.scenario");
    EXPECT_EQ(r.outcome, ScriptOutcome::Failed);
    EXPECT_EQ(r.line, 3);
    EXPECT_EQ(r.message,
              "dir/s.scenario:3: wait \"Lunes?\": not seen within 1 s; the output since the previous wait was \" \"");
    // The timeout counts from the start of its own step: the first wait ended at 10 ms, so the
    // second gives up at exactly 1.01 s.
    EXPECT_EQ(u.now(), 10 * NS_PER_MS + 1 * NS_PER_S);
}

TEST(ScriptRun, FailedWaitShowsTheLastOutputEscaped) {
    FakeTarget t;
    // 302 bytes, more than the message shows. The end is what is kept, as the leading "..." tells,
    // and the odd byte and the line end in it come out escaped.
    t.plan_out.emplace(NS_PER_MS, std::string(300, 'x') + "\xF1\n");
    ScriptResult r = run("wait \"y\" timeout 20ms\n", t);
    ASSERT_EQ(r.outcome, ScriptOutcome::Failed);
    EXPECT_NE(r.message.find("s.scenario:1: wait \"y\": not seen within 20 ms; the last output was \"..."),
              std::string::npos)
        << r.message;
    EXPECT_NE(r.message.find("xx\\xF1\\n\""), std::string::npos) << r.message;
    // A board that sends nothing gets a wording of its own in place of an empty quotation.
    FakeTarget quiet;
    r = run("wait \"y\" timeout 5ms\n", quiet);
    EXPECT_NE(r.message.find("nothing was sent since the previous wait"), std::string::npos) << r.message;
}

TEST(ScriptRun, AFailedWaitForALongTextQuotesItCut) {
    FakeTarget t;
    // 2 << 20 is 2097152, the size the message must state after the first 80 bytes.
    const std::string text(2 << 20, 'z');
    ScriptResult r = run("wait \"" + text + "\" timeout 5ms\n", t);
    ASSERT_EQ(r.outcome, ScriptOutcome::Failed);
    EXPECT_EQ(r.message, "s.scenario:1: wait \"" + std::string(80, 'z') +
                             "...(2097152 bytes)\": not seen within 5 ms; nothing was sent since the previous wait");
}

TEST(ScriptRun, TouchKeyAndSleepHoldForTheirTimes) {
    FakeTarget t;
    // Steps run back to back, so the times add up: the touch lasts from 0 to 300 ms, key 5 from
    // 300 to 500 ms with the default hold of 200 ms, the sleep ends at 1500 ms, and key C, number
    // 12, is down until 1550 ms.
    ScriptResult r = run("touch 10 20 hold 300ms\nkey 5\nsleep 1s\nkey C hold 50ms\n", t);
    ASSERT_EQ(r.outcome, ScriptOutcome::Passed) << r.message;
    ASSERT_EQ(t.tp.presses.size(), 1u);
    EXPECT_EQ(t.tp.presses[0].x, 10);
    EXPECT_EQ(t.tp.presses[0].y, 20);
    EXPECT_EQ(t.tp.presses[0].at, 0u);
    EXPECT_EQ(t.tp.presses[0].released, 300 * NS_PER_MS);
    ASSERT_EQ(t.kp.downs.size(), 2u);
    EXPECT_EQ(t.kp.downs[0], std::make_pair(5, 300 * NS_PER_MS));
    EXPECT_EQ(t.kp.ups[0], std::make_pair(5, 500 * NS_PER_MS));
    EXPECT_EQ(t.kp.downs[1], std::make_pair(12, 1500 * NS_PER_MS));
    EXPECT_EQ(t.kp.ups[1], std::make_pair(12, 1550 * NS_PER_MS));
}

struct ExpectCase {
    bool l, r;
    // What the fake digit reads as: a blank when dark, '=' for bars and '?' for a pattern that is
    // no digit.
    char shows;
    const char* step;
    const char* fails_with;  // nullptr: passes
};

class ScriptExpect : public ::testing::TestWithParam<ExpectCase> {};

TEST_P(ScriptExpect, ChecksTheIndicatorsNow) {
    const ExpectCase& c = GetParam();
    FakeTarget t;
    t.ind.l = c.l;
    t.ind.r = c.r;
    t.ind.c = c.shows;
    // The indicators never change during the run, so the step judges the state set up above.
    ScriptResult r = run(c.step, t);
    if (!c.fails_with) {
        EXPECT_EQ(r.outcome, ScriptOutcome::Passed) << c.step << ": " << r.message;
    } else {
        EXPECT_EQ(r.outcome, ScriptOutcome::Failed) << c.step;
        // Compared in full, so the wording of these messages is fixed by the table.
        EXPECT_EQ(r.message, std::string("s.scenario:1: ") + c.fails_with);
    }
}

// With one LED lit and the other dark both `on` and `off` fail, since each speaks for the pair. A
// message repeats the step as the script wrote it, `expect-segs d`, but names the digit as it is
// shown, A.
constexpr ExpectCase kExpects[] = {
    {true, true, ' ', "expect-leds on", nullptr},
    {false, false, ' ', "expect-leds off", nullptr},
    {true, false, ' ', "expect-leds on", "expect-leds on: the left LED is lit and the right LED is dark"},
    {false, true, ' ', "expect-leds off", "expect-leds off: the left LED is dark and the right LED is lit"},
    {false, false, 'A', "expect-segs a", nullptr},
    {false, false, 'd', "expect-segs D", nullptr},
    {false, false, '=', "expect-segs bars", nullptr},
    {false, false, ' ', "expect-segs off", nullptr},
    {false, false, 'A', "expect-segs d", "expect-segs d: the digit shows A (latch 0x75)"},
    {false, false, '?', "expect-segs 8", "expect-segs 8: the digit shows a pattern that is no digit (latch 0x75)"},
    {false, false, '=', "expect-segs off", "expect-segs off (all dark): the digit shows bars (latch 0x75)"},
};
INSTANTIATE_TEST_SUITE_P(Script, ScriptExpect, ::testing::ValuesIn(kExpects));

TEST(ScriptRun, StepsNeedingAMissingPartFailClearly) {
    const std::pair<const char*, const char*> cases[] = {
        {"touch 1 1", "touch: no touch panel is fitted"},
        {"key 1", "key: no keypad is fitted"},
        {"calibrate", "calibrate: no LCD is fitted"},
        {"screenshot a.png", "screenshot: no LCD is fitted"},
        {"expect-screen a.png", "expect-screen: no LCD is fitted"},
    };
    // A fresh target for each step, without its parts. The runner has to test for null before it
    // uses a part, and report a failed step that names what is absent.
    for (auto [step, says] : cases) {
        FakeTarget t;
        t.fitted = false;
        ScriptResult r = run(step, t);
        EXPECT_EQ(r.outcome, ScriptOutcome::Failed) << step;
        EXPECT_NE(r.message.find(says), std::string::npos) << r.message;
    }
}

TEST(ScriptRun, PathsAreRelativeToTheScript) {
    FakeTarget t;
    ScriptResult r = run("screenshot shot.png\nscreenshot /tmp/abs.png\nexpect-screen g/idle.png\n", t,
                         "tests/system/meter/a.scenario");
    ASSERT_EQ(r.outcome, ScriptOutcome::Passed) << r.message;
    // The third step leaves no entry here: the screen and the PNG are both blank, so they match
    // and no pictures are kept.
    ASSERT_EQ(t.png_written.size(), 2u);
    EXPECT_EQ(t.png_written[0], "tests/system/meter/shot.png");
    EXPECT_EQ(t.png_written[1], "/tmp/abs.png");
}

// A directory of small script files for the include tests, removed afterwards.
class ScriptFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the name it made over
        // the X's.
        char tmpl[] = "/tmp/boardsim-include-XXXXXX";
        // A fatal failure in SetUp keeps the test body from running, so no file is written under
        // an empty dir_.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Writes a file below the test's directory, making the directories in between, and returns its
    // full path. An existing file of that name is replaced.
    std::string put(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and can be loaded straight away.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string dir_;
};

// An include is replaced by the steps of its file, at its own place. The flat list here is wait
// from the main file, type from op.inc, sleep from two.inc, screenshot from op.inc again, then key
// from the main file.
TEST_F(ScriptFiles, IncludeBringsInTheStepsOfAFileRelativeToTheIncludingOne) {
    put("preludes/op.inc", "type \"8\\n\"\ninclude more/two.inc\nscreenshot op.png\n");
    put("preludes/more/two.inc", "\n\nsleep 2s\n");
    std::string main = put("a.scenario", "wait \"x\"\ninclude preludes/op.inc\nkey 3\n");
    Script s;
    std::string err;
    ASSERT_TRUE(load_script(main, &s, &err)) << err;
    ASSERT_EQ(s.steps.size(), 5u);
    const StepKind kinds[] = {StepKind::Wait, StepKind::Type, StepKind::Sleep, StepKind::Screenshot, StepKind::Key};
    const int lines[] = {1, 1, 3, 3, 3};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s.steps[i].kind, kinds[i]) << i;
        EXPECT_EQ(s.steps[i].line, lines[i]) << i;
    }
    // Steps of the main script carry no origin; only included ones do.
    EXPECT_EQ(s.steps[0].from, nullptr);
    ASSERT_NE(s.steps[2].from, nullptr);
    EXPECT_EQ(s.steps[2].from->file, dir_ + "/preludes/more/two.inc");
    // The chain runs from the innermost include outwards, with the place of each include line.
    EXPECT_EQ(s.steps[2].from->included, "included at " + dir_ + "/preludes/op.inc:2, included at " + main + ":2");

    // Paths in an included file start from its own directory; a failing step there names
    // its own file and line, and where it was included.
    FakeTarget t;
    t.ind.c = '3';
    ScriptResult r = run_script(s, t);
    ASSERT_EQ(r.outcome, ScriptOutcome::Failed);  // nothing sends "x"
    EXPECT_EQ(r.where, main + ":1");
    put("c.scenario", "include d.inc\n");
    put("d.inc", "screenshot shot.png\nexpect-segs 4\n");
    // s still holds the five steps loaded before. Loading has to replace them: were they kept in
    // front, the run below would fail at `wait "x"` again and not in d.inc.
    ASSERT_TRUE(load_script(dir_ + "/c.scenario", &s, &err)) << err;
    r = run_script(s, t);
    ASSERT_EQ(r.outcome, ScriptOutcome::Failed);
    EXPECT_EQ(t.png_written.back(), dir_ + "/shot.png");
    EXPECT_EQ(r.where, dir_ + "/d.inc:2");
    EXPECT_EQ(r.message.rfind(dir_ + "/d.inc:2: expect-segs 4: the digit shows 3", 0), 0u) << r.message;
    EXPECT_NE(r.message.find(" (included at " + dir_ + "/c.scenario:1)"), std::string::npos) << r.message;
}

TEST_F(ScriptFiles, IncludeRefusesCyclesMissingFilesAndBadLinesNamingTheFile) {
    put("self.scenario", "sleep 1\ninclude self.scenario\n");
    put("a.scenario", "include sub/b.inc\n");
    put("sub/b.inc", "sleep 1\ninclude ../a.scenario\n");
    put("bad.scenario", "include bad.inc\n");
    put("bad.inc", "sleep 1\nsleep soon\n");
    put("gone.scenario", "include nowhere.inc\n");
    put("dir.scenario", "include sub\n");
    put("two.scenario", "include a b\n");
    put("none.scenario", "include\n");
    const std::string d = dir_ + "/";
    const struct {
        const char* script;
        // The whole message, as the loop compares for equality. In the second row the cycle is
        // recognised although the path is spelled sub/../a.scenario, and the message keeps that
        // spelling.
        std::string says;
    } cases[] = {
        {"self.scenario", d + "self.scenario:2: include: '" + d + "self.scenario' is already being read (a cycle: " + d +
                              "self.scenario -> " + d + "self.scenario)"},
        {"a.scenario", d + "sub/b.inc:2: include: '" + d + "sub/../a.scenario' is already being read (a cycle: " + d +
                           "a.scenario -> " + d + "sub/b.inc -> " + d + "sub/../a.scenario)"},
        {"bad.scenario", d + "bad.inc:2: sleep: 'soon' is not a time (write 0.5, 2s or 250ms)"},
        {"gone.scenario", d + "gone.scenario:1: include: cannot read '" + d + "nowhere.inc': No such file or directory"},
        {"dir.scenario", d + "dir.scenario:1: include: cannot read '" + d + "sub': is a directory"},
        {"two.scenario", d + "two.scenario:1: include: unexpected 'b' at the end of the line"},
        {"none.scenario", d + "none.scenario:1: include: missing file name"},
    };
    for (const auto& c : cases) {
        Script s;
        std::string err;
        EXPECT_FALSE(load_script(d + c.script, &s, &err)) << c.script;
        EXPECT_EQ(err, c.says) << c.script;
    }
    // The same file twice, one after the other, is no cycle.
    put("twice.scenario", "include d.inc\ninclude d.inc\n");
    // This replaces no earlier file of the test and is written before the load, which reads it
    // twice.
    put("d.inc", "sleep 1\n");
    Script s;
    std::string err;
    ASSERT_TRUE(load_script(d + "twice.scenario", &s, &err)) << err;
    // A file is barred only while it is still being read, so two includes in a row give its one
    // step twice.
    EXPECT_EQ(s.steps.size(), 2u);
}

TEST(ScriptRun, ExpectScreenNamesTheDifferenceAndKeepsTheScreenAndTheDifferences) {
    FakeTarget t;
    t.scr.f[3] = 8;  // on the screen and in the file alike
    t.png[3] = 8;
    // Index 5 * LCD_W + 7 is the pixel (7, 5). Together with (1, 9) below it makes two
    // differences. The search goes row by row, so (7, 5) is named first although its x is the
    // larger.
    t.png[5 * LCD_W + 7] = 15;
    t.png[9 * LCD_W + 1] = 10;
    ScriptResult r = run("expect-screen shots/idle.png\n", t, "m/s.scenario");
    ASSERT_EQ(r.outcome, ScriptOutcome::Failed);
    EXPECT_EQ(r.message,
              "m/s.scenario:1: expect-screen shots/idle.png: 2 pixels differ; the first at (7, 5) is grey 0, expected 15; "
              "the screen is in m/shots/idle.actual.png, the differences in m/shots/idle.diff.png");
    ASSERT_EQ(t.frames_written.count("m/shots/idle.actual.png"), 1u);
    ASSERT_EQ(t.frames_written.count("m/shots/idle.diff.png"), 1u);
    EXPECT_EQ(t.frames_written["m/shots/idle.actual.png"], t.scr.f);
    const Frame& d = t.frames_written["m/shots/idle.diff.png"];
    // The difference picture keeps a trace of what agrees: grey 8 on both sides becomes 2, well
    // apart from the 15 that marks a difference.
    EXPECT_EQ(d[3], 2);                // the same: faint
    EXPECT_EQ(d[5 * LCD_W + 7], 15);   // differs: black
    EXPECT_EQ(d[9 * LCD_W + 1], 15);
    // Counting the black pixels shows that nothing outside the two differences is marked.
    EXPECT_EQ(std::count(d.begin(), d.end(), 15), 2);

    // With an artefacts directory they go there, under the expected image's name.
    Script s;
    std::string err;
    ASSERT_TRUE(parse_script("expect-screen shots/idle.png\n", "m/s.scenario", &s, &err));
    // The pictures go straight into this directory: from shots/idle.png only the name idle is used
    // and the subdirectory is dropped.
    s.artifacts_dir = "/tmp/art";
    r = run_script(s, t);
    EXPECT_NE(r.message.find("the screen is in /tmp/art/idle.actual.png, the differences in /tmp/art/idle.diff.png"),
              std::string::npos) << r.message;
    EXPECT_EQ(t.frames_written.count("/tmp/art/idle.diff.png"), 1u);
    // A picture that cannot be written does not hide the real failure; the reason is added to the
    // end of the message.
    s.artifacts_dir = "/unwritable";
    r = run_script(s, t);
    EXPECT_NE(r.message.find("; the screen could not be kept: cannot write /unwritable/idle.actual.png"), std::string::npos)
        << r.message;

    r = run("expect-screen missing.png\n", t);
    EXPECT_EQ(r.message, "s.scenario:1: expect-screen: cannot read missing.png");
    // Below a row only the rows from there down count: the clock line's pixel is left out.
    r = run("expect-screen idle.png below 6\n", t);
    EXPECT_EQ(r.message, "s.scenario:1: expect-screen idle.png: 1 pixel differs; the first at (1, 9) is grey 0, expected 10; "
                         "the screen is in idle.actual.png, the differences in idle.diff.png");
    // The rows above are not compared, so the diff marks none of them.
    const Frame& below = t.frames_written["idle.diff.png"];
    // Only (1, 9) is left, since row 5 lies above the limit of 6.
    EXPECT_EQ(std::count(below.begin(), below.end(), 15), 1);
    EXPECT_EQ(below[9 * LCD_W + 1], 15);
    // The last difference is in row 9, so from row 10 down the two agree and the step passes.
    r = run("expect-screen idle.png below 10\n", t);
    EXPECT_EQ(r.outcome, ScriptOutcome::Passed) << r.message;
}

// `within T`: the screen may come to equal the PNG later; the step ends when it does.
TEST(ScriptRun, ExpectScreenWithinWaitsForTheScreenToComeRight) {
    // redraw_at serves here without any calibration: it simply makes the first mark appear at 500
    // ms. The mark is 5 x 5 pixels, hence the 25 in the message.
    FakeTarget t;
    t.png.fill(0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) t.png[y * LCD_W + x] = 15;  // the first calibration mark
    t.redraw_at = 500 * NS_PER_MS;                              // drawn then
    ScriptResult r = run("expect-screen idle.png within 300ms\n", t);
    ASSERT_EQ(r.outcome, ScriptOutcome::Failed);
    EXPECT_EQ(r.message, "s.scenario:1: expect-screen idle.png: 25 pixels still differ after 300 ms; the first at "
                         "(0, 0) is grey 0, expected 15; the screen is in idle.actual.png, the differences in idle.diff.png");
    // The same board goes on from 300 ms, so this step could wait until 1.3 s and meets the mark
    // at 500 ms on the way.
    r = run("expect-screen idle.png within 1s\n", t);
    EXPECT_EQ(r.outcome, ScriptOutcome::Passed) << r.message;
    EXPECT_GE(t.now(), 500 * NS_PER_MS);
    EXPECT_LT(t.now(), 520 * NS_PER_MS) << "the step ends once the screen is right";
}

TEST(ScriptRun, HaltedFirmwareStillLetsTheScriptCheckItsLastWords) {
    FakeTarget t;
    // Sent 100 ms before the halt, so the wait still succeeds in the ordinary way.
    t.plan_out.emplace(900 * NS_PER_MS, "\n\n*** ERROR FATAL: ejecutando isr_TIMER3_dummy");
    t.halt_at = 1 * NS_PER_S;
    t.ind.c = '=';
    // The sleep would end at about 2.9 s, but time stands still from 1.02 s. It has to end early
    // without failing so that the last check is reached. When no step fails after a halt, the
    // outcome is Halted and not Passed.
    ScriptResult r = run("wait \"ejecutando isr_TIMER3_dummy\"\nsleep 2s\nexpect-segs bars\n", t);
    EXPECT_EQ(r.outcome, ScriptOutcome::Halted) << r.message;
    EXPECT_EQ(r.message, "the firmware halted: fatal handler isr_TIMER3_dummy");
}

TEST(ScriptRun, WaitAfterAHaltGivesUpOnceTheOutputHasDrained) {
    FakeTarget t;
    t.halt_at = 1 * NS_PER_S;
    ScriptResult r = run("sleep 1.5s\nwait \"never\"\n", t);
    // A step that fails after the halt counts as Failed; the halt is then mentioned inside the
    // message.
    ASSERT_EQ(r.outcome, ScriptOutcome::Failed);
    EXPECT_EQ(r.line, 2);
    EXPECT_NE(r.message.find("not seen before the firmware halted"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("(the firmware had halted: fatal handler isr_TIMER3_dummy)"), std::string::npos);
    // Not the whole 30 s timeout.
    EXPECT_LT(t.now(), 2 * NS_PER_S);
}

TEST(ScriptRun, TheRunEndingStopsTheScript) {
    FakeTarget t;
    // The first sleep ends at 1 s, the wait runs into the end at 2 s, and the last sleep is not
    // started. The line reported is that of the wait, and the outcome is Stopped, not a failed
    // wait.
    t.stop_at = 2 * NS_PER_S;
    ScriptResult r = run("sleep 1s\n\nwait \"x\"\nsleep 1\n", t);
    EXPECT_EQ(r.outcome, ScriptOutcome::Stopped);
    EXPECT_EQ(r.line, 3);
}

TEST(ScriptRun, CalibrateTouchesTheThreeMarksInOrder) {
    FakeTarget t;
    t.start_calibration();
    ScriptResult r = run("calibrate\n", t);
    ASSERT_EQ(r.outcome, ScriptOutcome::Passed) << r.message;
    ASSERT_EQ(t.tp.presses.size(), 3u);
    // The outer corner pixels of the first two marks: the firmware's calibration maps their
    // readings to (0, 0) and (319, 239).
    EXPECT_EQ(t.tp.presses[0].x, 0);
    EXPECT_EQ(t.tp.presses[0].y, 0);
    EXPECT_EQ(t.tp.presses[1].x, 319);
    EXPECT_EQ(t.tp.presses[1].y, 239);
    // The middle of the centre mark, which covers 158 to 162 across and 118 to 122 down.
    EXPECT_EQ(t.tp.presses[2].x, 160);
    EXPECT_EQ(t.tp.presses[2].y, 120);
    for (auto& p : t.tp.presses) EXPECT_EQ(p.released - p.at, 200 * NS_PER_MS);
    EXPECT_EQ(t.cal_stage, 3);
}

TEST(ScriptRun, CalibrateAcceptsAScreenDrawnRightAfterTheClear) {
    FakeTarget t;
    t.start_calibration();
    // With the square at (100, 100) on it, the screen is not blank after acceptance. The runner
    // must decide by the marks being gone and not by an empty screen.
    t.splash = true;
    ScriptResult r = run("calibrate\n", t);
    ASSERT_EQ(r.outcome, ScriptOutcome::Passed) << r.message;
    EXPECT_EQ(t.tp.presses.size(), 3u);
}

TEST(ScriptRun, CalibrateGoesRoundAgainWhenRefused) {
    // The refusal clears the screen before it redraws the first mark: a brief clear screen
    // must not be taken for acceptance.
    FakeTarget t;
    t.start_calibration();
    // Two refused rounds and one accepted, with three touches in each, make the nine presses
    // below.
    t.refusals = 2;
    ScriptResult r = run("calibrate\n", t);
    ASSERT_EQ(r.outcome, ScriptOutcome::Passed) << r.message;
    EXPECT_EQ(t.tp.presses.size(), 9u);
    EXPECT_EQ(t.cal_stage, 3);

    FakeTarget u;
    u.start_calibration();
    // The fifth refusal is the last one tolerated: five rounds of three touches are 15 presses,
    // and no sixth round is begun.
    u.refusals = 5;
    r = run("calibrate\n", u);
    EXPECT_EQ(r.outcome, ScriptOutcome::Failed);
    EXPECT_EQ(r.message, "s.scenario:1: calibrate: the calibration was refused 5 times");
    EXPECT_EQ(u.tp.presses.size(), 15u);
}

TEST(ScriptRun, CalibrateFailsWhenNoMarkAppears) {
    FakeTarget t;  // a blank screen
    ScriptResult r = run("calibrate\n", t);
    EXPECT_EQ(r.outcome, ScriptOutcome::Failed);
    EXPECT_EQ(r.message, "s.scenario:1: calibrate: the top-left mark did not appear within 30 s");
    // The step waits out its limit from time 0 and not longer.
    EXPECT_EQ(t.now(), 30 * NS_PER_S);
}

TEST(ScriptRun, MarksAreWholeFilledSquares) {
    Frame f{};
    const CalibrationMark& m = kCalibrationMarks[2];  // the centre mark, at (158, 118)
    EXPECT_FALSE(frame_shows_mark(f, m));
    for (int y = 118; y < 123; ++y)
        for (int x = 158; x < 163; ++x) f[y * LCD_W + x] = 15;
    EXPECT_TRUE(frame_shows_mark(f, m));
    // The other 24 pixels are still black, so this single one decides: dark grey does not count as
    // filled.
    f[122 * LCD_W + 162] = 10;  // one corner only dark grey
    EXPECT_FALSE(frame_shows_mark(f, m));
}

// ---------------------------------------------------------------------------------------
// Answers files and the answers step.

struct AnswersBad {
    const char* text;
    const char* says;
};

TEST(Answers, FileLinesAreAQuestionThenAnAnswer) {
    AnswersFile a;
    std::string err;
    // A question is quoted and an answer may be bare or quoted. Quoting is what makes an empty
    // answer possible, as in the line for "(max 8):".
    ASSERT_TRUE(parse_answers("# comment\n\"Hora:\" 8   # opens\n\n\"(max 8):\"   \"\"\n\"Dia:\" @DAY@\n", "a.txt", &a, &err)) << err;
    ASSERT_EQ(a.answers.size(), 3u);
    EXPECT_EQ(a.answers[0].line, 2);
    EXPECT_EQ(a.answers[0].question, "Hora:");
    EXPECT_EQ(a.answers[0].answer, "8");
    EXPECT_EQ(a.answers[1].line, 4);
    EXPECT_EQ(a.answers[1].answer, "");  // an empty line is an answer too
    // Placeholders are kept as text by the parser, which only checks their names; they are filled
    // in when the answer is typed.
    EXPECT_EQ(a.answers[2].answer, "@DAY@");

    const AnswersBad bad[] = {
        {"Hora: 8", "a.txt:1: a line starts with the end of the question in double quotes, not 'Hora:'"},
        {"\"Hora:\"", "a.txt:1: the answer is missing after the question"},
        {"\"Hora:\" 8 9", "a.txt:1: unexpected '9' after the answer"},
        {"\" \\n \" 8", "a.txt:1: the question is empty"},
        {"\"Hora:\" @HOURS@", "a.txt:1: unknown placeholder @HOURS@"},
        {"\"Hora:\" \"8", "a.txt:1: unterminated string (a closing \" is missing)"},
        {"# nothing\n", "a.txt: no answers in the file"},
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(parse_answers(c.text, "a.txt", &a, &err)) << c.text;
        // A question of blanks and a line end counts as empty, and a file without answers is
        // reported without a line number, as no single line is at fault.
        EXPECT_EQ(err, c.says) << c.text;
    }
}

// A dialogue: each question is asked once the previous answer has been read; an answer the
// question refuses brings the same question back.
struct DialogueTarget : FakeTarget {
    struct Q {
        std::string text;
        std::string accepts;  // the one answer taken ("*": any)
    };
    std::vector<Q> qs;
    // Index of the question now open; equal to qs.size() when the dialogue is over.
    size_t at = 0;
    std::optional<ns_t> asked_at;  // the current question was printed then
    // True from 5 ms after the question was printed. The delay lets a test tell an answer typed
    // when the board waits for it from one typed as soon as the text appears.
    bool awaiting_input() const override { return asked_at && t >= *asked_at + 5 * NS_PER_MS; }
    // Prints the open question again or, past the last one, the closing text. Clearing asked_at
    // then means the board waits for no more input.
    void ask() {
        if (at < qs.size()) {
            out += qs[at].text;
            asked_at = t;
        } else {
            asked_at.reset();
            out += "\n(done)\n";
        }
    }
    void send(std::string_view b) override {
        FakeTarget::send(b);
        // The input must equal the accepted answer with its line end. A wrong one leaves the index
        // alone, so the call below repeats the same question. The size is tested first because
        // input may still arrive after the last question.
        if (at < qs.size() && (qs[at].accepts == "*" || b == qs[at].accepts + "\n")) ++at;
        ask();
    }
};

TEST(ScriptRun, AnswersWaitEachForItsQuestion) {
    DialogueTarget t;
    t.qs = {{"dom- dia 1\nDesea...? (Si: 0/No: 1): \n", "1"}, {"Introduzca la hora de apertura: \nHora: ", "8"},
            {"  - Dia: ", "25"}};
    // Asked at time 0, before the script runs; send() brings on the later questions.
    t.ask();
    Script s;
    std::string err;
    // A question in the file is matched against the end of what was printed, with a run of blanks
    // and line ends taken as one. So "apertura:   Hora:" fits "apertura: \nHora: ".
    const std::string answers = "\"(Si: 0/No: 1):\" 1\n\"apertura:   Hora:\" 8  # blanks and line ends count as one\n\"- Dia:\" 25\n";
    AnswersFile af;
    ASSERT_TRUE(parse_answers(answers, "ans.txt", &af, &err)) << err;
    // Built by hand, because the script's own answers step would read its file from the disk.
    Step st{};
    st.kind = StepKind::Answers;
    st.line = 1;
    st.text = "ans.txt";
    st.answers = std::make_shared<AnswersFile>(af);
    s.file = "s.scenario";
    s.steps = {st};
    ScriptResult r = run_script(s, t);
    EXPECT_EQ(r.outcome, ScriptOutcome::Passed) << r.message;
    ASSERT_EQ(t.sent.size(), 3u);
    EXPECT_EQ(t.sent[0].second, "1\n");
    EXPECT_EQ(t.sent[1].second, "8\n");
    EXPECT_EQ(t.sent[2].second, "25\n");
    // Each typed once the firmware waited for it, not before.
    EXPECT_GE(t.sent[0].first, 5 * NS_PER_MS);
    // The second question is printed in the moment the first answer is sent, so its own 5 ms start
    // there.
    EXPECT_GE(t.sent[1].first, t.sent[0].first + 5 * NS_PER_MS);

    struct Case {
        std::string answers;
        std::string says;
    };
    const Case cases[] = {
        // The second answer is refused: the same question comes back.
        {"\"(Si: 0/No: 1):\" 1\n\"Hora:\" 24\n\"- Dia:\" 25\n",
         "s.scenario:1: answers: the firmware refused the answer \"24\" of ans.txt:2 and asked again: "
         "\"Introduzca la hora de apertura: \\nHora: \""},
        // The file expects another question than the one asked.
        {"\"(Si: 0/No: 1):\" 1\n\"- Mes:\" 3\n",
         "s.scenario:1: answers: the firmware asked \"Introduzca la hora de apertura: \\nHora: \", which ans.txt:2 "
         "does not answer (it answers \"- Mes:\")"},
        // The file ends while the firmware still asks.
        {"\"(Si: 0/No: 1):\" 1\n\"Hora:\" 8\n",
         "s.scenario:1: answers: the firmware asked \"  - Dia: \" after the last answer (ans.txt:2); the file has no "
         "answer for it"},
    };
    for (const auto& c : cases) {
        DialogueTarget u;
        u.qs = t.qs;
        u.ask();
        ASSERT_TRUE(parse_answers(c.answers, "ans.txt", &af, &err)) << err;
        // The step holds a shared copy, so parsing the next case into af does not alter the
        // answers of a step already run.
        s.steps[0].answers = std::make_shared<AnswersFile>(af);
        r = run_script(s, u);
        EXPECT_EQ(r.outcome, ScriptOutcome::Failed) << c.answers;
        EXPECT_EQ(r.message, c.says);
    }
}

TEST(ScriptRun, AnswersTakeTheHostsDateAndTime) {
    DialogueTarget t;
    t.qs = {{"  - Dia: ", "*"}, {"  - Hora: ", "*"}};
    t.ask();
    AnswersFile af;
    std::string err;
    // An answer may mix several placeholders with plain text; they are replaced one by one and the
    // rest is kept.
    ASSERT_TRUE(parse_answers("\"Dia:\" @DAY@/@MONTH@/@YEAR@\n\"Hora:\" @HOUR@:@MINUTE@:@SECOND@-w@WDAY@\n", "a.txt", &af, &err)) << err;
    Script s;
    s.file = "s.scenario";
    Step st{};
    st.kind = StepKind::Answers;
    st.answers = std::make_shared<AnswersFile>(af);
    s.steps = {st};
    std::time_t now = std::time(nullptr);
    run_script(s, t);
    std::tm tm{};
    localtime_r(&now, &tm);
    ASSERT_GE(t.sent.size(), 1u);
    // localtime_r counts months from 0 and years from 1900, so the month gets 1 added and the year
    // is cut to its last two digits: 124 gives 24.
    EXPECT_EQ(t.sent[0].second, std::to_string(tm.tm_mday) + "/" + std::to_string(tm.tm_mon + 1) + "/" +
                                    std::to_string(tm.tm_year % 100) + "\n");
    ASSERT_EQ(t.sent.size(), 2u);
    // Only the weekday is compared, numbered from 1 for Sunday. The clock may have moved on since
    // the time was taken above, so the hour, minute and second are left out.
    EXPECT_NE(t.sent[1].second.find("-w" + std::to_string(tm.tm_wday + 1) + "\n"), std::string::npos) << t.sent[1].second;
}

TEST(ScriptRun, SayTellsTheUserWithThePanelsAddress) {
    struct SayTarget : FakeTarget {
        std::vector<std::string> said;
        std::string url;
        void say(const std::string& text) override { said.push_back(text); }
        std::string panel_url() const override { return url; }
    } t;
    t.url = "http://127.0.0.1:8044/";
    // Both places in the text are filled, not only the first.
    run("say \"open {panel} and {panel}\"\n", t);
    ASSERT_EQ(t.said.size(), 1u);
    EXPECT_EQ(t.said[0], "open http://127.0.0.1:8044/ and http://127.0.0.1:8044/");
    // An empty address stands for a run without the panel; the user is then told so in words in
    // place of the address.
    t.url.clear();
    run("say \"open {panel}\"\n", t);
    EXPECT_EQ(t.said[1], "open the front panel (not served in this run: no --panel)");
}

}  // namespace

namespace {

using sim::InputEvent;
using K = InputEvent::Kind;

// The shortest exact form is chosen: whole seconds, else whole milliseconds, else seconds with
// nine decimals, so 580 ms and 7 ns become 0.580000007s. Reading a written time back must give the
// same nanosecond, or replays would drift from the recording.
TEST(Record, TimesAreWrittenExactly) {
    EXPECT_EQ(script_time(2 * NS_PER_S), "2s");
    EXPECT_EQ(script_time(250 * NS_PER_MS), "250ms");
    EXPECT_EQ(script_time(1332 * NS_PER_MS), "1332ms");
    EXPECT_EQ(script_time(580 * NS_PER_MS + 7), "0.580000007s");
    ns_t back = 0;
    ASSERT_TRUE(parse_time(script_time(3 * NS_PER_S + 1), &back));
    EXPECT_EQ(back, 3 * NS_PER_S + 1);
}

TEST(Record, InputsBecomeStepsWithTheTimeBetweenThem) {
    // Takes the time in milliseconds to keep the list below readable.
    auto ev = [](K k, ns_t t, int x = 0, int y = 0, int key = 0, std::string b = {}) {
        return InputEvent{k, t * NS_PER_MS, x, y, key, std::move(b)};
    };
    const std::vector<InputEvent> events = {
        ev(K::Press, 100, 10, 20), ev(K::Release, 300),                  // a touch alone
        ev(K::Type, 300, 0, 0, 0, "1"), ev(K::Type, 300, 0, 0, 0, "2\n"),  // typed at once: one step
        ev(K::KeyDown, 500, 0, 0, 3), ev(K::KeyUp, 550, 0, 0, 3),        // a key alone
        ev(K::Press, 600, 1, 2), ev(K::KeyDown, 700, 0, 0, 0),           // a key during a touch
        ev(K::KeyUp, 800, 0, 0, 0), ev(K::Release, 900), ev(K::Reset, 1000),
    };
    // Gaps become sleeps, up to the 500 ms between the reset and the end. A press directly
    // followed by its release joins into one touch with a hold, a key likewise. The touch at 600
    // ms cannot: a key goes down before it ends, and `touch` would hold the script until the
    // release, so it is written as press and release around the key.
    EXPECT_EQ(render_steps(events, 1500 * NS_PER_MS),
              "sleep 100ms\ntouch 10 20 hold 200ms\ntype \"12\\n\"\nsleep 200ms\nkey 3 hold 50ms\nsleep 50ms\n"
              "press 1 2\nsleep 100ms\nkey 0 hold 100ms\nsleep 100ms\nrelease\nsleep 100ms\nreset\n"
              "sleep 500ms\n");
    // The start of the recording proper is marked where it was, and the script parses.
    std::string marked = render_steps(events, 1500 * NS_PER_MS, 4, 450 * NS_PER_MS);
    // Event 4 is the key press at 500 ms and the mark belongs at 450 ms. The sleep of 200 ms
    // before that key is therefore split into 150 and 50, which leaves the times of the steps
    // unchanged.
    EXPECT_NE(marked.find("type \"12\\n\"\nsleep 150ms\n# ---- the recording starts here ----\nsleep 50ms\nkey 3"),
              std::string::npos)
        << marked;
    Script s;
    std::string err;
    // The full script, with whatever recorded_script puts around the steps, must be accepted by
    // the parser.
    EXPECT_TRUE(parse_script(recorded_script(events, 1500 * NS_PER_MS, "meter.elf", 4, 450 * NS_PER_MS), "r.scenario", &s, &err)) << err;
}

}  // namespace
