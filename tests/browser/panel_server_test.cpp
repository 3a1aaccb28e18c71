// The front panel's server in-process: requests are written byte for byte on a socket, so the
// Host and Origin headers are exactly what a test says (no client library adds its own).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <png.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "board/glass.h"
#include "panel/checks.h"
#include "panel/panel_server.h"

using namespace sim;
using namespace sim::panel;

namespace {

// ---- checks ----

struct HostCase {
    const char* host;
    bool allowed;
};
// The accepted names pass with or without a port and in either letter case, up to port 65535. The
// refused ones are near misses: an accepted name used only as a prefix, a colon with no digits, a
// letter among the digits, 65536 (one past the 16-bit range), and text after the closing bracket.
// The wildcard address and a neighbouring loopback address are refused too, so the match is exact.
constexpr HostCase kHosts[] = {
    {"localhost", true},
    {"localhost:8044", true},
    {"LocalHost:1", true},
    {"127.0.0.1", true},
    {"127.0.0.1:65535", true},
    {"[::1]", true},
    {"[::1]:8044", true},
    {"", false},
    {"evil.example", false},
    {"evil.example:8044", false},
    {"localhost.evil.example", false},
    {"127.0.0.1.nip.io", false},
    {"127.0.0.2", false},
    {"localhost:", false},
    {"localhost:80x", false},
    {"localhost:65536", false},
    {"localhost@evil.example", false},
    {"[::1]evil", false},
    {"0.0.0.0", false},
};

TEST(PanelChecks, HostHeader) {
    for (const auto& c : kHosts) EXPECT_EQ(is_loopback_host(c.host), c.allowed) << "Host: " << c.host;
}

struct OriginCase {
    // nullopt means the header is absent, which is allowed. An empty string means it was sent
    // without a value, which is refused, so the two must stay distinct.
    std::optional<std::string> origin;
    const char* host;
    bool allowed;
};

TEST(PanelChecks, Origin) {
    const OriginCase cases[] = {
        {std::nullopt, "localhost:8044", true},
        {"http://localhost:8044", "localhost:8044", true},
        {"http://LOCALHOST:8044", "localhost:8044", true},
        {"http://127.0.0.1:8044", "127.0.0.1:8044", true},
        {"http://[::1]:8044", "[::1]:8044", true},
        {"http://localhost:3000", "localhost:8044", false},  // another local site
        {"http://127.0.0.1:8044", "localhost:8044", false},
        {"null", "localhost:8044", false},
        {"", "localhost:8044", false},
        {"http://", "localhost:8044", false},
        {"https://localhost:8044", "localhost:8044", false},
        {"http://evil.example:8044", "evil.example:8044", false},
        {"http://localhost.evil.example", "localhost:8044", false},
        {"file://", "localhost:8044", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_allowed_origin(c.origin, c.host), c.allowed)
            << "Origin: " << c.origin.value_or("(none)") << " Host: " << c.host;
}

// ---- the server ----

class FakeInputs : public PanelInputs {
public:
    // Each call becomes one line of text, so a test can compare kind, arguments and order with a
    // single vector of strings.
    void touch(int x, int y, bool down) override { add("touch " + std::to_string(x) + " " + std::to_string(y) + (down ? " down" : " up")); }
    void key(int k, bool down) override { add("key " + std::to_string(k) + (down ? " down" : " up")); }
    // False means the line is busy. The bytes are not logged then, and the server turns the result
    // into a 429.
    bool serial(std::string bytes) override {
        if (line_full) return false;
        add("serial " + bytes);
        return true;
    }
    bool time_control(const TimeCommand& c) override {
        if (!controls) return false;
        // Indexed by the integer value of TimeCommand::What, so the words must stay in the order
        // of that enum.
        const char* what[] = {"pause", "resume", "speed", "advance", "midnight", "cancel"};
        // Only speed and advance carry a number. The speed is cut to an int and the advance is
        // turned from nanoseconds into whole seconds, so an hour is logged as "time advance 3600".
        add(std::string("time ") + what[int(c.what)] + (c.what == TimeCommand::What::Speed ? " " + std::to_string(int(c.speed)) : "") +
            (c.what == TimeCommand::What::Advance ? " " + std::to_string(c.by / NS_PER_S) : ""));
        return true;
    }
    bool reset() override {
        if (controls) add("reset");
        return controls;
    }
    // nullopt stands for no run to record. Otherwise starting returns an empty script and stopping
    // returns a fixed one-line script that the test looks for in the reply.
    std::optional<std::string> record(bool on) override {
        if (!controls) return std::nullopt;
        add(on ? "record on" : "record off");
        return std::string(on ? "" : "sleep 1s\n");
    }
    // Atomic because the test thread sets these while the server, answering on another thread,
    // reads them through the overrides.
    std::atomic<bool> line_full{false};
    std::atomic<bool> controls{true};
    // Hands over the log and leaves it empty, so each call shows only what arrived since the one
    // before. Tests rely on this to check one request at a time.
    std::vector<std::string> taken() {
        std::lock_guard l(mu_);
        return std::move(log_);
    }

private:
    void add(std::string s) {
        std::lock_guard l(mu_);
        log_.push_back(std::move(s));
    }
    std::mutex mu_;
    std::vector<std::string> log_;
};

struct Reply {
    // Stays 0 when the connection fails or no status line comes back, so a comparison with a real
    // status code fails instead of passing by accident.
    int status = 0;
    std::string head;
    std::string body;
};

// Returns a connected loopback socket that the caller must close, or -1 with nothing left open.
int connect_to(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// One request on a fresh connection; `head` is everything after the request line.
Reply raw_request(int port, const std::string& request_line, const std::string& head, const std::string& body = "") {
    Reply r;
    int s = connect_to(port);
    if (s < 0) return r;
    // Asking the server to close is what ends the read loop below: it runs until end of stream and
    // does not look at the length of the reply.
    std::string req = request_line + "\r\n" + head + "Connection: close\r\n";
    // Left out for an empty body, so a caller can announce a length of its own in the head, as the
    // oversized-body test does.
    if (!body.empty()) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    (void)!write(s, req.data(), req.size());
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = read(s, buf, sizeof buf)) > 0) all.append(buf, size_t(n));
    close(s);
    // The status is the number after the first space: "HTTP/1.1 403 Forbidden" gives 403, because
    // atoi stops at the next space.
    size_t sp = all.find(' ');
    if (sp != std::string::npos) r.status = std::atoi(all.c_str() + sp + 1);
    // The blank line splits head from body, and the 4 skips its two line ends. Without one, both
    // strings stay empty.
    size_t end = all.find("\r\n\r\n");
    if (end != std::string::npos) {
        r.head = all.substr(0, end);
        r.body = all.substr(end + 4);
    }
    return r;
}

class PanelServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        // Port 0 lets the system pick a free port, so tests do not collide with each other or with
        // a running panel. A failed assertion here keeps the test body from running.
        ASSERT_TRUE(server.start(0, &err)) << err;
        port = server.port();
        ASSERT_GT(port, 0);
    }
    Reply get(const std::string& path, const std::string& host = "localhost") {
        return raw_request(port, "GET " + path + " HTTP/1.1", "Host: " + host + "\r\n");
    }
    // The Host is the loopback address with the real port, and no Origin is sent unless it is
    // given in extra. Each header line in extra must end in its own CRLF.
    Reply post(const std::string& path, const std::string& json, const std::string& extra = "",
               const std::string& type = "application/json") {
        return raw_request(port, "POST " + path + " HTTP/1.1",
                           "Host: 127.0.0.1:" + std::to_string(port) + "\r\nContent-Type: " + type + "\r\n" + extra, json);
    }
    // Declared before the server that is built on it, so it is destroyed after the server and
    // outlives any call still coming in.
    FakeInputs inputs;
    PanelServer server{inputs};
    int port = 0;
};

