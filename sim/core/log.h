// Diagnostics of the simulator by category. A bad access by the firmware is logged, never
// fatal: the firmware under test must not be able to crash the simulator.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace sim {

enum class LogCat : unsigned {
    GuestError = 1u << 0,  // the firmware did something the chip does not allow
    Unimp = 1u << 1,       // a feature of the chip that the models do not implement
    Trace = 1u << 2,       // chatty detail for debugging boardsim itself
};

// Categories printed on stderr; by default guest errors and unimplemented features.
void log_enable(unsigned mask);
unsigned log_enabled();
void log(LogCat cat, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// How many messages of a category were logged (printed or not), for tests.
uint64_t log_count(LogCat cat);
// --strict: from log_watch(mask) on, the first message of a category in mask is kept
// (printed or not) until the next log_watch; log_watch(0) watches nothing.
void log_watch(unsigned mask);
// That first message as printed, "guest-error: rtc: ..."; empty while there is none.
std::string log_watched();

}  // namespace sim
