// The front panel: an HTTP server on 127.0.0.1 that serves a page showing the meter (LCD,
// keypad, coin mover's digit and LEDs, UART0 console) and takes the user's touches, keys and
// typed lines.
//
// The server runs in threads of its own and never touches the models. The run loop publishes
// what the board shows into a snapshot (publish(), console_output()) that the server reads
// under a mutex; what the user does goes to a PanelInputs, which the command implements with
// its thread-safe input queue, drained by the run loop between slices.
//
// Endpoints (JSON unless stated):
//   GET  /                      the page (and its /panel.js, /panel.css)
//   GET  /api/state?since=N     time, speed, LEDs, digit, frame number, console output from N
//   GET  /api/console?since=N   console output from byte N only
//   GET  /api/frame             the LCD: 320 x 240 bytes, grey 0 (white) .. 15 (black), row-major
//   GET  /api/screenshot.png    the LCD as an 8-bit grey PNG
//   POST /api/touch  {"x":X,"y":Y,"down":true|false}
//   POST /api/key    {"k":0..15 or "0".."F","down":true|false}
//   POST /api/serial {"text":"..."}          bytes for UART0's receiver (Latin-1 characters);
//                                            429 while the line still holds a few KB
//   POST /api/time   {"paused":true|false} | {"speed":N (0: as fast as possible)} |
//                    {"advance":SECONDS} | {"advance":"midnight"} | {"advance":"cancel"}
//   POST /api/reset  {}                      the board's reset button
//   POST /api/record {"on":true}             mark the start of a recording
//   POST /api/record {"on":false}            {"script":"..."}: every input since power-on
//                                            as a scenario script, the start marked
// The state also carries the time control's settings, the board's clock, the lines typed
// into UART0 from anywhere (with the console position they go at) and the coin mover's
// digit changes (likewise), each list from the number the page asks for.
//
// A client must send a whole request head within HEAD_DEADLINE of connecting (or, on a kept-
// alive connection, of the previous answer plus the keep-alive time), else its connection is
// shut: clients that trickle their headers cannot hold the workers. A request with more than
// one Host header is refused, and one whose Content-Length is above the largest body taken is
// answered 413 at once, without waiting for the body.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/parts.h"
#include "core/event_queue.h"

namespace httplib {
class Server;
}

namespace sim::panel {

constexpr int DEFAULT_PORT = 8044;

// Where the user's actions go. Called from the server's threads: implementations must be
// thread-safe (the command queues them for the run loop).
class PanelInputs {
public:
    virtual ~PanelInputs() = default;
    virtual void touch(int x, int y, bool down) = 0;  // x 0..319, y 0..239 (checked by the server)
    virtual void key(int k, bool down) = 0;           // k 0..15
    // Raw bytes for UART0's receiver; false when the line already holds too much that has not
    // been sent yet (the bytes are then not taken, and the page is told to try again).
    virtual bool serial(std::string bytes) = 0;

    // What only a panel on a running board can do; false (or nothing) where it cannot.
    struct TimeCommand {
        enum class What { Pause, Resume, Speed, Advance, Midnight, Cancel } what;
        double speed = 1;  // Speed: 0 as fast as possible
        ns_t by = 0;       // Advance
    };
    virtual bool time_control(const TimeCommand& c) {
        (void)c;
        return false;
    }
    virtual bool reset() { return false; }
    // on: mark the start; off: the recording's script, or nothing when it cannot be had.
    virtual std::optional<std::string> record(bool on) {
        (void)on;
        return std::nullopt;
    }
};

// Who typed a line into UART0, for the console pane.
struct TypedLine {
    uint64_t at = 0;    // console position (bytes of output) it goes after
    std::string text;   // Latin-1 bytes
    std::string by;     // "script", "panel" or "terminal"
};

// The coin mover's digit changed.
struct DigitChange {
    uint64_t at = 0;  // console position at that moment
    ns_t time = 0;
    char shows = ' ';  // Indicators::segs_char()
};

// What the board shows, as the run loop last published it.
struct BoardView {
    Frame frame{};
    bool lcd_on = false;
    bool led_left = false;
    bool led_right = false;
    uint8_t segs_latch = 0xFF;  // active low, as written to SEGS
    char segs_char = ' ';       // Indicators::segs_char()
    ns_t time = 0;              // virtual time
    uint64_t instructions = 0;
    bool running = true;        // false once the run has ended
    std::string halt;           // why it ended, for the user
    // The time control (when the panel has a run loop behind it).
    bool controls = false;
    bool paused = false;
    double speed_setting = 1;   // 0: as fast as possible
    std::optional<ns_t> advance_left;  // virtual time an advance still has to run
    bool recording = false;
    std::string clock;          // the board's real-time clock, "dd/mm/yy hh:mm:ss"
};

class PanelServer {
public:
    static constexpr int WORKERS = 64;
    static constexpr int KEEP_ALIVE_S = 2;
    static constexpr std::chrono::milliseconds HEAD_DEADLINE{3000};
    static constexpr int READ_TIMEOUT_MS = 5000;  // for each read or write of a body

    explicit PanelServer(PanelInputs& inputs);
    ~PanelServer();
    PanelServer(const PanelServer&) = delete;
    PanelServer& operator=(const PanelServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port the system picks) and serves in the
    // background. False with a message for the user when the port cannot be had.
    bool start(int port, std::string* err);
    void stop();
    int port() const { return port_; }
    std::string url() const;  // "http://127.0.0.1:PORT/"

    // From the run loop. publish() copies the view; the console keeps every byte UART0 sent
    // (the oldest are dropped beyond a few MiB, and the page is told so).
    void publish(const BoardView& view);
    void console_output(uint8_t byte);
    void console_output(std::string_view bytes);
    // From the run loop: a line typed into UART0, and a change of the coin mover's digit,
    // both at the console's current position.
    void console_typed(std::string_view bytes, const std::string& by);
    void digit_changed(ns_t time, char shows);

    // The answer to request bytes as if a client had sent them on one connection, without
    // a socket (for tests and fuzzing); the server need not be started.
    std::string answer(std::string_view requests);

    // Virtual seconds per wall-clock second over the last second or so; 0 before two
    // publications a measurable time apart.
    double speed() const;

private:
    struct Console {
        std::string bytes;  // bytes[0] is byte number `start` of the output
        uint64_t start = 0;
    };
    void routes();
    void control_routes();
    std::string state_json(uint64_t since, uint64_t typed_since = 0, uint64_t digits_since = 0) const;
    std::string console_json(uint64_t since) const;

    PanelInputs& inputs_;
    std::unique_ptr<httplib::Server> http_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex view_mu_;
    BoardView view_;
    uint64_t frame_seq_ = 0;  // bumped whenever the published frame differs from the last
    struct Sample {
        std::chrono::steady_clock::time_point wall;
        ns_t virt;
    };
    std::deque<Sample> samples_;

    mutable std::mutex console_mu_;
    Console console_;
    // Kept with the console (under its mutex): the newest of each, numbered from 0.
    std::deque<TypedLine> typed_;
    uint64_t typed_first_ = 0;  // number of typed_.front()
    std::deque<DigitChange> digits_;
    uint64_t digits_first_ = 0;
};

}  // namespace sim::panel
