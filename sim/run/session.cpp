#include "run/session.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "board/board.h"
#include "board/glass.h"
#include "chip/rtc.h"
#include "chip/clkpower.h"
#include "chip/uart.h"
#include "run/latin1.h"

namespace sim {

namespace {

int64_t wall_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// When the simulation falls behind the wall clock by more than this (a slow stretch of
// firmware), pacing starts again from now instead of running flat out to catch up.
constexpr int64_t kMaxLagNs = 100 * 1000000;
// A paced run is watched over windows of this much wall time; below kSlowRatio of real
// time the user is told (once, and again after it has caught up).
constexpr int64_t kSpeedWindowNs = 2000000000LL;
constexpr double kSlowRatio = 0.5;
constexpr double kRecoveredRatio = 0.9;
// While paused the run loop looks at its commands and inputs this often (wall time).
constexpr int64_t kPausedPollNs = 50 * 1000000;
// An advance to midnight runs this far past it, so the clock line has been drawn anew.
constexpr ns_t kPastMidnight = 200 * NS_PER_MS;

}  // namespace

Session::Session(Board& board, HostSerial* serial, SerialLog* log, Options opt)
    : board_(board),
      serial_(serial),
      log_(log),
      opt_(opt),
      feeder_(
          board.events(),
          [this](uint8_t b) { return receive_from_terminal(b); },
          [] { return kTerminalFrameNs; }) {
    board_.uart0().on_tx = [this](uint8_t b) { on_tx(b); };
    feeder_.on_frame = [this](uint8_t b, ns_t frame) {
        if (trace_)
            trace_->event(now(), "uart0_rx_frame",
                          "{\"byte\": " + std::to_string(b) + ", \"ns\": " + std::to_string(frame) + ", \"format\": \"8N1\"}");
    };
    speed_ = opt_.paced ? opt_.speed : 0;
    // Every input reaches the board through the taps, whoever gives it.
    touch_ = board_.touch;
    keypad_ = board_.keypad;
    if (touch_) board_.touch = &touch_tap_;
    if (keypad_) board_.keypad = &key_tap_;
    if (opt_.strict) log_watch(static_cast<unsigned>(LogCat::GuestError) | static_cast<unsigned>(LogCat::Unimp));
}

Session::~Session() {
    board_.uart0().on_tx = nullptr;
    board_.set_trace(nullptr);
    if (touch_) board_.touch = touch_;
    if (keypad_) board_.keypad = keypad_;
    if (opt_.strict) log_watch(0);
}

void Session::note(InputEvent::Kind kind, int x, int y, int key, std::string_view bytes) {
    if (!opt_.record) return;
    InputEvent e{kind, now(), x, y, key, std::string(bytes)};
    inputs_.push_back(std::move(e));
}

void Session::add_trace(TraceSink* trace) {
    if (!trace_) trace_line_.clear();
    traces_.add(trace);
    traces_changed();
}

void Session::remove_trace(TraceSink* trace) {
    traces_.remove(trace);
    traces_changed();
}

void Session::traces_changed() {
    trace_ = traces_.empty() ? nullptr : &traces_;
    board_.set_trace(trace_);
}

void Session::TouchTap::press(int x, int y) {
    if (s_.trace_)
        s_.trace_->event(s_.now(), "touch", "{\"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) + "}");
    s_.note(InputEvent::Kind::Press, x, y);
    s_.touch_->press(x, y);
}

void Session::TouchTap::release() {
    if (s_.touch_->pressed()) {
        s_.note(InputEvent::Kind::Release);
        if (s_.trace_) s_.trace_->event(s_.now(), "release", "null");
    }
    s_.touch_->release();
}

void Session::KeyTap::key(int k, bool down) {
    if (s_.keypad_->down(k) != down) {
        s_.note(down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp, 0, 0, k);
        if (s_.trace_)
            s_.trace_->event(s_.now(), "key",
                             "{\"key\": " + std::to_string(k) + ", \"down\": " + (down ? "true" : "false") + "}");
    }
    s_.keypad_->key(k, down);
}

void Session::type_in(std::string_view bytes, InputSource from) {
    if (bytes.empty()) return;
    note(InputEvent::Kind::Type, 0, 0, 0, bytes);
    if (trace_) trace_->event(now(), "typed", json_quote(latin1_to_utf8(bytes)));
    feeder_.push(bytes);
    // A terminal echoes what is typed on it itself; what others type it is shown here.
    if (serial_ && from != InputSource::Terminal) serial_->echo(bytes);
    typed_.deliver(bytes, from);
}

// Everything the firmware sent has left and has been followed by a little quiet, and
// nothing typed is still on the line or unread: it waits for input. (Judged from the UART's
// state and the time of its last byte only, so a run gives the same answer whether its
// polling loops are fast-forwarded or not.)
bool Session::awaiting_input() const {
    const Uart::State& st = board_.uart0().state();
    return feeder_.queued() == 0 && st.rx_fifo.empty() && st.tx_fifo.empty() && !st.tx_shifting &&
           now() >= last_tx_ + kInputQuiet;
}

bool Session::reset_board() {
    note(InputEvent::Kind::Reset);
    board_.reset();
    if (opt_.keep_output) out_.clear();
    return true;
}

void Session::user_reset() {
    ++outside_resets_;
    if (opt_.script_again_on_reset) opt_.keep_output = true;
    reset_board();
    if (opt_.keep_output) out_.clear();
}

void Session::rebase_pacing() { rebase_ = true; }

void Session::set_paused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    rebase_pacing();
}

