// Backends of the host end of UART0, the line feeder and the serial log.
#include "run/serial.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "run/latin1.h"

namespace sim {

namespace {

std::string errno_text() { return std::strerror(errno); }

// Reads up to `max` bytes of what is there without blocking. Returns bytes read, 0 at end
// of input, -1 when nothing is there now (or on an error that ends nothing) or max is 0.
ssize_t read_ready(int fd, std::string& in, size_t max) {
    if (max == 0) return -1;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return -1;
    if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) return -1;
    char buf[4096];
    ssize_t r = read(fd, buf, std::min(sizeof buf, max));
    if (r > 0) in.append(buf, static_cast<size_t>(r));
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) return -1;
    if (r < 0) return 0;
    return r;
}

int64_t wall_ms_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Blocking-until-done write (for stdout). False if the descriptor is gone.
bool write_all(int fd, std::string_view b) {
    while (!b.empty()) {
        ssize_t r = ::write(fd, b.data(), b.size());
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
            return false;
        }
        b.remove_prefix(static_cast<size_t>(r));
    }
    return true;
}

// The terminal's character set, as the locale variables name it.
bool terminal_is_utf8() {
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != '\0') {
            std::string s(v);
            for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
        }
    }
    return false;
}

}  // namespace

int listen_loopback(int port, int* bound, std::string* err) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err = "cannot create a socket: " + errno_text();
        return -1;
    }
    // Only SO_REUSEADDR (not SO_REUSEPORT): a second listener on the port must be refused.
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Room for a few connections waiting: a client that reconnects at once is queued
    // rather than refused and retried a second later.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
        if (errno == EADDRINUSE)
            *err = "TCP port " + std::to_string(port) + " on 127.0.0.1 is in use";
        else
            *err = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + errno_text();
        close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *bound = ntohs(a.sin_port);
    return fd;
}

namespace {

// The pty and the TCP port carry the board's bytes unchanged (only stdio converts).
constexpr const char* kLatin1Hint = "(the board's text is Latin-1 and passes unchanged: set the terminal to ISO-8859-1)";

// --serial stdio. On a terminal the line discipline does the user's side: it echoes what
// is typed, lets the line be edited, hands over a whole line when Enter is pressed (as a
// line feed), and turns the board's line feeds into new lines on the screen. When stdin
// is not a terminal its bytes pass as they are.
class StdioSerial : public HostSerial {
public:
    StdioSerial() {
        if (isatty(0) && tcgetattr(0, &saved_in_) == 0) {
            in_tty_ = true;
            termios t = saved_in_;
            t.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG;
            t.c_iflag |= ICRNL;
            t.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR);
            tcsetattr(0, TCSANOW, &t);
        }
        utf8_ = terminal_is_utf8();
        if (isatty(1) && tcgetattr(1, &saved_out_) == 0) {
            out_tty_ = true;
            termios t = saved_out_;
            t.c_oflag |= OPOST | ONLCR;
            tcsetattr(1, TCSANOW, &t);
        }
    }
    ~StdioSerial() override {
        if (out_tty_) tcsetattr(1, TCSANOW, &saved_out_);
        if (in_tty_) tcsetattr(0, TCSANOW, &saved_in_);
    }
    void add_pollfds(std::vector<pollfd>& fds, bool want_input) const override {
        if (!in_eof_ && want_input) fds.push_back({0, POLLIN, 0});
    }
    void service(std::string& in, size_t room) override {
        if (in_eof_) return;
        if (in_tty_ && utf8_) {
            read_ready(0, typed_, room);
            take_typed(in);
            return;
        }
        ssize_t r = read_ready(0, in, room);
        // Ctrl-D on a terminal only ends the line being typed; a pipe or file has ended.
        if (r == 0 && !in_tty_) in_eof_ = true;
    }
    void echo(std::string_view b) override {
        if (out_tty_) write(b);
    }
    void write(std::string_view b) override {
        if (out_gone_) return;
        // The board speaks Latin-1 (its n with a tilde is the byte 0xF1); a UTF-8 terminal
        // is shown the same letters. Pipes and files get the board's bytes unchanged.
        bool ok = (out_tty_ && utf8_) ? write_all(1, latin1_to_utf8(b)) : write_all(1, b);
        if (!ok) out_gone_ = true;
    }

private:
    // The terminal hands over a whole line at a time; a line that has a character UART0
    // cannot carry is refused whole (the user is told and types it again), rather than
    // reaching the board as other letters. A two-byte letter cut by the end of a read
    // waits for its second byte.
    void take_typed(std::string& in) {
        std::string keep;
        if (!typed_.empty()) {
            auto last = static_cast<unsigned char>(typed_.back());
            if (last == 0xC2 || last == 0xC3) {
                keep = typed_.substr(typed_.size() - 1);
                typed_.pop_back();
            }
        }
        if (std::optional<std::string> bytes = utf8_to_latin1(typed_))
            in += *bytes;
        else
            std::fprintf(stderr, "boardsim: the line typed has a character UART0 cannot carry (it carries Latin-1 "
                                 "letters only); it was not sent\n");
        typed_ = std::move(keep);
    }