TEST_F(PanelServerTest, ServesThePageToLoopbackNamesOnly) {
    Reply ok = get("/", "localhost:" + std::to_string(port));
    EXPECT_EQ(ok.status, 200);
    EXPECT_NE(ok.body.find("<canvas"), std::string::npos);
    EXPECT_EQ(get("/panel.js", "127.0.0.1").status, 200);
    EXPECT_EQ(get("/api/state", "[::1]:" + std::to_string(port)).status, 200);

    for (const char* host : {"evil.example", "evil.example:8044", "localhost.evil.example"}) {
        Reply r = get("/api/state", host);
        EXPECT_EQ(r.status, 403) << host;
        // The status alone would not show that the refusal was made before the state was written
        // into the reply.
        EXPECT_EQ(r.body.find("time_ns"), std::string::npos) << "state leaked to Host " << host;
    }
    // HTTP/1.0 allows a request without Host; it is refused all the same.
    EXPECT_EQ(raw_request(port, "GET /api/state HTTP/1.0", "").status, 403);
    EXPECT_EQ(get("/nothing-here").status, 404);
}

TEST_F(PanelServerTest, ForeignOriginCannotChangeAnything) {
    // The same valid press is used throughout, so only the Origin can decide between 403 and 204.
    const std::string press = R"({"x":10,"y":20,"down":true})";
    EXPECT_EQ(post("/api/touch", press, "Origin: http://evil.example\r\n").status, 403);
    EXPECT_EQ(post("/api/touch", press, "Origin: null\r\n").status, 403);
    EXPECT_EQ(post("/api/serial", R"({"text":"1\n"})", "Origin: http://evil.example\r\n").status, 403);
    // A 403 sent after the input had been passed on would still be wrong, so the log is checked as
    // well as the status.
    EXPECT_TRUE(inputs.taken().empty());

    EXPECT_EQ(post("/api/touch", press, "Origin: http://localhost:1234\r\n").status, 403);
    // The origin matches the Host that post() sends, port included, and this press is the one that
    // gets through.
    EXPECT_EQ(post("/api/touch", press, "Origin: http://127.0.0.1:" + std::to_string(port) + "\r\n").status, 204);
    EXPECT_EQ(inputs.taken(), std::vector<std::string>{"touch 10 20 down"});
    // A cross-site form post cannot send JSON; a body of another type is refused.
    EXPECT_EQ(post("/api/touch", "x=1&y=2&down=true", "", "application/x-www-form-urlencoded").status, 415);
    EXPECT_TRUE(inputs.taken().empty());
}