void Session::set_speed(double speed) {
    speed_ = speed > 0 ? speed : 0;
    rebase_pacing();
}

void Session::advance_by(ns_t d) {
    advance_to_ = std::max(advance_to_.value_or(now()), now()) + d;
    rebase_pacing();
}

void Session::advance_to_midnight() {
    ns_t target = now() + board_.rtc().until_midnight() + kPastMidnight;
    advance_to_ = std::max(advance_to_.value_or(0), target);
    rebase_pacing();
}

void Session::cancel_advance() {
    advance_to_.reset();
    rebase_pacing();
}

void Session::request_stop() {
    stop_.store(true);
    commands_.wake();
}

ns_t Session::now() const { return board_.now(); }

void Session::on_tx(uint8_t b) {
    last_tx_ = now();
    LineFormat uart = uart_format();
    // What the terminal makes of the byte: itself, or garbage when the settings differ.
    std::string seen = line_agrees(uart) ? std::string(1, static_cast<char>(b)) : line_carry(b, uart, LineFormat{});
    to_host_ += seen;
    if (trace_) {
        trace_->event(now(), "uart0_tx", std::to_string(b));
        if (b == '\n') {
            if (!trace_line_.empty() && trace_line_.back() == '\r') trace_line_.pop_back();
            trace_->event(now(), "console", json_quote(latin1_to_utf8(trace_line_)));
            trace_line_.clear();
        } else if (trace_line_.size() < 4096) {
            trace_line_ += static_cast<char>(b);
        }
    }
    if (opt_.keep_output) out_ += seen;
}

LineFormat Session::uart_format() const {
    const Uart::State& st = board_.uart0().state();
    LineFormat f;
    f.data_bits = 5 + Uart::ULCON_WORD_LEN.get(st.ulcon);
    f.stop_bits = (st.ulcon & Uart::ULCON_STOP2) ? 2 : 1;
    static constexpr LineFormat::Parity kParity[] = {LineFormat::Parity::Odd, LineFormat::Parity::Even,
                                                     LineFormat::Parity::Mark, LineFormat::Parity::Space};
    uint32_t p = Uart::ULCON_PARITY.get(st.ulcon);
    f.parity = p < 4 ? LineFormat::Parity::None : kParity[p - 4];
    f.baud = static_cast<double>(board_.clk().mclk_hz()) / (16.0 * (st.ubrdiv + 1.0));
    return f;
}

bool Session::line_agrees(const LineFormat& uart) {
    if (line_formats_agree(uart, LineFormat{})) return true;
    if (!line_mismatch_told_) {
        line_mismatch_told_ = true;
        const Uart::State& st = board_.uart0().state();
        std::fprintf(stderr,
                     "boardsim: UART0 is set to %s (ULCON0 0x%x, UBRDIV0 %u at MCLK %u Hz) but the terminal is %s: "
                     "what passes between them is garbled\n",
                     describe_line(uart).c_str(), st.ulcon, st.ubrdiv, board_.clk().mclk_hz(),
                     describe_line(LineFormat{}).c_str());
    }
    return false;
}

