// The front panel attached to a running board: the server's inputs become commands on the
// run's command queue (done by the run loop between slices), and a publisher thread asks the
// run loop, every PUBLISH_MS of wall time, to copy what the board shows into the server's
// snapshot. UART0's output reaches the console pane through the run's output fan-out, beside
// the terminal.
//
// Every press from the panel lasts at least MIN_PRESS of virtual time: a mouse click is
// shorter than the meter's scan period and its debounce, and when the simulation runs slower
// than the wall clock a click lasts even less on the board. A release that comes sooner is
// carried out when the minimum is over.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "run/control.h"
#include "panel/panel_server.h"

namespace sim {
class Board;
class Session;
}

namespace sim::panel {

class BoardPanel : public PanelInputs {
public:
    static constexpr int PUBLISH_MS = 20;
    static constexpr ns_t MIN_PRESS = 150 * NS_PER_MS;

    // `serial` queues bytes for UART0's receiver, at line rate, beside what the terminal types;
    // false when too much is waiting already.
    BoardPanel(Board& board, CommandQueue& commands, OutputFanout& output, std::function<bool(std::string)> serial);
    ~BoardPanel() override;

    // The run behind the panel: its time control, reset button, recording and typed lines.
    // Before start(); without it those requests are answered as not available.
    void attach_session(Session& session, std::string image);

    bool start(int port, std::string* err);
    std::string url() const { return server_.url(); }
    int port() const { return server_.port(); }

    // Run-loop thread: publish now; with `ended`, mark the run as over (the page says so and
    // refuses input from then on).
    void publish(bool ended = false, const std::string& why = "");

    // PanelInputs (server threads)
    void touch(int x, int y, bool down) override;
    void key(int k, bool down) override;
    bool serial(std::string bytes) override;
    bool time_control(const TimeCommand& c) override;
    bool reset() override;
    std::optional<std::string> record(bool on) override;

private:
    // A touch or key as the panel holds it (run-loop thread only).
    struct Hold {
        bool down = false;
        ns_t since = 0;                  // virtual time of the press
        EventQueue::Id release = 0;      // a release waiting for the minimum, or 0
    };
    struct Holds {
        Hold touch;
        std::array<Hold, 16> keys;
    };
    void publisher();
    // Run-loop thread: the digit's changes since the last look, at the console's position.
    void note_digit();
    // Run-loop thread: press, or release once the press has lasted MIN_PRESS.
    static void hold(Board* b, const std::shared_ptr<Holds>& holds, Hold& h, bool down,
                     std::function<void()> press, std::function<void()> release);

    Board& board_;
    CommandQueue& commands_;
    OutputFanout& output_;
    std::function<bool(std::string)> serial_;
    PanelServer server_;
    OutputFanout::Id sub_ = 0;
    // Commands still queued when the panel goes away see `alive_` expired and do nothing.
    std::shared_ptr<BoardPanel*> alive_;
    std::shared_ptr<Holds> holds_ = std::make_shared<Holds>();
    Session* session_ = nullptr;
    std::string image_;
    uint64_t typed_sub_ = 0;
    size_t digit_seen_ = 0;     // entries of the digit's history looked at (run-loop thread)
    char digit_last_ = ' ';
    // A recording's start (run-loop thread): the input it starts at, and when.
    std::optional<std::pair<size_t, ns_t>> record_mark_;
    std::atomic<bool> publish_queued_{false};
    std::mutex mu_;
    std::condition_variable cv_;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace sim::panel
