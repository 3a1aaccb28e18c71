/*
 * Formats a model's complaint and logs it under the model's name, in the category for guest errors
 * or for unimplemented features.
 */
#include "core/device.h"

#include <cstdarg>
#include <cstdio>

namespace sim {
namespace {

void vlog_as(LogCat cat, const char* who, const char* fmt, va_list ap) {
    // vsnprintf cuts a longer message to 511 characters plus the terminator.
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    log(cat, "%s: %s", who, text);
}

}  // namespace

void Device::guest_error(const char* fmt, ...) const {
    va_list ap;
    va_start(ap, fmt);
    vlog_as(LogCat::GuestError, name(), fmt, ap);
    va_end(ap);
}

void Device::unimplemented(const char* fmt, ...) const {
    va_list ap;
    va_start(ap, fmt);
    vlog_as(LogCat::Unimp, name(), fmt, ap);
    va_end(ap);
}

}  // namespace sim