// A byte from the terminal as UART0's receiver takes it: itself, or what a receiver set
// otherwise samples from it (none, one or several bytes).
bool Session::receive_from_terminal(uint8_t b) {
    // A receiver that is off takes nothing, however it is set.
    if (Uart::UCON_RX_MODE.get(board_.uart0().state().ucon) == 0) return board_.uart0().line_receive(b);
    LineFormat uart = uart_format();
    if (line_agrees(uart)) return board_.uart0().line_receive(b);
    bool all = true;
    for (const LineByte& got : line_sample(b, LineFormat{}, uart)) {
        uint32_t errors = (got.parity_error ? Uart::UERSTAT_PARITY : 0) | (got.frame_error ? Uart::UERSTAT_FRAME : 0) |
                          (got.brk ? Uart::UERSTAT_BREAK : 0);
        all = board_.uart0().line_receive(got.byte, errors) && all;
    }
    return all;
}

void Session::send(std::string_view bytes) { type_in(bytes, InputSource::Script); }

bool Session::post_serial(std::string bytes) {
    size_t waiting = posted_.load() + line_queued_.load();
    if (waiting > 0 && waiting + bytes.size() > kPostedBacklog) return false;
    posted_ += bytes.size();
    commands_.post([this, b = std::move(bytes)] {
        posted_ -= b.size();
        type_in(b, InputSource::Panel);
        line_queued_ = feeder_.queued();
    });
    return true;
}

size_t Session::line_room() const { return feeder_.queued() < kLineBacklog ? kLineBacklog - feeder_.queued() : 0; }

void Session::pump_host() {
    if (serial_) {
        std::string in;
        serial_->service(in, line_room());
        type_in(in, InputSource::Terminal);
        if (!told_discarded_ && serial_->discarded() > 0) {
            told_discarded_ = true;
            std::fprintf(stderr, "boardsim: nobody is reading UART0's output; the oldest of it is being dropped (the newest 1 MB is kept)\n");
        }
    }
    // The firmware did not read in time and the receiver dropped bytes: say so, at most
    // every two seconds, since the console then misses what the user typed.
    uint64_t dropped = board_.uart0().rx_dropped();
    if (dropped != overruns_seen_) {
        int64_t w = wall_ns();
        if (w - overrun_told_ > 2000000000LL) {
            std::fprintf(stderr, "boardsim: UART0 receive overrun: %llu byte(s) lost so far (the firmware did not read in time; the board has no flow control)\n",
                         static_cast<unsigned long long>(dropped));
            overrun_told_ = w;
            overruns_seen_ = dropped;
        }
    }
}

// Watchdog resets: the first at once, then at most one line every two seconds with the
// count so far (a storm of them must not flood the terminal), and the last count at the end.
void Session::tell_resets(bool final) {
    uint64_t n = board_.watchdog_resets();
    if (n == resets_told_) return;
    int64_t w = wall_ns();
    if (!final && resets_told_ != 0 && w - resets_told_at_ < 2000000000LL) return;
    std::fprintf(stderr, "boardsim: board reset by the watchdog (%llu)\n", static_cast<unsigned long long>(n));
    resets_told_ = n;
    resets_told_at_ = w;
}

bool Session::wait_wall(int64_t ns) {
    std::vector<pollfd> fds;
    fds.push_back({commands_.wake_fd(), POLLIN, 0});
    if (serial_) serial_->add_pollfds(fds, line_room() > 0);
    if (debugger_) debugger_->add_pollfds(fds);
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    return ppoll(fds.data(), fds.size(), &ts, nullptr) > 0;
}

void Session::watch_speed() {
    int64_t w = wall_ns();
    if (speed_wall0_ == 0) {
        speed_wall0_ = w;
        speed_virt0_ = now();
        return;
    }
    if (w - speed_wall0_ < kSpeedWindowNs) return;
    double ratio = static_cast<double>(now() - speed_virt0_) / static_cast<double>(w - speed_wall0_) / speed_;
    if (!slow_told_ && ratio < kSlowRatio) {
        std::fprintf(stderr, "boardsim: the board runs at %.2fx real time: the simulation is falling behind the wall clock\n",
                     ratio * speed_);
        slow_told_ = true;
    } else if (slow_told_ && ratio >= kRecoveredRatio) {
        slow_told_ = false;
    }
    speed_wall0_ = w;
    speed_virt0_ = now();
}

void Session::pace() {
    if (rebase_) {
        rebase_ = false;
        wall0_ = wall_ns();
        virt0_ = now();
        speed_wall0_ = 0;
    }
    if (speed_ <= 0 || advance_to_) return;
    watch_speed();
    for (;;) {
        int64_t target = wall0_ + static_cast<int64_t>(static_cast<double>(now() - virt0_) / speed_);
        int64_t w = wall_ns();
        if (w >= target) {
            if (w - target > kMaxLagNs) {
                wall0_ = w;
                virt0_ = now();
            }
            return;
        }
        bool woken = wait_wall(target - w);
        if (stop_.load()) return;
        // Woken early by input or a command: take it in now, then sleep on (unless the
        // command changed the pacing: it starts again from now).
        commands_.drain();
        pump_host();
        if (rebase_) return;
        if (debugger_) {
            debugger_->service(woken);
            if (debugger_->holding()) return;
        }
    }
}

