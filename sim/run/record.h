// Recording a session as a scenario script: every input the board is given (touches, keys,
// bytes typed into UART0, resets), from any source (the front panel, the terminal, a
// script), kept with its virtual time and written as steps with `sleep`s between them. The
// board is deterministic, so the script replays from power-on to the same console output
// and the same screens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/event_queue.h"

namespace sim {

struct InputEvent {
    enum class Kind { Press, Release, KeyDown, KeyUp, Type, Reset };
    Kind kind;
    ns_t time = 0;
    int x = 0, y = 0;   // Press
    int key = 0;        // KeyDown, KeyUp
    std::string bytes;  // Type
};

// A time as a script writes it, exactly: "2s", "250ms", "1.000250001s".
std::string script_time(ns_t t);

// The events as scenario steps, up to virtual time `end` (a last `sleep` reaches it). A
// press whose release comes before any other event is one `touch X Y hold T` (`key K hold T`
// for a key); otherwise `press`/`release` (`keydown`/`keyup`), so inputs may overlap. Bytes
// typed at the same instant are one `type`. With `mark` <= events.size(), a comment line
// is put before events[mark], at virtual time `mark_time`, saying that the recording proper
// starts there.
std::string render_steps(const std::vector<InputEvent>& events, ns_t end, size_t mark = SIZE_MAX,
                         ns_t mark_time = 0);

// A whole recorded script: a header saying what it is and how to replay it, then the steps.
std::string recorded_script(const std::vector<InputEvent>& events, ns_t end, const std::string& image,
                            size_t mark = SIZE_MAX, ns_t mark_time = 0);

}  // namespace sim
