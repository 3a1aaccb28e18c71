/*
 * Walks a tool's command line from left to right and reads whole files into strings. Options go to
 * the tool's callback as they are met, so those before a mistake have already taken effect when
 * the error is returned. The first help request or error ends the walk, and the number of
 * arguments is checked only after it.
 */
#include "tool.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace bench {

namespace {

int usage(const CommandLine& cl, int status) {
    std::fputs(cl.usage, status ? stderr : stdout);
    return status;
}

bool listed(const std::vector<std::string>& names, const std::string& a) {
    return std::find(names.begin(), names.end(), a) != names.end();
}

}  // namespace

std::optional<int> parse_command_line(const CommandLine& cl, int argc, char** argv, const OptionFn& option,
                                      std::vector<std::string>* args) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") return usage(cl, 0);
        std::string value, needs;
        bool flag = listed(cl.flags, a);
        // A valued option takes whatever follows: in "--out --help" the value is "--help" and no
        // usage is printed.
        if (flag || (listed(cl.valued, a) && i + 1 < argc)) {
            if (!flag) value = argv[++i];
            needs = option(a, value);
            if (!needs.empty()) {
                std::fprintf(stderr, "%s: %s needs %s, not '%s'\n", cl.tool, a.c_str(), needs.c_str(), value.c_str());
                return 2;
            }
        } else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "%s: unknown option '%s'\n", cl.tool, a.c_str());
            return usage(cl, 2);
        } else {
            args->push_back(a);
        }
    }
    if (args->size() < cl.min_args) return usage(cl, 2);
    return std::nullopt;
}

bool read_file(const std::string& path, std::string* text) {
    // Binary mode keeps the bytes as they are, with no line-end translation.
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    *text = s.str();
    return true;
}

}  // namespace bench