    std::string typed_;  // typed on a UTF-8 terminal, not converted yet
    termios saved_in_{}, saved_out_{};
    bool in_tty_ = false, out_tty_ = false, in_eof_ = false, out_gone_ = false, utf8_ = false;
};

// --serial pty. The slave end is put in raw mode (bytes pass unchanged, nothing echoed)
// and kept open by us, so the line stays up while terminal programs come and go and what
// the board sends before one connects waits for it.
class PtySerial : public HostSerial {
public:
    bool open(std::string* err) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            *err = "cannot create a pseudo-terminal: " + errno_text();
            return false;
        }
        char name[128];
        if (ptsname_r(master_, name, sizeof name) != 0) {
            *err = "cannot name the pseudo-terminal: " + errno_text();
            return false;
        }
        path_ = name;
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) {
            *err = "cannot open " + path_ + ": " + errno_text();
            return false;
        }
        termios t;
        if (tcgetattr(slave_, &t) == 0) {
            cfmakeraw(&t);
            cfsetispeed(&t, B115200);
            cfsetospeed(&t, B115200);
            tcsetattr(slave_, TCSANOW, &t);
        }
        return true;
    }
    ~PtySerial() override {
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    std::string banner() const override {
        // The board sends bare line feeds and wants a line feed at the end of each line;
        // the firmware echoes nothing, so the terminal program echoes locally.
        return "UART0 is on " + path_ + "\nconnect with: picocom -b 115200 --imap lfcrlf --omap crlf --echo " + path_ +
               "\n" + kLatin1Hint;
    }
    void add_pollfds(std::vector<pollfd>& fds, bool want_input) const override {
        short ev = static_cast<short>((want_input ? POLLIN : 0) | (out_.size() ? POLLOUT : 0));
        if (ev) fds.push_back({master_, ev, 0});
    }
    void service(std::string& in, size_t room) override {
        for (size_t start = in.size(); read_ready(master_, in, room - std::min(room, in.size() - start)) > 0;) {
        }
        out_.flush_to(master_);
    }
    void write(std::string_view b) override {
        out_.append(b);
        out_.flush_to(master_);
    }
    void finish(int wall_ms) override {
        int64_t end = wall_ms_now() + wall_ms;
        while (out_.size() && wall_ms_now() < end) {
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 20);
            out_.flush_to(master_);
        }
    }
    uint64_t discarded() const override { return out_.discarded(); }

private:
    int master_ = -1, slave_ = -1;
    std::string path_;
    OutBuffer out_;
};