TEST_F(PanelServerTest, InputsReachTheBoardAsGiven) {
    // The far corner: 319 and 239 are the largest coordinates taken, and the next test sees 320
    // and 240 refused.
    EXPECT_EQ(post("/api/touch", R"({"x":319,"y":239,"down":true})").status, 204);
    // A release needs no position; missing coordinates arrive as 0 0.
    EXPECT_EQ(post("/api/touch", R"({"down":false})").status, 204);
    EXPECT_EQ(post("/api/key", R"({"k":0,"down":true})").status, 204);
    // A key may be a number or a single hex digit in either case: "f" arrives as 15.
    EXPECT_EQ(post("/api/key", R"({"k":"f","down":false})").status, 204);
    EXPECT_EQ(post("/api/serial", R"({"text":"  - A\u00f1o\n"})").status, 204);
    EXPECT_EQ(inputs.taken(), (std::vector<std::string>{"touch 319 239 down", "touch 0 0 up", "key 0 down",
                                                         "key 15 up", "serial   - A\xF1o\n"}));
}

TEST_F(PanelServerTest, BadInputIsRefusedAndNotPassedOn) {
    struct Bad {
        const char* path;
        const char* body;
        int status;
    };
    // Covered are coordinates out of range or not whole, a missing or non-boolean down, keys past
    // 15 or of two characters, a character with no Latin-1 byte (the euro sign), text that is not
    // a string, and JSON that is not an object or is cut short.
    const Bad cases[] = {
        {"/api/touch", R"({"x":320,"y":0,"down":true})", 400},
        {"/api/touch", R"({"x":-1,"y":0,"down":true})", 400},
        {"/api/touch", R"({"x":1.5,"y":0,"down":true})", 400},
        {"/api/touch", R"({"x":1,"y":240,"down":true})", 400},
        {"/api/touch", R"({"x":1,"y":1})", 400},
        {"/api/touch", R"({"x":1,"y":1,"down":1})", 400},
        {"/api/key", R"({"k":16,"down":true})", 400},
        {"/api/key", R"({"k":"G","down":true})", 400},
        {"/api/key", R"({"k":"10","down":true})", 400},
        {"/api/key", R"({"k":3})", 400},
        {"/api/serial", R"({"text":"\u20ac"})", 400},
        {"/api/serial", R"({"text":5})", 400},
        {"/api/serial", R"(["text"])", 400},
        {"/api/serial", R"({"text":)", 400},
    };
    for (const auto& c : cases) EXPECT_EQ(post(c.path, c.body).status, c.status) << c.path << " " << c.body;
    // This body is far below the 65536-byte limit on a whole request, so the 413 comes from a
    // smaller limit on the serial text.
    EXPECT_EQ(post("/api/serial", "{\"text\":\"" + std::string(5000, 'x') + "\"}").status, 413);
    // One check after all the requests is enough, since the log is only emptied by taken().
    EXPECT_TRUE(inputs.taken().empty());
}

