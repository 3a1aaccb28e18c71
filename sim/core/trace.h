// Where the board's parts tell their changes of state as they happen, in virtual time: the
// single source of the board's event trace (boardsim --events, and any other writer over
// the same events). Each event is a source name and a value already written as JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/event_queue.h"

namespace sim {

class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void event(ns_t t, std::string_view source, std::string_view json_value) = 0;
};

// A JSON string literal of UTF-8 text (quotes, backslashes and control bytes escaped).
std::string json_quote(std::string_view utf8);

}  // namespace sim
