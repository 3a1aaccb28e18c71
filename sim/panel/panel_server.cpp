#include "panel/panel_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "board/glass.h"
#include "panel/assets.h"
#include "panel/checks.h"
#include "run/latin1.h"

namespace sim::panel {

namespace {

using json = nlohmann::json;

// Beyond this the oldest console output is dropped (the page is told where its copy starts).
constexpr size_t CONSOLE_KEEP = 4u << 20;
// At most this much console output in one answer; the page asks again for the rest.
constexpr size_t CONSOLE_CHUNK = 64u << 10;
// A typed line longer than this is refused rather than queued.
constexpr size_t SERIAL_MAX = 4096;
// The largest request body taken.
constexpr size_t PAYLOAD_MAX = 64u << 10;

using Clock = std::chrono::steady_clock;

// When the connection a worker is about to serve was accepted (set by StampedPool).
thread_local Clock::time_point accepted_at;

// The library's worker pool, noting on the worker when each connection was accepted, so a
// connection that waited in the queue has no more time for its head than one served at once.
class StampedPool : public httplib::ThreadPool {
public:
    using ThreadPool::ThreadPool;
    void enqueue(std::function<void()> fn) override {
        ThreadPool::enqueue([fn = std::move(fn), at = Clock::now()] {
            accepted_at = at;
            fn();
        });
    }
};


void reply_error(httplib::Response& res, int status, const std::string& msg) {
    res.status = status;
    res.set_content(json{{"error", msg}}.dump(), "application/json");
}

// A JSON object from a POST body, or an error answer.
std::optional<json> json_body(const httplib::Request& req, httplib::Response& res) {
    // Requiring JSON also keeps out plain cross-site form posts, which cannot set this type.
    std::string type = req.get_header_value("Content-Type");
    if (type.rfind("application/json", 0) != 0) {
        reply_error(res, 415, "the body must be JSON (Content-Type: application/json)");
        return std::nullopt;
    }
    json j = json::parse(req.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        reply_error(res, 400, "the body is not a JSON object");
        return std::nullopt;
    }
    return j;
}

bool get_int(const json& j, const char* name, int lo, int hi, int* out) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_number_integer()) return false;
    auto v = it->get<int64_t>();
    if (v < lo || v > hi) return false;
    *out = int(v);
    return true;
}

bool get_bool(const json& j, const char* name, bool* out) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_boolean()) return false;
    *out = it->get<bool>();
    return true;
}

// A key as a number 0..15 or as its label "0".."9", "A".."F" (either case).
bool get_key(const json& j, int* out) {
    auto it = j.find("k");
    if (it == j.end()) return false;
    if (it->is_number_integer()) return get_int(j, "k", 0, 15, out);
    if (!it->is_string()) return false;
    const std::string s = it->get<std::string>();
    if (s.size() != 1) return false;
    char c = s[0];
    if (c >= '0' && c <= '9') *out = c - '0';
    else if (c >= 'A' && c <= 'F') *out = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') *out = c - 'a' + 10;
    else return false;
    return true;
}

uint64_t since_param(const httplib::Request& req, const char* name = "since") {
    if (!req.has_param(name)) return 0;
    const std::string s = req.get_param_value(name);
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        if (v > (UINT64_MAX - 9) / 10) return UINT64_MAX;
        v = v * 10 + uint64_t(c - '0');
    }
    return v;
}

// Only SO_REUSEADDR: the library's default also sets SO_REUSEPORT, which would let a second
// boardsim bind the same port silently instead of being told it is in use.
void socket_options(int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Why 127.0.0.1:port cannot be bound, in the system's words (the HTTP library keeps errno
// to itself).
std::string bind_error(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return std::strerror(errno);
    socket_options(s);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string why = "cannot listen";
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        why = errno == EADDRINUSE ? "the port is in use (is another boardsim running?)" : std::strerror(errno);
    else if (listen(s, 1) != 0)
        why = errno == EADDRINUSE ? "the port is in use (is another boardsim running?)" : std::strerror(errno);
    close(s);
    return why;
}

}  // namespace

