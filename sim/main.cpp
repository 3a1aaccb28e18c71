// boardsim: runs an unmodified ARM image of the S3CEV40 board on the simulated board.
// This file only reads the command line into RunOptions; the run itself is run/run.h.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "chip/variants.h"
#include "gdb/run_gdb.h"
#include "panel/run_panel.h"
#include "run/coverage_observer.h"
#include "run/profile_observer.h"
#include "run/stats_observer.h"
#include "run/events_observer.h"
#include "run/vcd_observer.h"
#include "run/record_observer.h"
#include "run/run.h"
#include "run/script.h"

namespace sim {
// The extern is needed because a const array at namespace scope is otherwise private to its own
// source file, and this one is defined elsewhere. help_footer() reads it as a C string, so its
// text must end with a zero byte.
extern const char kScenarioGrammar[];  // run/scenario_grammar.txt
}

namespace {

using namespace sim;

// Set as the app's description, but printed by Help::make_usage() below the usage line, not above
// it.
const char kDescription[] =
    "Runs an ARM image built for the S3CEV40 board (S3C44B0X chip) on a simulated board:\n"
    "the boot monitor enters the image's main, and UART0, the LCD, the touch panel, the\n"
    "keypad, the LEDs and the seven-segment digit are wired to this PC.\n";

const char kFooterSerial[] =
    "serial backends (--serial):\n"
    "  stdio     this terminal: type a line, Enter sends it with a line feed (piped input\n"
    "            passes as it is)\n"
    "  pty       a new pseudo-terminal; its path and a picocom command that works with it\n"
    "            are printed\n"
    "  tcp:PORT  a TCP port on 127.0.0.1, raw bytes, one client at a time (tcp:0 picks a\n"
    "            free port and prints it)\n"
    "  none      not connected\n";

// Plain text, not built from the kExit constants that main() returns, so a change of a status has
// to be made in both places.
const char kFooterExit[] =
    "exit status:\n"
    "  0  the run ended: the script passed, --until was reached, or a run without a\n"
    "     script was ended with Ctrl-C\n"
    "  1  a script step failed (the message names the file and the line), or the script\n"
    "     was interrupted\n"
    "  2  bad usage, a bad image or script, or a port or file that cannot be used\n"
    "  3  the firmware halted in a fatal handler (with a script: every step passed), or\n"
    "     with --strict it made a bad or unimplemented register access\n"
    "\n"
    "Messages from boardsim go to stderr; with --serial stdio, stdout carries UART0.";

// The chip variants, as --help lists them.
std::string chip_variants_help() {
    std::string chip = "chip variants (--chip NAME=VALUE; the first value is the default):\n";
    for (unsigned i = 0; i < kChipVariantCount; i++) {
        const ChipVariantInfo& c = kChipVariants[i];
        // Each variant is shown with exactly two values, the default first, as NAME=A|B. A variant
        // with a third value would need this line changed as well as the table.
        std::string head = std::string("  ") + c.name + "=" + c.values[0] + "|" + c.values[1];
        std::string about = c.about;
        // Indents the continuation lines of a description that spans several, to match the six
        // spaces put before its first line below. The search goes on after the newline just
        // handled, so each newline gets its indent once and the loop ends.
        for (size_t nl = about.find('\n'); nl != std::string::npos; nl = about.find('\n', nl + 1))
            about.insert(nl + 1, "      ");
        chip += head + "\n      " + about + "\n";
    }
    return chip + "\n";
}

// The help's closing text: the serial backends, the scenario language, the chip variants,
// the exit statuses.
std::string help_footer() {
    std::string grammar = kScenarioGrammar, indented;
    // Walks the grammar line by line and puts two spaces before each line that has text. Blank
    // lines stay empty, so "a", a blank line and "b" come out without trailing spaces. A last line
    // without a newline is taken to the end of the text and gets its newline here.
    for (size_t pos = 0; pos < grammar.size();) {
        size_t nl = grammar.find('\n', pos);
        std::string line = grammar.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        indented += (line.empty() ? "" : "  ") + line + "\n";
        pos = nl == std::string::npos ? grammar.size() : nl + 1;
    }
    return std::string(kFooterSerial) + "\nscenario scripts (--script):\n" + indented + "\n" + chip_variants_help() +
           kFooterExit;
}

// A usage error, told as "boardsim: MESSAGE".
struct UsageError {
    // Thrown by port_of() and check(), and caught by its own type in main(), which adds the
    // "boardsim: " prefix and the hint about --help. It does not derive from std::exception, so a
    // general handler for that would miss it.
    std::string message;
};

// The port given to a port flag: "--panel=PORT needs a port number 0..65535, not 'x'" otherwise.
int port_of(const std::string& name, const std::string& value) {
    // Stays -1, and so out of range, unless the text is one to five digits. The length test comes
    // before std::stoi, which would throw on a number too big for an int: "123456" is refused
    // without being converted, while "70000" is converted and then fails the range test. Signs,
    // spaces and an empty value fail the digit test or the empty test.
    int port = -1;
    if (!value.empty() && value.size() <= 5 && value.find_first_not_of("0123456789") == std::string::npos)
        port = std::stoi(value);
    if (port < 0 || port > 65535)
        throw UsageError{name + "=PORT needs a port number 0..65535, not '" + value + "'"};
    return port;
}

// CLI11's help in boardsim's layout: the usage line as users write it, descriptions
// wrapped beside the options, and the port flags shown as --panel[=PORT].
class Help : public CLI::Formatter {
public:
    // Names of the flags to be shown with [=PORT], written as CLI11 returns them from get_name(),
    // dashes included. add_port_flag() fills the set while the options are added, before any help
    // is printed.
    std::set<std::string> port_flags;

