// The host end of UART0: where the board's serial line is wired on this PC (the user's
// terminal, a pseudo-terminal, a TCP port or nothing), and the line itself, which carries
// what the host sends into the UART's receiver one frame time per byte.
//
// All of it runs on the board's run-loop thread and never blocks it: the run loop polls
// the descriptors a backend names and calls service() when one is ready.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_queue.h"

namespace sim {

struct SerialSpec {
    enum class Kind { Stdio, Pty, Tcp, None };
    Kind kind = Kind::Stdio;
    int port = 0;  // tcp: 0 lets the system choose a free port (it is printed)
};

// "stdio", "pty", "tcp:PORT", "none". False with a message otherwise.
bool parse_serial_spec(std::string_view s, SerialSpec* out, std::string* err);

class HostSerial {
public:
    virtual ~HostSerial() = default;
    // The descriptors to wait on now (input, a connection to accept, room for output);
    // input only when the line has room for it.
    virtual void add_pollfds(std::vector<pollfd>& fds, bool want_input = true) const = 0;
    // Does whatever is ready without blocking: appends at most `room` bytes received to
    // `in`, accepts a connection, delivers output that is waiting. With no room, input is
    // left where it is (in the socket, the pipe, the terminal), so that the sender waits
    // instead of the bytes piling up here.
    virtual void service(std::string& in, size_t room = SIZE_MAX) = 0;
    // The board's bytes, to be delivered to the host end exactly as they are.
    virtual void write(std::string_view bytes) = 0;
    // Bytes typed into UART0 from elsewhere (a script, the front panel), shown as a
    // terminal's local echo would show them. Only a terminal shows them: a pipe, a file, a
    // pty or a socket gets the board's bytes alone.
    virtual void echo(std::string_view bytes) { (void)bytes; }
    // End of the run: keep delivering waiting output for up to `wall_ms` milliseconds.
    virtual void finish(int wall_ms) { (void)wall_ms; }
    // What to tell the user at start-up (on stderr); empty for nothing.
    virtual std::string banner() const { return {}; }
    // How much of the output the host end could not take in time had to be dropped.
    virtual uint64_t discarded() const { return 0; }
};

// A non-blocking TCP socket listening on 127.0.0.1:port (0: a free port, set in *bound);
// -1 with a message for the user when it cannot be had (the port is in use...).
int listen_loopback(int port, int* bound, std::string* err);

// Opens the backend; false (null) with a message, e.g. when the TCP port is in use.
std::unique_ptr<HostSerial> open_host_serial(const SerialSpec& spec, std::string* err);

// Output for a backend that cannot always take it at once (a pty nobody reads, a TCP port
// with no client yet): kept up to a limit, beyond which the oldest bytes go and the user is
// told once.
class OutBuffer {
public:
    explicit OutBuffer(size_t limit = 1 << 20) : limit_(limit) {}
    void append(std::string_view b);
    // Writes as much as fd takes without blocking; false if the descriptor failed (EPIPE,
    // EIO...), in which case the bytes stay.
    bool flush_to(int fd);
    size_t size() const { return buf_.size(); }
    uint64_t discarded() const { return discarded_; }

private:
    std::string buf_;
    size_t limit_;
    uint64_t discarded_ = 0;
};

// The receive side of the line: bytes queued host-side and sent to the UART's receiver
// one per frame time of the sender, in order, so a burst from the host (a paste, piped
// input, a script's `type`) arrives as it would on a real line. The board has no flow
// control: a byte arrives whether the receiver can take it or not, and one that finds the
// receive FIFO full (the firmware did not read in time) or the receiver off is lost, as the
// chip loses it (an overrun). What waits host-side waits at the sender, as a terminal's
// keyboard buffer does.
// The sender is the terminal: 115 200 baud, 8 data bits, no parity, 1 stop bit, 10 bits a
// byte on the line.
constexpr ns_t kTerminalFrameNs = 10 * NS_PER_S / 115200;

class LineFeeder {
public:
    using Receive = std::function<bool(uint8_t)>;  // false: the receiver dropped the byte
    using FrameTime = std::function<ns_t()>;
    LineFeeder(EventQueue& q, Receive receive, FrameTime frame_time);
    ~LineFeeder();
    LineFeeder(const LineFeeder&) = delete;
    LineFeeder& operator=(const LineFeeder&) = delete;

    void push(std::string_view bytes);
    size_t queued() const { return queue_.size(); }
    // Told each byte as its frame starts on the line, with the frame's length.
    std::function<void(uint8_t, ns_t)> on_frame;
    uint64_t delivered() const { return delivered_; }
    uint64_t refused() const { return refused_; }

private:
    void schedule();
    void arrive();

    EventQueue& q_;
    Receive receive_;
    FrameTime frame_time_;
    std::deque<uint8_t> queue_;
    EventQueue::Id pending_ = 0;
    uint64_t delivered_ = 0, refused_ = 0;
};

// --serial-log: every byte UART0 sent, exactly.
class SerialLog {
public:
    ~SerialLog();
    bool open(const std::string& path, std::string* err);
    void write(std::string_view b);
    void flush();
    bool is_open() const { return f_ != nullptr; }
    bool failed() const { return failed_; }
    const std::string& path() const { return path_; }

private:
    FILE* f_ = nullptr;
    std::string path_;
    bool failed_ = false;
};

}  // namespace sim
