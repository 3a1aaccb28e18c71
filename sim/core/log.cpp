#include "core/log.h"

#include <cstdio>

namespace sim {
namespace {
unsigned enabled = static_cast<unsigned>(LogCat::GuestError) | static_cast<unsigned>(LogCat::Unimp);
uint64_t counts[3] = {};
int index_of(LogCat c) { return c == LogCat::GuestError ? 0 : c == LogCat::Unimp ? 1 : 2; }
const char* label(LogCat c) {
    return c == LogCat::GuestError ? "guest-error" : c == LogCat::Unimp ? "unimplemented" : "trace";
}
}  // namespace

void log_enable(unsigned mask) { enabled = mask; }
unsigned log_enabled() { return enabled; }
uint64_t log_count(LogCat cat) { return counts[index_of(cat)]; }

void log(LogCat cat, const char* fmt, ...) {
    counts[index_of(cat)]++;
    if ((enabled & static_cast<unsigned>(cat)) == 0) return;
    std::fprintf(stderr, "boardsim: %s: ", label(cat));
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

}  // namespace sim
