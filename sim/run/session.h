// A run of the board: the run loop that drives the CPU and the models in slices of virtual
// time, paces them to the wall clock (unless --fast), moves bytes between UART0 and its
// host end, runs the commands other threads queue, and serves scenario scripts.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "core/parts.h"
#include "core/trace.h"
#include "run/control.h"
#include "run/line_format.h"
#include "run/record.h"
#include "run/script.h"
#include "run/serial.h"

namespace sim {

class Board;

class Session : public ScriptTarget {
public:
    struct Options {
        bool paced = true;            // pace virtual time to the wall clock
        std::optional<ns_t> until;    // stop at this virtual time
        bool keep_output = false;     // keep UART0's output for a script
        double speed = 1;             // paced: virtual seconds per wall-clock second
        bool record = false;          // keep every input for a recording (record.h)
        // A script runs again after the reset button (--script-then-continue): the output
        // is kept for it from the reset on.
        bool script_again_on_reset = false;
        bool strict = false;          // a guest error or unimplemented access ends the run
    };
    // The session wires itself to the board's UART0; serial and log may be null.
    Session(Board& board, HostSerial* serial, SerialLog* log, Options opt);
    ~Session() override;

    // The length of one slice: the run loop looks at its inputs, the command queue and the
    // wall clock this often (in virtual time).
    static constexpr ns_t kSlice = 1 * NS_PER_MS;
    // The quiet after the firmware's last byte that, with nothing left to send or to read,
    // means it waits for input (it writes a question without pauses: at 115200 baud a byte
    // leaves every 87 microseconds).
    static constexpr ns_t kInputQuiet = 5 * NS_PER_MS;

    // A debugger served by the run loop (null: none). While it holds the CPU, advance_to
    // runs nothing and virtual time stands still; the commands, the host end of UART0 and
    // the debugger are served meanwhile.
    void set_debugger(Debugger* d) { debugger_ = d; }

    // Asks the run loop to end at the next slice boundary. Safe from a signal handler.
    void request_stop();
    bool stop_requested() const { return stop_.load(); }
    // --strict: the first guest error or unimplemented access, as logged ("guest-error:
    // rtc: ..."); the run loop stops at the end of the slice in which it came. Empty: none.
    const std::string& strict_violation() const { return strict_msg_; }
    // True once --until has been reached.
    bool until_reached() const { return opt_.until && now() >= *opt_.until; }

    // The line takes at most about this much from the host end (terminal, pipe, socket)
    // ahead of sending it to UART0; the rest waits at the host end, whose sender is held up.
    static constexpr size_t kLineBacklog = 4096;
    // Bytes posted by other threads (the front panel) and not yet sent, beyond which a
    // post is refused (one post is always taken while nothing waits).
    static constexpr size_t kPostedBacklog = 8192;

    // Thread-safe ways in for other threads (the front panel): each is queued and done by
    // the run loop at the next slice boundary.
    CommandQueue& commands() { return commands_; }
    OutputFanout& output() { return fanout_; }
    // False, and nothing queued, while more than kPostedBacklog bytes wait.
    bool post_serial(std::string bytes);

    // The script is over: stop keeping UART0's output (a long interactive run would
    // otherwise hold all of it).
    void stop_keeping_output() {
        opt_.keep_output = false;
        out_.clear();
        out_.shrink_to_fit();
    }

    // Bytes typed into UART0 from anywhere (scripts, the front panel, the terminal), as
    // they go on the line.
    TypedFanout& typed() { return typed_; }

    // Time control, on the run loop's thread (the front panel's commands). Paused, virtual
    // time stands still; the speed paces it at that many virtual seconds per wall-clock
    // second, 0 as fast as the host allows. An advance runs the board as fast as possible
    // through that much virtual time (the firmware does all its work), whatever the pause
    // and the speed, which hold again afterwards; a second advance adds to the first.
    void set_paused(bool paused);
    void set_speed(double speed);
    void advance_by(ns_t d);
    void advance_to_midnight();  // until the board's clock has passed 00:00:00
    void cancel_advance();
    bool paused() const { return paused_; }
    double speed() const { return speed_; }
    std::optional<ns_t> advance_target() const { return advance_to_; }

    // The reset button: the board starts over, and a script that is running cannot go on
    // (outside_resets() counts these).
    void user_reset();

    // Every input given to the board since power-on (with Options::record).
    const std::vector<InputEvent>& inputs() const { return inputs_; }
    void set_panel_url(std::string url) { panel_url_ = std::move(url); }

    // After a halt the board keeps its models running a little, so that what the UART
    // still holds leaves it, and then its time stops (the board decides how long). Lets
    // that happen; returns at once when the board has not halted.
    void drain_halt();

