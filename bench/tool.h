// What the benchmark tools share: their command line (--help, options with a value and
// without, the arguments, and the errors every tool gives alike) and reading a file whole.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct CommandLine {
    const char* tool;                 // the name errors start with
    const char* usage;                // the usage line(s), for --help and after a wrong call
    std::vector<std::string> flags;   // options without a value
    std::vector<std::string> valued;  // options that take the next argument as their value
    size_t min_args = 0;              // fewer arguments: the usage, status 2
};

// Takes an option in the order given (value "" for a flag). Returns "" when taken, or what the
// value must be ("a number 1..99"), which the error names.
using OptionFn = std::function<std::string(const std::string& option, const std::string& value)>;

// Reads argv[1..]: --help or -h prints the usage on stdout; each flag, and each valued
// option with the argument after it, goes to `option`; another argument starting with
// "--" (a valued option last, without its value, too) is an unknown option, told with the
// usage on stderr; the rest are the arguments, in *args. Returns nothing when the tool goes
// on, otherwise the status to exit with: 0 after --help, 2 after an error (also a refused
// value, and fewer than min_args arguments).
std::optional<int> parse_command_line(const CommandLine& cl, int argc, char** argv, const OptionFn& option,
                                      std::vector<std::string>* args);

// False when the file cannot be read.
bool read_file(const std::string& path, std::string* text);

}  // namespace bench