    // The whole line is 88 characters wide and descriptions start at column 26, so wrap() gets 62
    // characters for each line of description.
    static constexpr size_t kWidth = 88;
    static constexpr size_t kColumn = 26;
    Help() { column_width(kColumn); }

    // Empty on purpose: CLI11 prints the description ahead of the usage line, and make_usage()
    // puts it after that line instead.
    std::string make_description(const CLI::App*) const override { return ""; }
    std::string make_usage(const CLI::App* app, std::string) const override {
        return "usage: boardsim [options] IMAGE.elf|IMAGE.bin\n\n" + app->get_description();
    }
    std::string make_positionals(const CLI::App*) const override {
        // Replaces CLI11's own list of positionals, since the single one declared, IMAGE.elf, also
        // accepts a raw image.
        return "\nIMAGE.elf: the board image, an ELF executable built for the S3CEV40 board, or its raw\n"
               "image IMAGE.bin (loaded at 0x0C100000, entered at its first word; no symbols)\n";
    }
    std::string make_option_name(const CLI::Option* opt, bool positional) const override {
        if (port_flags.count(opt->get_name())) return opt->get_name() + "[=PORT]";
        return CLI::Formatter::make_option_name(opt, positional);
    }
    std::string make_option_opts(const CLI::Option* opt) const override {
        // Without this CLI11 would add its own notes on the flag's value after the name, which
        // already ends in [=PORT].
        if (port_flags.count(opt->get_name())) return "";
        return CLI::Formatter::make_option_opts(opt);
    }
    std::string make_option_desc(const CLI::Option* opt) const override {
        return wrap(opt->get_description(), kWidth - kColumn);
    }

private:
    // Breaks each line of the text at spaces into lines of at most `width` characters.
    static std::string wrap(const std::string& text, size_t width) {
        // Newlines in the text are kept: the part before the first is wrapped by itself and the
        // rest is handled by recursion, so the loop below only ever sees a single line.
        if (size_t nl = text.find('\n'); nl != std::string::npos)
            return wrap(text.substr(0, nl), width) + "\n" + wrap(text.substr(nl + 1), width);
        std::string out, line;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t sp = text.find(' ', pos);
            std::string word = text.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos);
            pos = sp == std::string::npos ? text.size() : sp + 1;
            // The 1 is the space that would join the word to the line. With a width of 62, a line
            // of 58 characters still takes a word of 3 (58 + 1 + 3 = 62), but a word of 4 starts a
            // new line. A word longer than the width is not split; it stands on a line of its own.
            if (!line.empty() && line.size() + 1 + word.size() > width) {
                out += line + "\n";
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
        return out + line;
    }
};

// A flag whose port can only be attached (--panel=PORT), so that `--panel IMAGE.elf` keeps
// its image: a CLI11 flag with a default value.
void add_port_flag(CLI::App& app, Help& help, const std::string& name, int default_port, std::string& value,
                   const std::string& description) {
    // CLI11 reads the braces as the value the flag has when given bare. So --panel stores the
    // default port as text, --panel=9000 stores "9000", and without the flag the string stays
    // empty. Both forms then go through port_of() in check().
    app.add_flag(name + "{" + std::to_string(default_port) + "}", value, description);
    help.port_flags.insert(name);
}

// The command line as given, before it is checked: CLI11 fills these.
struct Given {
    std::vector<std::string> images;  // a second image is an error of its own
    // Kept as text so that check() can parse them and quote the user's own words in its messages.
    std::string serial, until, entry, panel;
    std::vector<std::string> script, script_then_continue;
    bool version = false;
    std::optional<int> panel_port;  // checked --panel
    std::string coverage;
    std::string profile;
    std::string gdb;                // --gdb[=PORT] as given
    bool gdb_wait = false;
    std::optional<int> gdb_port;    // checked --gdb
    std::string stats, events, vcd;
    bool no_fast_forward = false;
    std::string speed, record, load_address;
    std::vector<std::string> chip;  // --chip NAME=VALUE, each
    std::string cpi, timing;
};

void add_options(CLI::App& app, Given& g, RunOptions& o) {
    // CLI11 keeps references to the fields of g and o and writes to them during parse(), so both
    // must outlive the app's parsing and must not be moved before it. Options that need no
    // checking, such as --fast or --screenshot, are bound straight to the run's options; the
    // others land in Given first.
    app.description(kDescription);
    app.footer(help_footer());
    // Shared with the app, which keeps it as its formatter, so the names that add_port_flag()
    // registers further down still show up when the help is printed.
    auto help = std::make_shared<Help>();
    app.formatter(help);
    app.set_help_flag("-h,--help", "show this help and exit");
    // With flag override disabled, --version=x is an error instead of a way to set the flag's
    // value; explain() reads the same setting for its message. The port flags are left without it,
    // because =PORT is how they get their port.
    app.add_flag("--version", g.version, "show boardsim's version and exit")->disable_flag_override();
    app.add_option("--serial", g.serial, "where UART0 is wired (default stdio; see below)")
        ->type_name("stdio|pty|tcp:PORT|none");
    app.add_option("--script", g.script, "run a scenario script; the run ends when the script ends")
        ->type_name("FILE");
    app.add_option("--script-then-continue", g.script_then_continue,
                   "run a scenario script, then go on running interactively (a step that fails ends the run as "
                   "with --script)")
        ->type_name("FILE");
    app.add_flag("--fast", o.fast, "do not pace virtual time to the wall clock")->disable_flag_override();
    app.add_option("--until", g.until, "stop at this virtual time (5, 0.5, 2s or 250ms)")->type_name("SECONDS");
    app.add_option("--screenshot", o.screenshot, "write the LCD to FILE.png when the run ends")
        ->type_name("FILE.png");
    app.add_option("--serial-log", o.serial_log, "write every byte UART0 sends to FILE, exactly")
        ->type_name("FILE");
    add_port_flag(app, *help, "--panel", kDefaultPanelPort, g.panel,
                  "serve the front panel on http://127.0.0.1:PORT (default " + std::to_string(kDefaultPanelPort) + ")");
    app.add_option("--entry-mode", g.entry,
                   "processor mode in which the boot monitor enters main:\nsvc (default), irq, fiq, abt, und, usr or sys")
        ->type_name("MODE");
    app.add_option("--coverage", g.coverage,
                   "write the lines and functions of the image that ran as an lcov tracefile when the run ends "
                   "(the ELF needs its line table, -g); paths are relative to the repository the image was "
                   "built in, and files outside it (the toolchain's) are left out")
        ->type_name("FILE");
    app.add_option("--profile", g.profile,
                   "write where the core's time went as JSON when the run ends: per function of the ELF's "
                   "symbols (exclusive and inclusive instructions and cycles), per task of the kernel (runs, "
                   "cost per run, activations dropped), per interrupt source, and the CPU's awake fraction "
                   "(README: Profiling)")
        ->type_name("FILE");
    add_port_flag(app, *help, "--gdb", gdb::kDefaultPort, g.gdb,
                  "serve the GDB remote protocol on 127.0.0.1:PORT (default " + std::to_string(gdb::kDefaultPort) +
                      "; 0 picks a free port); a debugger that connects stops the CPU");
    app.add_flag("--gdb-wait", g.gdb_wait,
                 "hold the CPU at the boot monitor's first instruction until a debugger continues it (implies --gdb)")
        ->disable_flag_override();
    app.add_flag("--no-fast-forward", g.no_fast_forward,
                 "run polling and delay loops instruction by instruction (slower; the run is the same "
                 "either way)")
        ->disable_flag_override();
    app.add_flag("--exact-alignment", o.exact_alignment,
                 "do loads and stores at addresses that are not a multiple of their size as the ARM7TDMI "
                 "does (a word load rotated, stores and multiple transfers at the aligned address); slower: "
                 "every memory access is checked")
        ->disable_flag_override();
    app.add_option("--stats", g.stats,
                   "write the instructions run, the virtual time reached, the core's cycles, the instructions "
                   "fast-forward passed over and the timing that ran to FILE as JSON when the run ends")
        ->type_name("FILE");
    app.add_option("--events", g.events,
                   "write the board's events to FILE as they happen, one JSON line each in virtual time: "
                   "the LEDs, the digit (latch and glyph), the touch and key lines, UART0's bytes and lines, "
                   "the touches and keys given, resets and halts")
        ->type_name("FILE");
    app.add_option("--vcd", g.vcd,
                   "write the board's signals to FILE as a Value Change Dump in virtual time (1 ns), for a "
                   "waveform viewer such as GTKWave: the LEDs, the seven-segment lines, the touch and key "
                   "lines, UART0's TX and RX (levels and bytes), each interrupt request, the CPU's idle state")
        ->type_name("FILE");
    app.add_option("--speed", g.speed,
                   "pace virtual time at N times the wall clock (default 1; 10 runs ten times faster; the "
                   "front panel can change it)")
        ->type_name("N");
    app.add_option("--record", g.record,
                   "save everything the board is given (the front panel's touches and keys, lines typed on "
                   "the terminal or the panel, a script's inputs) from power-on as a scenario script, with the "
                   "virtual time between the steps, when the run ends; --script FILE replays it")
        ->type_name("FILE");
    app.add_option("--chip", g.chip,
                   "choose a chip behaviour the documentation leaves open (may be given more than once; the "
                   "variants are listed below)")
        ->type_name("NAME=VALUE");
    app.add_option("--cpi", g.cpi,
                   "cycles of MCLK each instruction takes in virtual time, 1..8 (default 2), under --timing "
                   "fixed (which --cpi implies); the firmware must not depend on it")
        ->type_name("N");
    app.add_option("--timing", g.timing,
                   "how instructions become virtual time: arm7 (the default: the ARM7TDMI's cycles for each "
                   "instruction with the wait states of the memory it reaches, as the memory controller is "
                   "set) or fixed (a fixed number of cycles each, --cpi)")
        ->type_name("fixed|arm7");
    app.add_flag("--strict", o.strict,
                 "a guest error or an unimplemented register or feature ends the run with status 3, the "
                 "access named")
        ->disable_flag_override();
    app.add_flag("--quiet", o.quiet, "say nothing when a script passes (by default one line: its steps, the virtual "
                                     "time and the wall time it took)")
        ->disable_flag_override();
    app.add_option("--artifacts", o.artifacts,
                   "keep the pictures of a failed expect-screen (NAME.actual.png, NAME.diff.png) in DIR rather "
                   "than beside the expected NAME.png")
        ->type_name("DIR");
    app.add_option("--load-address", g.load_address,
                   "load IMAGE as a raw image at ADDRESS and enter it at its first word (a .bin is loaded so at "
                   "0x0C100000, as the board's loader does, without this option)")
        ->type_name("ADDRESS");
    app.add_option("IMAGE.elf", g.images, "the board image (an ELF executable for the S3CEV40)");
    app.get_help_ptr()->disable_flag_override();
    // An option given twice: the last one counts; a script given twice is refused in check(),
    // so those keep every value (one each time, or the image would go into the list).
    for (CLI::Option* opt : app.get_options()) {
        // Leaves out the image, whose list must collect every name so that check() can report a
        // second one, and the flags, which take no separate value. What remains are the options
        // with a value: for --until 5 --until 10 the last one, 10, is used.
        if (opt->get_positional() || opt->get_expected_min() == 0) continue;
        if (opt->get_name() == "--script" || opt->get_name() == "--script-then-continue" ||
            opt->get_name() == "--chip")
            opt->expected(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        else
            opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
}

// Turns what was given into the run's options, with the messages users know. An option
// given with an empty value (--until=) is checked like any other value.
void check(const CLI::App& app, Given& g, RunOptions& o) {
    // Asks whether the option was on the command line at all, which its text cannot tell. An
    // option not given leaves the default in RunOptions untouched.
    auto given = [&](const char* name) { return app.count(name) > 0; };
    std::string err;
    if (given("--serial") && !parse_serial_spec(g.serial, &o.serial, &err)) throw UsageError{err};
    // Counts both lists together, so two of the same option are refused as well as one of each.
    // After this at most one script is left, and the two tests below cannot both apply.
    if (g.script.size() + g.script_then_continue.size() > 1)
        throw UsageError{"only one of --script and --script-then-continue, once"};
    if (!g.script.empty()) o.script = g.script[0];
    if (!g.script_then_continue.empty()) {
        o.script = g.script_then_continue[0];
        o.continue_after_script = true;
    }
    if (given("--until")) {
        ns_t t;
        if (!parse_time(g.until, &t))
            throw UsageError{"--until needs a time in seconds (5, 0.5, 2s or 250ms), not '" + g.until + "'"};
        o.until = t;
    }
    if (given("--panel")) g.panel_port = port_of("--panel", g.panel);
    // An explicit --gdb sets the port whether or not --gdb-wait is there. --gdb-wait alone opens
    // the default port, since waiting for a debugger that cannot connect would never end. gdb_port
    // stays empty when neither is given, and main() then adds no debugger.
    if (given("--gdb")) {
        g.gdb_port = port_of("--gdb", g.gdb);
    } else if (g.gdb_wait) {
        g.gdb_port = gdb::kDefaultPort;
    }
    if (given("--speed")) {
        char* end = nullptr;
        double v = std::strtod(g.speed.c_str(), &end);
        // The four tests catch text with no number at all, trailing characters as in "10x",
        // anything not above zero, and factors over a million. Writing !(v > 0) rather than v <= 0
        // also refuses "nan", which compares false with everything; "inf" falls to the upper
        // bound.
        if (end == g.speed.c_str() || *end != '\0' || !(v > 0) || v > 1e6)
            throw UsageError{"--speed needs a factor above 0 (1, 10, 0.5), not '" + g.speed + "'"};
        if (o.fast) throw UsageError{"--speed and --fast: give one of them (--fast runs as fast as possible)"};
        o.speed = v;
    }
    if (given("--record") && g.record.empty()) throw UsageError{"--record needs a file name"};
    if (given("--cpi")) {
        // One character from '1' to '8' is the entire accepted range, so "08", "+2" and "2.0" are
        // refused and the conversion below is a single subtraction.
        if (g.cpi.size() != 1 || g.cpi[0] < '1' || g.cpi[0] > '8')
            throw UsageError{"--cpi needs a whole number of cycles 1..8, not '" + g.cpi + "'"};
        o.cpi = static_cast<unsigned>(g.cpi[0] - '0');
    }
    if (given("--timing")) {
        if (g.timing == "fixed")
            o.timing = TimingModel::Fixed;
        else if (g.timing == "arm7")
            o.timing = TimingModel::Arm7;
        else
            throw UsageError{"--timing must be fixed or arm7, not '" + g.timing + "'"};
    }
    // A fixed CPI is a fixed timing: --cpi alone chooses it.
    if (given("--cpi")) {
        // Runs after --timing has been read, so the order on the command line does not matter.
        // --cpi 3 alone gives fixed timing, --cpi 3 --timing fixed is the same, and --cpi 3
        // --timing arm7 is refused. The test needs given("--timing") too: a default of arm7 in the
        // options is no choice of the user's and must give way.
        if (given("--timing") && o.timing == TimingModel::Arm7)
            throw UsageError{"--cpi applies to --timing fixed (the cycle model gives each instruction its own cycles)"};
        o.timing = TimingModel::Fixed;
    }
    // Every --chip is applied in turn to the same set of variants; the first one that does not
    // parse ends the check with the parser's own message.
    for (const std::string& c : g.chip)
        if (!parse_chip_variant(c, &o.chip, &err)) throw UsageError{err};
    if (given("--load-address")) {
        char* end = nullptr;
        // strtoull sets errno on overflow but never clears it, so an older error would otherwise
        // make a good address look bad.
        errno = 0;
        unsigned long long v = std::strtoull(g.load_address.c_str(), &end, 0);
        // Base 0 lets the prefix choose: 0x0C100000 is hexadecimal, 4096 decimal, and a leading 0
        // means octal. Trailing characters leave *end short of the terminator, and a value above
        // 32 bits would be cut by the cast below. The minus sign is tested by itself because
        // strtoull accepts one and wraps the result into a large positive number.
        if (g.load_address.empty() || *end != '\0' || errno != 0 || v > 0xFFFFFFFFull || g.load_address[0] == '-')
            throw UsageError{"--load-address needs an address (0x0C100000), not '" + g.load_address + "'"};
        o.load_address = static_cast<uint32_t>(v);
    }
    if (given("--entry-mode") && !parse_entry_mode(g.entry, &o.entry))
        throw UsageError{"--entry-mode must be svc, irq, fiq, abt, und, usr or sys, not '" + g.entry + "'"};
    // The image is looked at last, so a bad option value is reported ahead of a missing or doubled
    // image.
    if (g.images.size() > 1)
        throw UsageError{"more than one image given ('" + g.images[0] + "' and '" + g.images[1] + "')"};
    if (g.images.empty()) throw UsageError{"no image given"};
    o.image = g.images[0];
}

// CLI11 reports a malformed command line in its own words; these are boardsim's, found
// again from the arguments: an unknown option, a value missing, a value given to a flag.
std::string explain(const CLI::App& app, const CLI::ParseError& e, int argc, char** argv) {
    // Goes through the arguments again, left to right, and returns at the first one that is wrong
    // in a way it knows. It is called only after parse() has failed, so it looks for the cause and
    // does not decide whether there is one.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // After a bare -- everything is positional, so no later argument can be a bad option.
        // Words without a dash, and a lone "-", are passed over.
        if (arg == "--") break;
        if (arg.size() < 2 || arg[0] != '-') continue;
        // Cut at the equals sign, because the app knows the option as --until, not --until=5. The
        // message for an unknown option still quotes the argument in full.
        std::string name(arg.substr(0, arg.find('=')));
        const CLI::Option* opt = nullptr;
        try {
            opt = app.get_option(name);
        } catch (const CLI::OptionNotFound&) {
            return "unknown option '" + std::string(arg) + "'";
        }
        bool attached = arg.find('=') != std::string_view::npos;
        // So --fast=1 is told "--fast takes no value", while --panel=9000 passes, since the port
        // flags do not disable the override.
        if (opt->get_disable_flag_override() && attached) return name + " takes no value";
        // A value is missing when the option is the last argument or the next one starts with a
        // dash: in --until --fast IMAGE.elf the message names --until. An attached value, even an
        // empty one as in --until=, counts as present here.
        if (opt->get_expected_min() > 0 && !attached && (i + 1 >= argc || std::string_view(argv[i + 1]).starts_with("-")))
            return name + " needs a value";
        // Steps over the value, so that in --serial pty IMAGE.elf the word pty is not looked at as
        // an argument of its own.
        if (opt->get_expected_min() > 0 && !attached) ++i;
    }
    // None of the known causes fits, so CLI11's own wording is used.
    return e.what();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"", "boardsim"};
    Given given;
    RunOptions opt;
    // The order matters from here on: the options are bound to given and opt, parse() fills them,
    // check() turns the text into settings, and only then is opt handed to the run. Parse errors
    // and usage errors both end with kExitUsage before any part of the run is built.
    add_options(app, given, opt);
    try {
        app.parse(argc, argv);
        // Answered before check(), which would otherwise complain that no image was given.
        if (given.version) {
            std::printf("%s\n", boardsim_version().c_str());
            return kExitOk;
        }
        check(app, given, opt);
    } catch (const CLI::CallForHelp&) {
        // CLI11 signals --help by throwing. CallForHelp is itself a kind of ParseError, so its
        // handler has to stand before that one, or asking for help would be reported as an error.
        // The text goes to stdout because it was asked for; complaints go to stderr.
        std::fputs(app.help().c_str(), stdout);
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "boardsim: %s\nTry 'boardsim --help' for the options.\n", explain(app, e, argc, argv).c_str());
        return kExitUsage;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "boardsim: %s\nTry 'boardsim --help' for the options.\n", e.message.c_str());
        return kExitUsage;
    }

    opt.fast_forward = !given.no_fast_forward;
    // The inputs are kept when a recording was asked for and also whenever the front panel is
    // served, even without --record. It has to be decided before opt is moved into the run.
    opt.keep_inputs = !given.record.empty() || given.panel_port.has_value();
    // opt is moved from here and must not be read again; whatever is needed later comes from
    // given.
    Run run(std::move(opt));
    // Each observer is added only if its option was given, and all of them before exec(), so that
    // they are in place from the start of the run.
    if (!given.record.empty()) run.add_observer(make_record_observer(given.record));
    if (!given.coverage.empty()) run.add_observer(make_coverage_observer(given.coverage));
    if (!given.profile.empty()) run.add_observer(make_profile_observer(given.profile));
    if (!given.stats.empty()) run.add_observer(make_stats_observer(given.stats));
    if (!given.events.empty()) run.add_observer(make_events_observer(given.events));
    if (!given.vcd.empty()) run.add_observer(make_vcd_observer(given.vcd));
    if (given.panel_port) run.add_observer(panel::make_run_panel(*given.panel_port));
    // Tests for a port being set, not for its value: port 0 is a valid choice that asks for a free
    // one.
    if (given.gdb_port) run.add_observer(gdb::make_gdb_observer(*given.gdb_port, given.gdb_wait));
    return run.exec();
}