namespace {

// A connection as the library reads and writes it, with a deadline on reads: the head of a
// request must be in by then (the handlers move it on for the body once the head is in).
class DeadlineStream : public httplib::Stream {
public:
    DeadlineStream(int sock, std::chrono::milliseconds timeout) : sock_(sock), timeout_(timeout) {}
    void set_deadline(Clock::time_point t) { deadline_ = t; }

    bool is_readable() const override { return wait(POLLIN, remaining()); }
    bool is_writable() const override { return wait(POLLOUT, timeout_); }
    ssize_t read(char* ptr, size_t size) override {
        if (!wait(POLLIN, remaining())) return -1;
        ssize_t r;
        do r = recv(sock_, ptr, size, 0);
        while (r < 0 && errno == EINTR);
        return r;
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t r;
        do r = send(sock_, ptr, size, MSG_NOSIGNAL);
        while (r < 0 && errno == EINTR);
        return r;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(getsockname, ip, port); }
    socket_t socket() const override { return sock_; }

    // Waits up to `t` for the next request on a kept-alive connection; false when none came
    // or the server is stopping.
    bool next_request(std::chrono::milliseconds t, const httplib::Server& server) const {
        for (auto end = Clock::now() + t; server.is_running() && Clock::now() < end;)
            if (wait(POLLIN, std::chrono::milliseconds(100))) return true;
        return false;
    }

private:
    std::chrono::milliseconds remaining() const {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        return std::clamp(left, std::chrono::milliseconds(0), timeout_);
    }
    bool wait(short events, std::chrono::milliseconds t) const {
        pollfd p{sock_, events, 0};
        int r;
        do r = poll(&p, 1, int(t.count()));
        while (r < 0 && errno == EINTR);
        return r > 0;
    }
    template <typename F>
    void address(F get, std::string& ip, int& port) const {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ip.clear();
        port = -1;
        if (get(sock_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return;
        char buf[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf)) ip = buf;
        port = ntohs(a.sin_port);
    }
    int sock_;
    std::chrono::milliseconds timeout_;
    Clock::time_point deadline_ = Clock::time_point::max();
};

// The connection the calling worker serves, for the handlers (which run on that worker).
struct Serving {
    DeadlineStream* stream = nullptr;
    bool close = false;  // answered without reading the body: the connection cannot go on
};
thread_local Serving serving;

// Request bytes given whole, the answer kept: a connection without a socket.
class BytesStream : public httplib::Stream {
public:
    explicit BytesStream(std::string_view in) : in_(in) {}
    bool is_readable() const override { return pos_ < in_.size(); }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        size_t n = std::min(size, in_.size() - pos_);
        std::memcpy(ptr, in_.data() + pos_, n);
        pos_ += n;
        return ssize_t(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        out.append(ptr, size);
        return ssize_t(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 50000;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = DEFAULT_PORT;
    }
    socket_t socket() const override { return INVALID_SOCKET; }
    bool done() const { return pos_ >= in_.size(); }
    std::string out;

private:
    std::string_view in_;
    size_t pos_ = 0;
};

// The library's server, serving each connection itself so that reads have deadlines.
class DeadlineServer : public httplib::Server {
public:
    // The requests in `in`, one after the other as on a kept-alive connection.
    std::string answer(std::string_view in) {
        BytesStream strm(in);
        serving = {nullptr, false};
        for (size_t left = keep_alive_max_count_; left > 0 && !strm.done() && !serving.close; --left) {
            bool closed = false;
            if (!process_request(strm, left == 1, closed, nullptr) || closed) break;
        }
        serving = {};
        return std::move(strm.out);
    }

private:
    bool process_and_close_socket(socket_t sock) override {
        DeadlineStream strm(sock, std::chrono::milliseconds(PanelServer::READ_TIMEOUT_MS));
        serving = {&strm, false};
        bool ok = false;
        auto head_due = accepted_at + PanelServer::HEAD_DEADLINE;
        for (size_t left = keep_alive_max_count_; left > 0 && !serving.close; --left) {
            if (left != keep_alive_max_count_) {
                if (!strm.next_request(std::chrono::seconds(keep_alive_timeout_sec_), *this)) break;
                head_due = Clock::now() + PanelServer::HEAD_DEADLINE;
            }
            strm.set_deadline(head_due);
            bool closed = false;
            ok = process_request(strm, left == 1, closed, nullptr);
            if (!ok || closed) break;
        }
        serving = {};
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }
};

}  // namespace

PanelServer::PanelServer(PanelInputs& inputs) : inputs_(inputs), http_(std::make_unique<DeadlineServer>()) {
    routes();
}

PanelServer::~PanelServer() { stop(); }

std::string PanelServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

bool PanelServer::start(int port, std::string* err) {
    if (port < 0 || port > 65535) {
        if (err) *err = "panel port " + std::to_string(port) + " is not a port number (0..65535)";
        return false;
    }
    http_->set_socket_options(socket_options);
    if (port == 0) {
        port_ = http_->bind_to_any_port("127.0.0.1");
        if (port_ < 0) {
            if (err) *err = "cannot listen on 127.0.0.1: " + bind_error(0);
            port_ = 0;
            return false;
        }
    } else if (!http_->bind_to_port("127.0.0.1", port)) {
        if (err) *err = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + bind_error(port);
        return false;
    } else {
        port_ = port;
    }
    thread_ = std::thread([this] { http_->listen_after_bind(); });
    // stop() only takes effect once the server loop runs: wait for it, so a stop right after
    // start cannot be lost and leave the thread serving for ever.
    for (int i = 0; i < 2000 && !http_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void PanelServer::stop() {
    if (thread_.joinable()) {
        http_->stop();
        thread_.join();
    }
}

std::string PanelServer::answer(std::string_view requests) {
    return static_cast<DeadlineServer&>(*http_).answer(requests);
}

void PanelServer::publish(const BoardView& view) {
    auto wall = std::chrono::steady_clock::now();
    std::lock_guard lock(view_mu_);
    if (view.frame != view_.frame || view.lcd_on != view_.lcd_on) ++frame_seq_;
    view_ = view;
    samples_.push_back({wall, view.time});
    while (samples_.size() > 2 && wall - samples_[1].wall > std::chrono::milliseconds(1500)) samples_.pop_front();
}

double PanelServer::speed() const {
    std::lock_guard lock(view_mu_);
    if (samples_.size() < 2) return 0;
    const Sample& a = samples_.front();
    const Sample& b = samples_.back();
    double wall = std::chrono::duration<double>(b.wall - a.wall).count();
    if (wall < 0.05) return 0;
    return double(b.virt - a.virt) / double(NS_PER_S) / wall;
}

void PanelServer::console_output(uint8_t byte) { console_output(std::string_view(reinterpret_cast<const char*>(&byte), 1)); }

void PanelServer::console_output(std::string_view bytes) {
    std::lock_guard lock(console_mu_);
    console_.bytes.append(bytes);
    if (console_.bytes.size() > CONSOLE_KEEP) {
        size_t drop = console_.bytes.size() - CONSOLE_KEEP / 2;
        console_.bytes.erase(0, drop);
        console_.start += drop;
    }
}

std::string PanelServer::console_json(uint64_t since) const {
    std::lock_guard lock(console_mu_);
    uint64_t next = console_.start + console_.bytes.size();
    uint64_t from = std::clamp(since, console_.start, next);
    size_t n = std::min<uint64_t>(next - from, CONSOLE_CHUNK);
    std::string_view chunk(console_.bytes.data() + (from - console_.start), n);
    // "from" tells the page where this text starts: above its "since" if output was dropped.
    return json{{"from", from}, {"next", from + n}, {"more", from + n < next}, {"text", latin1_to_utf8(chunk)}}.dump();
}

namespace {
// How many typed lines and digit changes the panel keeps for pages that come late.
constexpr size_t KEEP_TYPED = 2000;
constexpr size_t KEEP_DIGITS = 2000;
}  // namespace

void PanelServer::console_typed(std::string_view bytes, const std::string& by) {
    std::lock_guard lock(console_mu_);
    typed_.push_back({console_.start + console_.bytes.size(), std::string(bytes), by});
    if (typed_.size() > KEEP_TYPED) {
        typed_.pop_front();
        ++typed_first_;
    }
}

void PanelServer::digit_changed(ns_t time, char shows) {
    std::lock_guard lock(console_mu_);
    digits_.push_back({console_.start + console_.bytes.size(), time, shows});
    if (digits_.size() > KEEP_DIGITS) {
        digits_.pop_front();
        ++digits_first_;
    }
}

std::string PanelServer::state_json(uint64_t since, uint64_t typed_since, uint64_t digits_since) const {
    json j;
    {
        std::lock_guard lock(view_mu_);
        j["time_ns"] = view_.time;
        j["instructions"] = view_.instructions;
        j["lcd_on"] = view_.lcd_on;
        j["leds"] = {{"left", view_.led_left}, {"right", view_.led_right}};
        j["segs"] = {{"latch", view_.segs_latch}, {"char", std::string(1, view_.segs_char)}};
        j["frame_seq"] = frame_seq_;
        j["running"] = view_.running;
        j["halt"] = view_.halt;
        j["controls"] = view_.controls;
        j["paused"] = view_.paused;
        j["speed_setting"] = view_.speed_setting;
        j["advance_left_ns"] = view_.advance_left ? json(*view_.advance_left) : json(nullptr);
        j["recording"] = view_.recording;
        j["clock"] = view_.clock;
    }
    j["speed"] = speed();
    j["console"] = json::parse(console_json(since));
    // Typed lines up to where this answer's console text ends (a later one waits for the
    // text it follows), and the digit's changes.
    uint64_t upto = j["console"]["next"].get<uint64_t>();
    std::lock_guard lock(console_mu_);
    json typed = json::array(), digits = json::array();
    uint64_t n = std::max(typed_since, typed_first_);
    for (; n < typed_first_ + typed_.size(); ++n) {
        const TypedLine& t = typed_[n - typed_first_];
        if (t.at > upto) break;
        typed.push_back({{"at", t.at}, {"text", latin1_to_utf8(t.text)}, {"by", t.by}});
    }
    j["typed"] = {{"next", n}, {"lines", typed}};
    uint64_t d = std::max(digits_since, digits_first_);
    for (; d < digits_first_ + digits_.size(); ++d) {
        const DigitChange& c = digits_[d - digits_first_];
        digits.push_back({{"at", c.at}, {"time_ns", c.time}, {"shows", std::string(1, c.shows)}});
    }
    j["digits"] = {{"next", d}, {"changes", digits}};
    return j.dump();
}

void PanelServer::routes() {
    httplib::Server& s = *http_;
    s.set_payload_max_length(PAYLOAD_MAX);
    // A browser keeps several connections open per page, each holding a worker while idle,
    // and a client that trickles its head holds one until the head deadline: enough workers
    // for a few pages beside a few dozen such clients, and idle connections let go soon.
    s.new_task_queue = [] { return new StampedPool(WORKERS); };
    s.set_keep_alive_timeout(KEEP_ALIVE_S);
    s.set_default_headers({{"Cache-Control", "no-store"},
                           {"X-Content-Type-Options", "nosniff"},
                           {"X-Frame-Options", "DENY"},
                           {"Content-Security-Policy", "default-src 'self'; img-src 'self' blob: data:; frame-ancestors 'none'"}});

    s.set_read_timeout(std::chrono::milliseconds(READ_TIMEOUT_MS));
    s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        // The head is in; the body has the read time-out.
        if (serving.stream) serving.stream->set_deadline(Clock::time_point::max());
        auto refuse = [&](int status, const std::string& why) {
            reply_error(res, status, why);
            return httplib::Server::HandlerResponse::Handled;
        };
        // Two Host headers may name two machines; which one a proxy or the checks below go by
        // is anybody's guess.
        if (req.get_header_value_count("Host") > 1) return refuse(400, "refused: more than one Host header");
        const std::string host = req.get_header_value("Host");
        if (!is_loopback_host(host))
            return refuse(403, "refused: the Host header must name this machine (localhost or 127.0.0.1)");
        if (req.method != "GET" && req.method != "HEAD") {
            std::optional<std::string> origin;
            if (req.has_header("Origin")) origin = req.get_header_value("Origin");
            if (!is_allowed_origin(origin, host)) return refuse(403, "refused: request from another site");
        }
        // Answered before the body is read: the library would first wait for all of it.
        if (req.has_header("Content-Length")) {
            const std::string len = req.get_header_value("Content-Length");
            if (len.empty() || len.size() > 12 || len.find_first_not_of("0123456789") != std::string::npos ||
                std::stoull(len) > PAYLOAD_MAX) {
                res.set_header("Connection", "close");
                serving.close = true;
                return refuse(413, "refused: a body of at most " + std::to_string(PAYLOAD_MAX) + " bytes is taken");
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    auto serve_asset = [](const std::string& path, httplib::Response& res) {
        const Asset* a = find_asset(path);
        if (!a) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
            return;
        }
        res.set_content(std::string(a->body), std::string(a->mime).c_str());
    };
    s.Get("/", [serve_asset](const httplib::Request&, httplib::Response& res) { serve_asset("/index.html", res); });
    s.Get(R"(/[A-Za-z0-9_.-]+)", [serve_asset](const httplib::Request& req, httplib::Response& res) {
        serve_asset(req.path, res);
    });

    s.Get("/api/state", [this](const httplib::Request& req, httplib::Response& res) {
        res.set_content(state_json(since_param(req), since_param(req, "typed"), since_param(req, "digits")),
                        "application/json");
    });
    s.Get("/api/console", [this](const httplib::Request& req, httplib::Response& res) {
        res.set_content(console_json(since_param(req)), "application/json");
    });
    s.Get("/api/frame", [this](const httplib::Request&, httplib::Response& res) {
        std::string body;
        uint64_t seq;
        {
            std::lock_guard lock(view_mu_);
            body.assign(reinterpret_cast<const char*>(view_.frame.data()), view_.frame.size());
            seq = frame_seq_;
        }
        res.set_header("X-Frame-Seq", std::to_string(seq));
        res.set_content(std::move(body), "application/octet-stream");
    });
    s.Get("/api/screenshot.png", [this](const httplib::Request&, httplib::Response& res) {
        Frame f;
        {
            std::lock_guard lock(view_mu_);
            f = view_.frame;
        }
        res.set_header("Content-Disposition", "attachment; filename=\"meter-lcd.png\"");
        res.set_content(frame_png(f), "image/png");
    });

    auto ended = [this](httplib::Response& res) {
        std::lock_guard lock(view_mu_);
        if (view_.running) return false;
        reply_error(res, 409, "the run has ended");
        return true;
    };
    s.Post("/api/touch", [this, ended](const httplib::Request& req, httplib::Response& res) {
        auto j = json_body(req, res);
        if (!j) return;
        int x, y;
        bool down;
        if (!get_bool(*j, "down", &down)) return reply_error(res, 400, "\"down\" must be true or false");
        if (down && (!get_int(*j, "x", 0, LCD_W - 1, &x) || !get_int(*j, "y", 0, LCD_H - 1, &y)))
            return reply_error(res, 400, "a press needs \"x\" 0..319 and \"y\" 0..239");
        if (!down) x = y = 0;
        if (ended(res)) return;
        inputs_.touch(x, y, down);
        res.status = 204;
    });
    s.Post("/api/key", [this, ended](const httplib::Request& req, httplib::Response& res) {
        auto j = json_body(req, res);
        if (!j) return;
        int k;
        bool down;
        if (!get_key(*j, &k)) return reply_error(res, 400, "\"k\" must be a key 0..15 or \"0\"..\"F\"");
        if (!get_bool(*j, "down", &down)) return reply_error(res, 400, "\"down\" must be true or false");
        if (ended(res)) return;
        inputs_.key(k, down);
        res.status = 204;
    });
    s.Post("/api/serial", [this, ended](const httplib::Request& req, httplib::Response& res) {
        auto j = json_body(req, res);
        if (!j) return;
        auto it = j->find("text");
        if (it == j->end() || !it->is_string()) return reply_error(res, 400, "\"text\" must be a string");
        auto bytes = utf8_to_latin1(it->get_ref<const std::string&>());
        if (!bytes) return reply_error(res, 400, "the serial line carries Latin-1 only: the text has other characters");
        if (bytes->size() > SERIAL_MAX)
            return reply_error(res, 413, "at most " + std::to_string(SERIAL_MAX) + " bytes at a time");
        if (ended(res)) return;
        if (!inputs_.serial(std::move(*bytes)))
            return reply_error(res, 429, "the serial line is still sending what was typed before; try again shortly");
        res.status = 204;
    });

    control_routes();

    s.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return;
        if (req.path.rfind("/api/", 0) == 0)
            res.set_content(json{{"error", "no such request"}}.dump(), "application/json");
        else
            res.set_content("not found\n", "text/plain");
    });
}

// The time control, the reset button and the recording: what a panel on a running board
// adds to its inputs.
void PanelServer::control_routes() {
    httplib::Server& s = *http_;
    auto ended = [this](httplib::Response& res) {
        std::lock_guard lock(view_mu_);
        if (view_.running) return false;
        reply_error(res, 409, "the run has ended");
        return true;
    };
    auto unavailable = [](httplib::Response& res) {
        reply_error(res, 501, "this board has no run loop behind it to do that");
    };
    s.Post("/api/time", [this, ended, unavailable](const httplib::Request& req, httplib::Response& res) {
        auto j = json_body(req, res);
        if (!j) return;
        using What = PanelInputs::TimeCommand::What;
        PanelInputs::TimeCommand c{What::Pause};
        if (auto it = j->find("paused"); it != j->end()) {
            if (!it->is_boolean()) return reply_error(res, 400, "\"paused\" must be true or false");
            c.what = it->get<bool>() ? What::Pause : What::Resume;
        } else if (auto sp = j->find("speed"); sp != j->end()) {
            if (!sp->is_number() || sp->get<double>() < 0 || sp->get<double>() > 1e6)
                return reply_error(res, 400, "\"speed\" must be a factor 0..1000000 (0: as fast as possible)");
            c.what = What::Speed;
            c.speed = sp->get<double>();
        } else if (auto ad = j->find("advance"); ad != j->end()) {
            if (ad->is_string() && ad->get<std::string>() == "midnight") {
                c.what = What::Midnight;
            } else if (ad->is_string() && ad->get<std::string>() == "cancel") {
                c.what = What::Cancel;
            } else if (ad->is_number() && ad->get<double>() > 0 && ad->get<double>() <= 7 * 24 * 3600) {
                c.what = What::Advance;
                c.by = static_cast<ns_t>(ad->get<double>() * NS_PER_S);
            } else {
                return reply_error(res, 400, "\"advance\" must be seconds (up to a week), \"midnight\" or \"cancel\"");
            }
        } else {
            return reply_error(res, 400, "give \"paused\", \"speed\" or \"advance\"");
        }
        if (ended(res)) return;
        if (!inputs_.time_control(c)) return unavailable(res);
        res.status = 204;
    });
    s.Post("/api/reset", [this, ended, unavailable](const httplib::Request& req, httplib::Response& res) {
        if (!json_body(req, res)) return;
        if (ended(res)) return;
        if (!inputs_.reset()) return unavailable(res);
        res.status = 204;
    });
    s.Post("/api/record", [this, ended](const httplib::Request& req, httplib::Response& res) {
        auto j = json_body(req, res);
        if (!j) return;
        bool on;
        if (!get_bool(*j, "on", &on)) return reply_error(res, 400, "\"on\" must be true or false");
        if (on && ended(res)) return;
        std::optional<std::string> script = inputs_.record(on);
        if (!script) return reply_error(res, 503, "the recording could not be had from the run loop (has the run ended?)");
        if (on) {
            res.status = 204;
            return;
        }
        res.set_content(json{{"script", latin1_to_utf8(*script)}}.dump(), "application/json");
    });
}

}  // namespace sim::panel