TEST_F(PanelServerTest, ConsoleIsLatin1AndReadFromAnOffset) {
    // Offsets count the bytes of the Latin-1 output, not of the UTF-8 reply. The first piece is 8
    // bytes and the second 21, with the ñ counted once, which gives the next offset of 29.
    server.console_output("Plaza 3\n");
    server.console_output("  - A\xF1o (2 digitos): ");
    Reply all = get("/api/console?since=0");
    ASSERT_EQ(all.status, 200);
    EXPECT_NE(all.body.find(R"("text":"Plaza 3\n  - Año (2 digitos): ")"), std::string::npos) << all.body;
    EXPECT_NE(all.body.find(R"("next":29)"), std::string::npos) << all.body;

    // Offset 8 falls exactly on the start of the second piece.
    Reply tail = get("/api/console?since=8");
    EXPECT_NE(tail.body.find(R"("from":8)"), std::string::npos) << tail.body;
    EXPECT_NE(tail.body.find(R"("text":"  - Año (2 digitos): ")"), std::string::npos) << tail.body;
    // An offset past the end (a page left from an earlier run) gets nothing, not garbage.
    Reply past = get("/api/console?since=999");
    EXPECT_NE(past.body.find(R"("text":"")"), std::string::npos) << past.body;
    // The reply names the true end, 29, so the page can carry on from there.
    EXPECT_NE(past.body.find(R"("from":29)"), std::string::npos) << past.body;
}

// Decodes a PNG into 8-bit grey pixels.
std::vector<uint8_t> decode_grey(const std::string& png, unsigned* w, unsigned* h) {
    png_image img{};
    // libpng's simplified API wants a zeroed struct with the version set before the first call.
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, png.data(), png.size())) return {};
    // Set after the header has been read, which fills in the file's own format, and before the
    // buffer is sized, because PNG_IMAGE_SIZE depends on it. libpng then converts to one grey byte
    // per pixel.
    img.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    // On failure the result is empty and w and h are left alone, so callers must set them
    // beforehand.
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
    *w = img.width;
    *h = img.height;
    return px;
}

TEST_F(PanelServerTest, FrameAndScreenshotShowWhatWasPublished) {
    BoardView v;
    v.lcd_on = true;
    // Diagonal stripes through all 16 levels: each pixel differs from its neighbours in both
    // directions, so a picture shifted by a row or a column does not compare equal.
    for (int i = 0; i < LCD_W * LCD_H; ++i) v.frame[i] = uint8_t((i / LCD_W + i % LCD_W) % 16);
    // The state gives the latch in decimal: 0x18 appears as 24.
    v.segs_latch = 0x18;
    v.segs_char = 'A';
    v.led_left = v.led_right = true;
    v.time = 3 * NS_PER_S;
    server.publish(v);

    Reply state = get("/api/state");
    EXPECT_NE(state.body.find(R"("segs":{"char":"A","latch":24})"), std::string::npos) << state.body;
    EXPECT_NE(state.body.find(R"("leds":{"left":true,"right":true})"), std::string::npos) << state.body;
    EXPECT_NE(state.body.find(R"("time_ns":3000000000)"), std::string::npos) << state.body;
    EXPECT_NE(state.body.find(R"("frame_seq":1)"), std::string::npos) << state.body;

    Reply frame = get("/api/frame");
    ASSERT_EQ(frame.body.size(), size_t(LCD_W * LCD_H));
    // The frame is served raw, one byte per pixel with its level from 0 to 15, in the order of
    // v.frame.
    EXPECT_EQ(0, std::memcmp(frame.body.data(), v.frame.data(), v.frame.size()));

    Reply shot = get("/api/screenshot.png");
    unsigned w = 0, h = 0;
    auto px = decode_grey(shot.body, &w, &h);
    // The size checks are assertions because a failed decode leaves px empty, and the loop below
    // would index past its end.
    ASSERT_EQ(w, unsigned(LCD_W));
    ASSERT_EQ(h, unsigned(LCD_H));
    // Level 0 is white and 15 black, in steps of 17. Index LCD_W + 3 is row 1, column 3, so its
    // level is 4 and its grey 255 - 68 = 187.
    for (int i : {0, 1, 15, LCD_W + 3, LCD_W * LCD_H - 1}) EXPECT_EQ(px[i], 255 - 17 * v.frame[i]) << "pixel " << i;
    // The bytes of a screenshot file of the same frame: one encoder for both.
    EXPECT_EQ(shot.body, sim::frame_png(v.frame));

    // The frame number moves only when the picture does.
    v.time += NS_PER_S;
    server.publish(v);
    EXPECT_NE(get("/api/state").body.find(R"("frame_seq":1)"), std::string::npos);
    // The lowest bit of one pixel is enough to count as a new picture.
    v.frame[100] ^= 1;
    server.publish(v);
    EXPECT_NE(get("/api/state").body.find(R"("frame_seq":2)"), std::string::npos);
}

