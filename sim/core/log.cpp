/*
 * Counts, prints and watches messages by category. A message is counted first, and formatted only
 * if its category is printed or it may become the first watched one. The watched mask and text are
 * shared under watch_mutex.
 */
#include "core/log.h"

#include <cstdio>
#include <mutex>

namespace sim {
namespace {
unsigned enabled = static_cast<unsigned>(LogCat::GuestError) | static_cast<unsigned>(LogCat::Unimp);
uint64_t counts[3] = {};
std::mutex watch_mutex;  // the panel's and the debugger's threads may log too
unsigned watched_mask = 0;
std::string watched_first;
int index_of(LogCat c) { return c == LogCat::GuestError ? 0 : c == LogCat::Unimp ? 1 : 2; }
const char* label(LogCat c) {
    return c == LogCat::GuestError ? "guest-error" : c == LogCat::Unimp ? "unimplemented" : "trace";
}
}  // namespace

void log_enable(unsigned mask) { enabled = mask; }
unsigned log_enabled() { return enabled; }
uint64_t log_count(LogCat cat) { return counts[index_of(cat)]; }

void log_watch(unsigned mask) {
    std::lock_guard<std::mutex> lock(watch_mutex);
    watched_mask = mask;
    watched_first.clear();
}

std::string log_watched() {
    std::lock_guard<std::mutex> lock(watch_mutex);
    return watched_first;
}

void log(LogCat cat, const char* fmt, ...) {
    counts[index_of(cat)]++;
    bool printed = (enabled & static_cast<unsigned>(cat)) != 0;
    bool watched;
    {
        std::lock_guard<std::mutex> lock(watch_mutex);
        watched = (watched_mask & static_cast<unsigned>(cat)) != 0 && watched_first.empty();
    }
    if (!printed && !watched) return;
    // Longer messages are cut to 599 characters, both on stderr and in the watched text.
    char text[600];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (printed) std::fprintf(stderr, "boardsim: %s: %s\n", label(cat), text);
    if (watched) {
        std::lock_guard<std::mutex> lock(watch_mutex);
        // Checked again because the lock was released while formatting: another thread may have
        // stored its message meanwhile, and the first one stored must stay.
        if (watched_first.empty()) watched_first = std::string(label(cat)) + ": " + text;
    }
}

}  // namespace sim
