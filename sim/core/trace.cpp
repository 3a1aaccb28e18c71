/*
 * Sorts event sources into signal-level ones and the rest, keeps the fan-out's sinks free of nulls
 * and duplicates, and escapes text for JSON.
 */
#include "core/trace.h"

#include <algorithm>
#include <cstdio>

namespace sim {

bool is_signal_event(std::string_view s) {
    return s == "intpnd" || s == "in_service" || s == "irq" || s == "fiq" || s == "cpu_idle" || s.ends_with("_frame");
}

void TraceFanout::add(TraceSink* s) {
    if (s && std::find(sinks_.begin(), sinks_.end(), s) == sinks_.end()) sinks_.push_back(s);
}

void TraceFanout::remove(TraceSink* s) { std::erase(sinks_, s); }

std::string json_quote(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        // Unsigned, or where char is signed the bytes of a UTF-8 sequence would be negative and
        // pass the c < 0x20 test.
        auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace sim