TEST_F(PanelServerTest, NothingIsTakenOnceTheRunHasEnded) {
    BoardView v;
    // After this view is published, inputs are answered with 409, while the state can still be
    // read.
    v.running = false;
    v.halt = "fatal halt";
    server.publish(v);
    EXPECT_EQ(post("/api/key", R"({"k":1,"down":true})").status, 409);
    EXPECT_TRUE(inputs.taken().empty());
    EXPECT_NE(get("/api/state").body.find(R"("running":false)"), std::string::npos);
}

TEST_F(PanelServerTest, ASerialLineThatIsStillBusyAnswers429) {
    inputs.line_full = true;
    Reply r = post("/api/serial", R"({"text":"1\n"})");
    EXPECT_EQ(r.status, 429);
    EXPECT_NE(r.body.find("still sending what was typed before; try again"), std::string::npos) << r.body;
    EXPECT_TRUE(inputs.taken().empty());
    inputs.line_full = false;
    // The same request goes through once the line is free, so an earlier 429 leaves nothing
    // behind.
    EXPECT_EQ(post("/api/serial", R"({"text":"1\n"})").status, 204);
}

TEST_F(PanelServerTest, TwoHostHeadersAreRefused) {
    // Both orders are tried, so neither the first nor the last header may win. Two equal loopback
    // names are refused as well, and header names match in either case.
    for (const char* hosts : {"Host: localhost\r\nHost: evil.example\r\n", "Host: evil.example\r\nHost: localhost\r\n",
                              "Host: localhost\r\nhost: localhost\r\n"}) {
        Reply r = raw_request(port, "GET /api/state HTTP/1.1", hosts);
        EXPECT_EQ(r.status, 400) << hosts;
        EXPECT_NE(r.body.find("more than one Host header"), std::string::npos) << r.body;
    }
}

TEST_F(PanelServerTest, AnOversizedBodyIsRefusedWithoutWaitingForIt) {
    // The time is measured because a server that waited for the body would also refuse in the end,
    // only later.
    auto t0 = std::chrono::steady_clock::now();
    // The head announces 100 MB and nothing follows.
    Reply r = raw_request(port, "POST /api/serial HTTP/1.1",
                          "Host: localhost\r\nContent-Type: application/json\r\nContent-Length: 100000000\r\n");
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.status, 413);
    EXPECT_NE(r.body.find("at most 65536 bytes"), std::string::npos) << r.body;
    // An answer within a second means the announced length was judged on its own.
    EXPECT_LT(s, 1.0) << "answered after " << s << " s";
    EXPECT_TRUE(inputs.taken().empty());
}