// --serial tcp:PORT. One client at a time on 127.0.0.1, raw bytes both ways (no telnet
// negotiation). What the board sends while no client is connected is kept for the next
// one. A client that has stopped sending (end of its input) may still be reading, so it
// keeps the port until writing to it fails or another client is waiting. A client that
// connects while another has the port is told that it waits, and gets the port in turn.
class TcpSerial : public HostSerial {
public:
    bool open(int port, std::string* err) {
        listen_ = listen_loopback(port, &port_, err);
        return listen_ >= 0;
    }
    ~TcpSerial() override {
        if (client_ >= 0) close(client_);
        for (int w : waiting_) close(w);
        if (listen_ >= 0) close(listen_);
    }
    std::string banner() const override {
        // socat on a terminal in its usual mode: a line goes on Enter, the terminal shows
        // the board's line feeds as new lines, Ctrl-C leaves. Or each key as typed, the
        // terminal still echoing it (the board echoes nothing), still sending Enter as a
        // line feed and showing the board's bare line feeds as new lines: only the line
        // editing and the signal keys are off, so Ctrl-C reaches the board and Ctrl-]
        // leaves. (A fully raw terminal, -,rawer, would show neither the keys typed nor
        // new lines.)
        const std::string where = "TCP:127.0.0.1:" + std::to_string(port_);
        return "UART0 is on TCP 127.0.0.1:" + std::to_string(port_) + "\nconnect with: socat - " + where +
               "\n(a line is sent on Enter; Ctrl-C leaves; one client at a time)"
               "\nor, each key sent as it is typed: socat -,icanon=0,isig=0,escape=0x1d " +
               where + " (Ctrl-] leaves)\n" + kLatin1Hint;
    }
    void add_pollfds(std::vector<pollfd>& fds, bool want_input) const override {
        fds.push_back({listen_, POLLIN, 0});
        short ev = static_cast<short>((client_done_ || !want_input ? 0 : POLLIN) | (out_.size() ? POLLOUT : 0));
        if (client_ >= 0 && ev) fds.push_back({client_, ev, 0});
    }
    void service(std::string& in, size_t room) override {
        take_waiting_client();
        if (client_ < 0) return;
        if (!out_.flush_to(client_)) {
            drop_client();
            return;
        }
        for (size_t start = in.size(); !client_done_;) {
            ssize_t r = read_ready(client_, in, room - std::min(room, in.size() - start));
            if (r == 0) client_done_ = true;
            if (r <= 0) break;
        }
    }
    void write(std::string_view b) override {
        out_.append(b);
        take_waiting_client();
        if (client_ >= 0 && !out_.flush_to(client_)) drop_client();
    }
    void finish(int wall_ms) override {
        int64_t end = wall_ms_now() + wall_ms;
        while (client_ >= 0 && out_.size() && wall_ms_now() < end) {
            pollfd p{client_, POLLOUT, 0};
            poll(&p, 1, 20);
            if (!out_.flush_to(client_)) drop_client();
        }
    }
    uint64_t discarded() const override { return out_.discarded(); }

private:
    static constexpr size_t kMaxWaiting = 16;

    // Accepts what has connected: the client when there is none, otherwise a waiting one,
    // told so (beyond kMaxWaiting, told to come back later and closed).
    void accept_new() {
        for (;;) {
            int c = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (c < 0) return;
            int one = 1;
            setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if ((client_ < 0 || client_done_) && waiting_.empty()) {
                if (client_ >= 0) drop_client();  // it had ended its side: the new one takes over
                client_ = c;
                client_done_ = false;
                continue;
            }
            if (waiting_.size() >= kMaxWaiting) {
                tell(c, "boardsim: UART0 has a client and " + std::to_string(kMaxWaiting) +
                            " more waiting; try again later\n");
                close(c);
                continue;
            }
            tell(c, "boardsim: UART0 has a client already; this connection waits until it leaves\n");
            waiting_.push_back(c);
        }
    }
    // A notice on a connection just accepted (its socket buffer is empty: it fits).
    static void tell(int fd, const std::string& text) {
        ssize_t r = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        (void)r;
    }
    // Gives the port to the first waiting client when there is no client, or when the
    // current one has stopped sending.
    void take_waiting_client() {
        accept_new();
        if (client_ >= 0 && !client_done_) return;
        if (waiting_.empty()) return;
        if (client_ >= 0) drop_client();
        client_ = waiting_.front();
        waiting_.erase(waiting_.begin());
        client_done_ = false;
    }
    void drop_client() {
        close(client_);
        client_ = -1;
        client_done_ = false;
    }
    int listen_ = -1, client_ = -1, port_ = 0;
    bool client_done_ = false;  // the client has ended its side
    std::vector<int> waiting_;  // connected while the port was taken, in order
    OutBuffer out_;
};

class NoSerial : public HostSerial {
public:
    void add_pollfds(std::vector<pollfd>&, bool) const override {}
    void service(std::string&, size_t) override {}
    void write(std::string_view) override {}
};

}  // namespace