// The debugger holds the CPU: serve everything else until it lets go. Pacing starts again
// afterwards, so the time held is not made up by running flat out.
void Session::hold_for_debugger() {
    constexpr int64_t kWakeNs = 100 * 1000000;  // stop_ is looked at this often
    while (debugger_->holding() && !stop_.load()) {
        wait_wall(kWakeNs);
        commands_.drain();
        pump_host();
        deliver_output();
        debugger_->service(true);
    }
    wall0_ = wall_ns();
    virt0_ = now();
}

void Session::deliver_output() {
    if (to_host_.empty()) return;
    if (serial_) serial_->write(to_host_);
    if (log_) {
        log_->write(to_host_);
        log_->flush();
    }
    fanout_.deliver(to_host_);
    to_host_.clear();
}

ScriptTarget::Advance Session::advance_to(ns_t t) {
    ns_t end = t;
    if (opt_.until) end = std::min(end, *opt_.until);
    if (!paced_started_) {
        paced_started_ = true;
        rebase_pacing();
    }
    while (now() < end) {
        if (stop_.load() || !strict_msg_.empty()) return Advance::Stopped;
        commands_.drain();
        pump_host();
        if (debugger_) {
            debugger_->service(false);
            if (debugger_->holding()) {
                hold_for_debugger();
                continue;
            }
        }
        if (paused_ && !advance_to_) {
            // Virtual time stands still; commands (the panel's publishing, a resume) and
            // the host's input are still taken in.
            wait_wall(kPausedPollNs);
            continue;
        }
        if (advance_to_ && now() >= *advance_to_) {
            advance_to_.reset();
            rebase_pacing();
            if (paused_) continue;
        }
        // Slices end on multiples of kSlice, wherever a step began.
        ns_t next = std::min(end, (now() / kSlice + 1) * kSlice);
        ns_t before = now();
        StopReason r = board_.run_until(next);
        deliver_output();
        if (opt_.strict && strict_msg_.empty()) strict_msg_ = log_watched();
        if (!strict_msg_.empty()) return Advance::Stopped;
        tell_resets(false);
        line_queued_ = feeder_.queued();
        if (r == StopReason::Debug) {
            if (debugger_) debugger_->board_stopped(r);
            continue;
        }
        // The board reports the halt at once through halted() and keeps the models
        // running a little so the UART's last bytes leave; then its time stops.
        bool h = board_.halted() || r != StopReason::TimeReached;
        if (h && !halted_) halt_msg_ = board_.halt_message();
        halted_ = h;
        // An attached debugger is shown the halt, and may look at it, reset the board or
        // detach (the run then ends as without it).
        if (r != StopReason::TimeReached && debugger_ && debugger_->board_stopped(r)) continue;
        // A halted board whose time no longer moves: nothing more will happen.
        if (now() == before) return halted_ ? Advance::Halted : Advance::Stopped;
        pace();
    }
    if (stop_.load()) return Advance::Stopped;
    if (t > end) return Advance::Stopped;  // --until came first
    return halted_ ? Advance::Halted : Advance::Ok;
}

void Session::drain_halt() {
    while (board_.halted()) {
        ns_t before = now();
        advance_to(before + kSlice);
        if (now() == before) break;
    }
}

void Session::finish() {
    pump_host();
    tell_resets(true);
    // The overruns since the last time they were told (that is at most every two seconds).
    if (uint64_t dropped = board_.uart0().rx_dropped(); dropped != overruns_seen_ && overruns_seen_ != 0)
        std::fprintf(stderr, "boardsim: UART0 receive overrun: %llu byte(s) lost in all\n",
                     static_cast<unsigned long long>(dropped));
    if (serial_) serial_->finish(500);
    if (log_) log_->flush();
}

Screen* Session::screen() { return board_.screen; }
TouchInput* Session::touch() { return board_.touch; }
KeypadInput* Session::keypad() { return board_.keypad; }
Indicators* Session::indicators() { return &board_.indicators(); }

bool Session::write_png(const std::string& path, const Frame& f, std::string* err) {
    return write_frame_png(f, path, err);
}

bool Session::read_png(const std::string& path, Frame* f, std::string* err) { return read_frame_png(path, f, err); }

}  // namespace sim
