// A profile of a board's run: the Profiler fed by the board's core, reading the core's
// registers, SDRAM and UART0 for it. The boardsim command (--profile), the bench and the
// tests use it alike.
#pragma once

#include <memory>

#include "core/event_queue.h"
#include "cov/image_debug.h"
#include "prof/report.h"

namespace sim {
class Board;
}

namespace sim::prof {

class BoardProfile {
public:
    // The image's symbols (read_image_symbols) must outlive this.
    BoardProfile(Board& board, const cov::ImageDebug& image);
    ~BoardProfile();
    BoardProfile(const BoardProfile&) = delete;
    BoardProfile& operator=(const BoardProfile&) = delete;

    // Follows the core from now on (before power-on, or between runs of the board).
    // False when the core has no room for another observer.
    bool attach();
    // The figures start from zero now (the time and awake time too).
    void clear();
    // The figures up to now (calls still open count so far).
    Report report();
    Profiler& profiler() { return *profiler_; }

private:
    class BoardProbe;
    Board& board_;
    std::unique_ptr<BoardProbe> probe_;
    std::unique_ptr<Profiler> profiler_;
    ns_t from_ns_ = 0;
    uint64_t from_awake_ = 0;
};

}  // namespace sim::prof
