// --events FILE as an observer of the run: every event of the board and the session (the
// LEDs, the digit, the touch and key lines, UART0's bytes and lines, the inputs given,
// resets, halts) as one JSON line each, in order of virtual time (the signal-level events,
// is_signal_event(), are left out: --vcd has them):
//   {"t_ns": 1500000000, "source": "digit", "value": "A"}
// written as the run goes, so a long run holds nothing back; the last line is the end
// {"source": "end", "value": {"status": N}}.
#pragma once

#include <memory>
#include <string>

#include "run/run.h"

namespace sim {

std::unique_ptr<RunObserver> make_events_observer(const std::string& path);

}  // namespace sim