    // The board's events and the session's go to every trace added (until removed):
    // besides the board's own (Board::set_trace), "touch" {"x","y"} and "release" as given
    // by a script or the panel, "key" {"key","down"}, "uart0_tx" each byte UART0 sent,
    // "console" each complete line it sent (UTF-8, without the line end), "typed" the bytes
    // put on the line to UART0, "uart0_rx_frame" each of them as its frame starts on the
    // line (as "uart0_tx_frame": the byte, the frame's length, the terminal's format).
    void add_trace(TraceSink* trace);
    void remove_trace(TraceSink* trace);

    // Delivers what is still waiting for the host end (at the end of the run).
    void finish();

    // ScriptTarget
    ns_t now() const override;
    Advance advance_to(ns_t t) override;
    const std::string& uart_output() const override { return out_; }
    void send(std::string_view bytes) override;
    bool halted() const override { return halted_; }
    std::string halt_message() const override { return halt_msg_; }
    Screen* screen() override;
    TouchInput* touch() override;
    KeypadInput* keypad() override;
    Indicators* indicators() override;
    bool write_png(const std::string& path, const Frame& f, std::string* err) override;
    bool read_png(const std::string& path, Frame* f, std::string* err) override;
    bool awaiting_input() const override;
    std::string panel_url() const override { return panel_url_; }
    bool reset_board() override;
    uint64_t outside_resets() const override { return outside_resets_; }

private:
    // The board's touch panel and keypad as the session hands them out (to scripts and to
    // the front panel): each input is noted for a recording, then passed on.
    class TouchTap : public TouchInput {
    public:
        explicit TouchTap(Session& s) : s_(s) {}
        void press(int x, int y) override;
        void release() override;
        bool pressed() const override { return s_.touch_->pressed(); }

    private:
        Session& s_;
    };
    class KeyTap : public KeypadInput {
    public:
        explicit KeyTap(Session& s) : s_(s) {}
        void key(int k, bool down) override;
        bool down(int k) const override { return s_.keypad_->down(k); }
        uint8_t latch_read(uint32_t offset) const override { return s_.keypad_->latch_read(offset); }

    private:
        Session& s_;
    };
    void note(InputEvent::Kind kind, int x = 0, int y = 0, int key = 0, std::string_view bytes = {});
    // Bytes on the line to UART0's receiver, from whoever typed them.
    void type_in(std::string_view bytes, InputSource from);
    void rebase_pacing();

    void on_tx(uint8_t b);
    // UART0's line settings as its registers and MCLK give them now.
    LineFormat uart_format() const;
    // The settings of the two ends agree; if not, says so (once) and gives false.
    bool line_agrees(const LineFormat& uart);
    bool receive_from_terminal(uint8_t b);
    void pump_host();       // host input into the line, board output to the host end
    void pace();            // sleep while virtual time is ahead of the wall clock
    void watch_speed();     // warn when a paced run falls far behind the wall clock
    size_t line_room() const;
    void tell_resets(bool final);
    bool wait_wall(int64_t ns);  // true when a descriptor ended the wait
    void hold_for_debugger();
    void deliver_output();

    Board& board_;
    HostSerial* serial_;
    SerialLog* log_;
    Debugger* debugger_ = nullptr;
    Options opt_;
    LineFeeder feeder_;
    CommandQueue commands_;
    OutputFanout fanout_;
    std::atomic<bool> stop_{false};
    std::string out_;          // everything UART0 sent (only with keep_output)
    std::string to_host_;      // sent since the last slice boundary
    bool halted_ = false;
    std::string halt_msg_;
    std::string strict_msg_;
    bool line_mismatch_told_ = false;
    // Pacing: the wall-clock instant that corresponds to virtual time virt0_.
    int64_t wall0_ = 0;
    ns_t virt0_ = 0;
    bool paced_started_ = false;
    uint64_t overruns_seen_ = 0;
    int64_t overrun_told_ = 0;
    bool told_discarded_ = false;
    std::atomic<size_t> posted_{0};       // posted bytes not yet on the line
    std::atomic<size_t> line_queued_{0};  // the line's queue, as of the last slice
    int64_t speed_wall0_ = 0;             // the window watch_speed measures over
    ns_t speed_virt0_ = 0;
    bool slow_told_ = false;
    uint64_t resets_told_ = 0;
    int64_t resets_told_at_ = 0;
    TypedFanout typed_;
    ns_t last_tx_ = 0;  // when UART0's last byte left
    // The parts behind the taps (the board's own), and the taps fitted in their place.
    TouchInput* touch_ = nullptr;
    KeypadInput* keypad_ = nullptr;
    TouchTap touch_tap_{*this};
    KeyTap key_tap_{*this};
    std::vector<InputEvent> inputs_;
    std::string panel_url_;
    TraceFanout traces_;
    TraceSink* trace_ = nullptr;  // &traces_ while it has a sink
    void traces_changed();
    std::string trace_line_;  // the console line UART0 is sending
    uint64_t outside_resets_ = 0;
    bool paused_ = false;
    double speed_ = 1;
    std::optional<ns_t> advance_to_;
    bool rebase_ = false;  // pacing starts again from now at the next slice
};

}  // namespace sim