TEST_F(PanelServerTest, ClientsTricklingTheirHeadsHoldNoWorkerForLong) {
    // 40 clients send their request head a byte every 1.5 s.
    std::vector<int> slow;
    for (int i = 0; i < 40; ++i) {
        int s = connect_to(port);
        ASSERT_GE(s, 0);
        // One byte is sent at once, so every connection has a request under way before the timing
        // starts.
        ASSERT_EQ(write(s, "G", 1), 1);
        slow.push_back(s);
    }
    std::atomic<bool> done{false};
    // Up to the join, only EXPECT may be used: a failed ASSERT would return while the thread is
    // still joinable, and its destructor would end the program.
    std::thread trickle([&] {
        const char* more = "ET /api/state HTTP/1.1\r\nHost: localhost\r\n\r\n";
        for (size_t i = 0; !done && more[i]; ++i) {
            // The 1.5 s pause is cut into 100 ms steps so the thread soon notices done. The 43
            // remaining bytes would take over a minute, far past the 3 s head deadline.
            for (int k = 0; k < 15 && !done; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Once the server has closed a connection, sending on it would raise SIGPIPE and kill
            // the test program. The flag turns that into an ignored error.
            for (int s : slow) (void)!send(s, more + i, 1, MSG_NOSIGNAL);
        }
    });
    // Meanwhile a normal request is answered at once, again and again.
    auto t0 = std::chrono::steady_clock::now();
    auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    // Longer than the 3 s head deadline, so the loop covers both the time the slow clients are
    // held and the time after they are cut off.
    while (since() < 4.5) {
        auto t = std::chrono::steady_clock::now();
        EXPECT_EQ(get("/api/state").status, 200);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        // Held workers would make it wait for the head deadline (3 s); under a loaded machine an
        // answer may take a second on its own.
        EXPECT_LT(took, 2.0) << "a normal request waited " << took << " s, " << since() << " s into the trickle";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // By now the head deadline has shut every trickling client out.
    int cut = 0;
    for (int s : slow) {
        pollfd p{s, POLLIN, 0};
        char buf[256];
        // A socket that is readable but gives no bytes has been closed or reset by the server. The
        // zero timeout and MSG_DONTWAIT keep a client that is still held from blocking the count.
        if (poll(&p, 1, 0) == 1 && recv(s, buf, sizeof buf, MSG_DONTWAIT) <= 0) ++cut;
    }
    EXPECT_EQ(cut, 40) << "clients still held after " << since() << " s";
    // Must come before the join, or the join would wait for the rest of the trickled bytes. The
    // sockets are closed only after it, since the thread still sends on them.
    done = true;
    trickle.join();
    for (int s : slow) close(s);
}

// Request bytes answered without a socket, as the fuzz target sends them: one answer after
// the other as on a kept-alive connection, and the same checks as on a real one.
TEST(PanelServerBytes, AreAnsweredAsOnAConnection) {
    FakeInputs in;
    PanelServer server(in);
    const std::string body = R"({"k":"A","down":true})";
    std::string out = server.answer(
        "GET /api/state HTTP/1.1\r\nHost: localhost\r\n\r\n"
        "POST /api/key HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body +
        "GET /api/state HTTP/1.1\r\nHost: evil.example\r\n\r\n");
    // rfind with position 0 can only match at the very start, so this tests the prefix.
    EXPECT_EQ(out.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << out;
    size_t second = out.find("HTTP/1.1 204 No Content\r\n");
    ASSERT_NE(second, std::string::npos) << out;
    // The search starts at the second answer, which proves the order 200, 204, 403.
    EXPECT_NE(out.find("HTTP/1.1 403 Forbidden\r\n", second), std::string::npos) << out;
    // The hex digit "A" arrives as key 10. The refused third request does not undo the second.
    EXPECT_EQ(in.taken(), std::vector<std::string>{"key 10 down"});
    EXPECT_EQ(server.answer("BOGUS\r\n\r\n").rfind("HTTP/1.1 400", 0), 0u);
}

TEST(PanelServerPort, APortInUseIsAClearError) {
    FakeInputs in;
    PanelServer first(in), second(in);
    std::string err;
    ASSERT_TRUE(first.start(0, &err)) << err;
    EXPECT_FALSE(second.start(first.port(), &err));
    EXPECT_NE(err.find("in use"), std::string::npos) << err;
    EXPECT_NE(err.find(std::to_string(first.port())), std::string::npos) << err;
    // 70000 does not fit in 16 bits and would wrap to 4464, so it has to be refused, not cut down.
    EXPECT_FALSE(second.start(70000, &err));
}

// The time control, the reset button and the recording: what each request passes on, and
// what is refused before it reaches the board.
TEST_F(PanelServerTest, TimeControlResetAndRecordReachTheRunAsGiven) {
    struct Case {
        const char* path;
        const char* body;
        int status;
        const char* taken;  // what the inputs were given, or "" for nothing
    };
    // Speed 0 is a valid setting but a negative one is not. An advance must be more than 0, and
    // 1e9 seconds is too far; of words, only midnight and cancel are shown to pass.
    const Case cases[] = {
        {"/api/time", R"({"paused":true})", 204, "time pause"},
        {"/api/time", R"({"paused":false})", 204, "time resume"},
        {"/api/time", R"({"speed":10})", 204, "time speed 10"},
        {"/api/time", R"({"speed":0})", 204, "time speed 0"},
        {"/api/time", R"({"advance":3600})", 204, "time advance 3600"},
        {"/api/time", R"({"advance":"midnight"})", 204, "time midnight"},
        {"/api/time", R"({"advance":"cancel"})", 204, "time cancel"},
        {"/api/reset", R"({})", 204, "reset"},
        {"/api/record", R"({"on":true})", 204, "record on"},
        {"/api/time", R"({"paused":"yes"})", 400, ""},
        {"/api/time", R"({"speed":-1})", 400, ""},
        {"/api/time", R"({"advance":0})", 400, ""},
        {"/api/time", R"({"advance":1e9})", 400, ""},
        {"/api/time", R"({"advance":"noon"})", 400, ""},
        {"/api/time", R"({})", 400, ""},
        {"/api/record", R"({"on":1})", 400, ""},
        {"/api/reset", R"(not json)", 400, ""},
    };
    for (const auto& c : cases) {
        Reply r = post(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.body << ": " << r.body;
        // Emptying the log for every case ties each entry to its own request.
        auto taken = inputs.taken();
        if (*c.taken)
            EXPECT_EQ(taken, std::vector<std::string>{c.taken}) << c.body;
        else
            EXPECT_TRUE(taken.empty()) << c.body;
    }
    // Stopping answers 200 with a body, where starting gave 204, because it returns the recorded
    // script.
    Reply stop = post("/api/record", R"({"on":false})");
    EXPECT_EQ(stop.status, 200);
    EXPECT_NE(stop.body.find(R"("script":"sleep 1s\n")"), std::string::npos) << stop.body;
    inputs.taken();

    // A panel with no run behind it says so.
    inputs.controls = false;
    EXPECT_EQ(post("/api/time", R"({"paused":true})").status, 501);
    EXPECT_EQ(post("/api/reset", "{}").status, 501);
    EXPECT_EQ(post("/api/record", R"({"on":false})").status, 503);
}

TEST_F(PanelServerTest, TypedLinesAndDigitChangesComeWithTheirConsolePosition) {
    server.console_output("Hora: ");
    // Typed text does not move the console offset: "Hora: " is 6 bytes, and both the typed line
    // and the digit change after it are placed at 6.
    server.console_typed("8\n", "script");
    server.digit_changed(5 * NS_PER_S, 'A');
    server.console_output("Minuto: ");
    Reply r = get("/api/state?since=0&typed=0&digits=0");
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find(R"("typed":{"lines":[{"at":6,"by":"script","text":"8\n"}],"next":1})"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(R"("digits":{"changes":[{"at":6,"shows":"A","time_ns":5000000000}],"next":1})"), std::string::npos) << r.body;
    // Asked from their next numbers: nothing new.
    r = get("/api/state?since=14&typed=1&digits=1");
    EXPECT_NE(r.body.find(R"("typed":{"lines":[],"next":1})"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(R"("digits":{"changes":[],"next":1})"), std::string::npos) << r.body;
    // A line typed after output the page has not been sent yet waits for that output.
    server.console_output(std::string(70000, 'x'));
    server.console_typed("0\n", "terminal");
    r = get("/api/state?since=14&typed=1");
    // next stays at 1, so the held-back line is not skipped and comes with a later request.
    EXPECT_NE(r.body.find(R"("typed":{"lines":[],"next":1})"), std::string::npos) << r.body.substr(0, 200);
}

}  // namespace
