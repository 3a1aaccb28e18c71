// Where the board's parts tell their changes of state as they happen, in virtual time: the
// single source of the board's event trace (boardsim --events, and any other writer over
// the same events). Each event is a source name and a value already written as JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_queue.h"

namespace sim {

class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void event(ns_t t, std::string_view source, std::string_view json_value) = 0;
};

// The signal-level events, which change hundreds of times a second in a quiet run: the
// interrupt controller's ("intpnd", "in_service", "irq", "fiq"), the core's "cpu_idle" and
// the UART frames on the line ("uart0_tx_frame", "uart0_rx_frame"). A waveform (--vcd)
// wants them; a list of the board's events for programs (--events) leaves them out.
bool is_signal_event(std::string_view source);

// Several sinks told the same events (--events and --vcd in one run), in the order added.
class TraceFanout : public TraceSink {
public:
    void add(TraceSink* s);
    void remove(TraceSink* s);
    bool empty() const { return sinks_.empty(); }
    void event(ns_t t, std::string_view source, std::string_view json_value) override {
        for (TraceSink* s : sinks_) s->event(t, source, json_value);
    }

private:
    std::vector<TraceSink*> sinks_;
};

// A JSON string literal of UTF-8 text (quotes, backslashes and control bytes escaped).
std::string json_quote(std::string_view utf8);

}  // namespace sim