bool parse_serial_spec(std::string_view s, SerialSpec* out, std::string* err) {
    if (s == "stdio") {
        out->kind = SerialSpec::Kind::Stdio;
    } else if (s == "pty") {
        out->kind = SerialSpec::Kind::Pty;
    } else if (s == "none") {
        out->kind = SerialSpec::Kind::None;
    } else if (s.substr(0, 4) == "tcp:") {
        std::string_view p = s.substr(4);
        int v = 0;
        bool ok = !p.empty() && p.size() <= 5;
        for (char c : p) {
            if (c < '0' || c > '9') ok = false;
            else v = v * 10 + (c - '0');
        }
        if (!ok || v > 65535) {
            *err = "--serial tcp:PORT needs a port number 0..65535, not '" + std::string(p) + "'";
            return false;
        }
        out->kind = SerialSpec::Kind::Tcp;
        out->port = v;
    } else {
        *err = "--serial must be stdio, pty, tcp:PORT or none, not '" + std::string(s) + "'";
        return false;
    }
    return true;
}

std::unique_ptr<HostSerial> open_host_serial(const SerialSpec& spec, std::string* err) {
    switch (spec.kind) {
    case SerialSpec::Kind::Stdio: return std::make_unique<StdioSerial>();
    case SerialSpec::Kind::None: return std::make_unique<NoSerial>();
    case SerialSpec::Kind::Pty: {
        auto p = std::make_unique<PtySerial>();
        if (!p->open(err)) return nullptr;
        return p;
    }
    case SerialSpec::Kind::Tcp: {
        auto t = std::make_unique<TcpSerial>();
        if (!t->open(spec.port, err)) return nullptr;
        return t;
    }
    }
    *err = "unknown serial backend";
    return nullptr;
}

// ---------------------------------------------------------------------------------------

void OutBuffer::append(std::string_view b) {
    buf_.append(b);
    if (buf_.size() > limit_) {
        size_t cut = buf_.size() - limit_;
        buf_.erase(0, cut);
        discarded_ += cut;
    }
}

bool OutBuffer::flush_to(int fd) {
    while (!buf_.empty()) {
        ssize_t r = ::send(fd, buf_.data(), buf_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r < 0 && errno == ENOTSOCK) r = ::write(fd, buf_.data(), buf_.size());
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            // A pty whose other end is gone reports EIO; the bytes wait for the next reader.
            return errno == EIO;
        }
        buf_.erase(0, static_cast<size_t>(r));
    }
    return true;
}

// ---------------------------------------------------------------------------------------

LineFeeder::LineFeeder(EventQueue& q, Receive receive, FrameTime frame_time)
    : q_(q), receive_(std::move(receive)), frame_time_(std::move(frame_time)) {}

LineFeeder::~LineFeeder() {
    if (pending_) q_.cancel(pending_);
}

void LineFeeder::push(std::string_view bytes) {
    for (char c : bytes) queue_.push_back(static_cast<uint8_t>(c));
    if (!pending_ && !queue_.empty()) schedule();
}

void LineFeeder::schedule() {
    // A byte takes a whole frame on the line before the receiver has it; a frame time of 0
    // is still taken as a microsecond.
    ns_t frame = std::max<ns_t>(frame_time_(), NS_PER_US);
    pending_ = q_.schedule_in(frame, [this] { arrive(); });
    if (on_frame) on_frame(queue_.front(), frame);
}

void LineFeeder::arrive() {
    pending_ = 0;
    if (queue_.empty()) return;
    uint8_t b = queue_.front();
    queue_.pop_front();
    if (receive_(b))
        ++delivered_;
    else
        ++refused_;
    if (!queue_.empty()) schedule();
}

// ---------------------------------------------------------------------------------------

SerialLog::~SerialLog() {
    if (f_) std::fclose(f_);
}

bool SerialLog::open(const std::string& path, std::string* err) {
    f_ = std::fopen(path.c_str(), "wb");
    if (!f_) {
        *err = "cannot write the serial log '" + path + "': " + errno_text();
        return false;
    }
    path_ = path;
    return true;
}

void SerialLog::write(std::string_view b) {
    if (!f_ || failed_ || b.empty()) return;
    if (std::fwrite(b.data(), 1, b.size(), f_) != b.size()) failed_ = true;
}

void SerialLog::flush() {
    if (f_ && std::fflush(f_) != 0) failed_ = true;
}

}  // namespace sim
