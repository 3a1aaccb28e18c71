// The host end of UART0: backend selection, the line feeder's pacing, and the pty and TCP
// backends against real descriptors. The command queue that other threads use.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "run/control.h"
#include "run/line_format.h"
#include "run/serial.h"

using namespace sim;

namespace {

struct SpecCase {
    const char* text;
    bool ok;
    SerialSpec::Kind kind;
    int port;
};

class SerialSpecParse : public ::testing::TestWithParam<SpecCase> {};

TEST_P(SerialSpecParse, Parses) {
    const SpecCase& c = GetParam();
    SerialSpec s;
    std::string err;
    ASSERT_EQ(parse_serial_spec(c.text, &s, &err), c.ok) << c.text << " " << err;
    if (c.ok) {
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.port, c.port);
    } else {
        EXPECT_FALSE(err.empty());
    }
}

constexpr SpecCase kSpecs[] = {
    {"stdio", true, SerialSpec::Kind::Stdio, 0},
    {"pty", true, SerialSpec::Kind::Pty, 0},
    {"none", true, SerialSpec::Kind::None, 0},
    {"tcp:5555", true, SerialSpec::Kind::Tcp, 5555},
    {"tcp:0", true, SerialSpec::Kind::Tcp, 0},
    {"tcp:65535", true, SerialSpec::Kind::Tcp, 65535},
    {"tcp:65536", false, {}, 0},
    {"tcp:", false, {}, 0},
    {"tcp:12ab", false, {}, 0},
    {"tcp:-1", false, {}, 0},
    {"TCP:80", false, {}, 0},
    {"serial", false, {}, 0},
    {"", false, {}, 0},
};
INSTANTIATE_TEST_SUITE_P(Serial, SerialSpecParse, ::testing::ValuesIn(kSpecs));

// A receiver with a FIFO of `room` bytes; the "firmware" reads it with read().
struct FakeReceiver {
    size_t room;
    std::vector<std::pair<uint8_t, ns_t>> got;  // every byte taken, and when
    EventQueue* q;
    size_t fifo = 0;
    bool enabled = true;
    bool ready() const { return enabled && fifo < room; }
    bool take(uint8_t b) {
        if (!ready()) return false;
        ++fifo;
        got.emplace_back(b, q->now());
        return true;
    }
    void read(size_t n) { fifo -= std::min(fifo, n); }
};

TEST(LineFeeder, BytesArriveOneFrameApartInOrder) {
    EventQueue q;
    FakeReceiver rx{100, {}, &q};
    ns_t frame = 86800;
    LineFeeder f(
        q, [&](uint8_t b) { return rx.take(b); }, [&] { return frame; });
    q.run_until(1000);
    f.push("abc");
    f.push("d");  // while the first bytes are still on the line
    EXPECT_EQ(f.queued(), 4u);
    q.run_until(1000 + 10 * frame);
    ASSERT_EQ(rx.got.size(), 4u);
    const char* want = "abcd";
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rx.got[i].first, static_cast<uint8_t>(want[i]));
        EXPECT_EQ(rx.got[i].second, 1000 + (i + 1) * frame) << i;
    }
    EXPECT_EQ(f.queued(), 0u);
    EXPECT_EQ(f.delivered(), 4u);
}

TEST(LineFeeder, FollowsTheCurrentFrameTime) {
    EventQueue q;
    FakeReceiver rx{100, {}, &q};
    ns_t frame = 1000;
    LineFeeder f(
        q, [&](uint8_t b) { return rx.take(b); }, [&] { return frame; });
    f.push("xy");
    q.run_until(1000);  // x arrives; y is timed now
    frame = 5000;
    f.push("z");
    q.run_until(100000);
    ASSERT_EQ(rx.got.size(), 3u);
    EXPECT_EQ(rx.got[1].second, 2000u);
    EXPECT_EQ(rx.got[2].second, 7000u);
}

TEST(LineFeeder, APasteIntoAFullFifoLosesWhatFindsItFull) {
    // 40 bytes into a 16-byte FIFO that the firmware reads late: no flow control, so the
    // line goes on at its rate and every byte that finds the FIFO full is lost.
    EventQueue q;
    FakeReceiver rx{16, {}, &q};
    LineFeeder f(q, [&](uint8_t b) { return rx.take(b); }, [] { return ns_t{1000}; });
    std::string paste;
    for (int i = 0; i < 40; ++i) paste += static_cast<char>('A' + i % 26);
    f.push(paste);
    q.run_until(20 * 1000);  // 20 bytes on the line: the first 16 fill the FIFO
    rx.read(16);
    q.run_until(100 * 1000);
    ASSERT_EQ(rx.got.size(), 16u + 16u);
    std::string got;
    for (auto& [b, when] : rx.got) got += static_cast<char>(b);
    EXPECT_EQ(got, paste.substr(0, 16) + paste.substr(20, 16)) << "bytes 17..20 and 37..40 were lost";
    EXPECT_EQ(rx.got[16].second, 21 * 1000u) << "the line kept its pace";
    EXPECT_EQ(f.refused(), 8u);
    EXPECT_EQ(f.delivered(), 32u);
    EXPECT_EQ(f.queued(), 0u);
}

TEST(LineFeeder, BytesTypedBeforeTheReceiverIsEnabledAreLost) {
    EventQueue q;
    FakeReceiver rx{16, {}, &q};
    rx.enabled = false;
    LineFeeder f(q, [&](uint8_t b) { return rx.take(b); }, [] { return ns_t{1000}; });
    f.push("hi");
    q.run_until(50 * 1000);
    EXPECT_TRUE(rx.got.empty());
    EXPECT_EQ(f.refused(), 2u);
    rx.enabled = true;  // the firmware's uart0_init
    f.push("!");
    q.run_until(60 * 1000);
    ASSERT_EQ(rx.got.size(), 1u);
    EXPECT_EQ(rx.got[0].first, '!');
}

TEST(LineFeeder, AnUnconfiguredUartStillTakesTimePerByte) {
    EventQueue q;
    FakeReceiver rx{100, {}, &q};
    LineFeeder f(
        q, [&](uint8_t b) { return rx.take(b); }, [] { return ns_t{0}; });
    f.push("ab");
    q.run_until(NS_PER_MS);
    ASSERT_EQ(rx.got.size(), 2u);
    EXPECT_EQ(rx.got[0].second, NS_PER_US);
    EXPECT_EQ(rx.got[1].second, 2 * NS_PER_US);
}

// A byte on a line whose two ends are set differently, as the receiver samples it (each bit
// in the middle of the receiver's bit time, from the falling edge of the start bit).
struct CarryCase {
    const char* what;
    unsigned char byte;
    LineFormat from, to;
    std::string got;
};
using P = LineFormat::Parity;
const CarryCase kCarry[] = {
    {"the same settings", 'A', {}, {}, "A"},
    {"114286 baud, the board's 115200 within 0.8 %", 0xA5, {114286, 8, P::None, 1}, {}, "\xA5"},
    // At half the rate each sent bit lasts two received ones.
    {"0x00 at 57600: nine low bits read as data 0", 0x00, {57600, 8, P::None, 1}, {}, std::string(1, '\0')},
    {"0xFF at 57600: the start bit's second half is data bit 0", 0xFF, {57600, 8, P::None, 1}, {}, "\xFE"},
    // At twice the rate the frame is over halfway through the received one.
    {"0x00 at 230400: data bits 3..7 read the stop bit and the idle line", 0x00, {230400, 8, P::None, 1}, {},
     "\xF8"},
    {"0xFF at 230400: the start bit is gone by its middle, no byte", 0xFF, {230400, 8, P::None, 1}, {}, ""},
    {"7N1 'A' read as 8N1: bit 7 is the stop bit", 'A', {115200, 7, P::None, 1}, {}, "\xC1"},
    {"8E1 0x03 read as 8N1: the parity bit falls on the stop bit, the data is right", 0x03,
     {115200, 8, P::Even, 1}, {}, "\x03"},
};
class LineCarry : public ::testing::TestWithParam<CarryCase> {};
TEST_P(LineCarry, IsWhatTheReceiverSamples) {
    const CarryCase& c = GetParam();
    EXPECT_EQ(line_carry(c.byte, c.from, c.to), c.got) << c.what;
}
INSTANTIATE_TEST_SUITE_P(Serial, LineCarry, ::testing::ValuesIn(kCarry));

// The errors a receiver set otherwise than the sender finds in the frame: "P" parity,
// "F" frame, "B" break, one group a byte received ("" for a clean byte).
struct ErrorCase {
    const char* what;
    unsigned char byte;
    LineFormat from, to;
    std::vector<std::string> errors;
};
const ErrorCase kErrors[] = {
    {"the same settings", 0x00, {}, {}, {""}},
    {"8E1 0x03 read as 8N1: the parity bit 0 is the stop bit", 0x03, {115200, 8, P::Even, 1}, {}, {"F"}},
    {"8E1 0x01 read as 8N1: the parity bit 1 passes as the stop bit", 0x01, {115200, 8, P::Even, 1}, {}, {""}},
    {"8N1 0x01 read as 8E1: the stop bit 1 is the right parity", 0x01, {}, {115200, 8, P::Even, 1}, {""}},
    {"8N1 0x03 read as 8E1: the stop bit 1 is the wrong parity", 0x03, {}, {115200, 8, P::Even, 1}, {"P"}},
    {"8N1 0x03 read as 8O1", 0x03, {}, {115200, 8, P::Odd, 1}, {""}},
    {"8N1 0x03 read as 8S1: space parity wants 0", 0x03, {}, {115200, 8, P::Space, 1}, {"P"}},
    {"0x00 at 57600 read at 115200: low through the stop bit, a break", 0x00, {57600, 8, P::None, 1}, {}, {"FB"}},
    {"0x00 at 230400 read at 115200: the stop bit is the idle line", 0x00, {230400, 8, P::None, 1}, {}, {""}},
    {"0x0F at 38400 read at 115200: 0xFC, then its low half again, a break", 0x0F, {38400, 8, P::None, 1}, {},
     {"", "FB"}},
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.what; }
class LineErrors : public ::testing::TestWithParam<ErrorCase> {};
TEST_P(LineErrors, AreWhatTheReceiverFlags) {
    const ErrorCase& c = GetParam();
    std::vector<std::string> got;
    for (const LineByte& b : line_sample(c.byte, c.from, c.to))
        got.push_back(std::string(b.parity_error ? "P" : "") + (b.frame_error ? "F" : "") + (b.brk ? "B" : ""));
    EXPECT_EQ(got, c.errors) << c.what;
}
INSTANTIATE_TEST_SUITE_P(Serial, LineErrors, ::testing::ValuesIn(kErrors));

TEST(LineFormat, AgreesWithinTwoPercentAndTheSameFrameOnly) {
    EXPECT_TRUE(line_formats_agree({114286, 8, P::None, 1}, {}));
    EXPECT_FALSE(line_formats_agree({112000, 8, P::None, 1}, {}));
    EXPECT_FALSE(line_formats_agree({115200, 8, P::Odd, 1}, {}));
    EXPECT_FALSE(line_formats_agree({115200, 8, P::None, 2}, {}));
    EXPECT_FALSE(line_formats_agree({115200, 7, P::None, 1}, {}));
    EXPECT_EQ(describe_line({500000, 8, P::Even, 1}), "500000 baud 8E1");
    EXPECT_EQ(describe_line({}), "115200 baud 8N1");
}

TEST(OutBuffer, KeepsTheNewestBytesUpToItsLimit) {
    OutBuffer b(8);
    b.append("0123456");
    b.append("789AB");
    EXPECT_EQ(b.size(), 8u);
    EXPECT_EQ(b.discarded(), 4u);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_TRUE(b.flush_to(p[1]));
    EXPECT_EQ(b.size(), 0u);
    char buf[16] = {};
    ASSERT_EQ(read(p[0], buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "456789AB");
    close(p[0]);
    close(p[1]);
}

// Polls the backend until `want` bytes came in (or a second passes).
std::string service_until(HostSerial& s, size_t want) {
    std::string in;
    for (int i = 0; i < 200 && in.size() < want; ++i) {
        s.service(in);
        if (in.size() < want) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return in;
}

std::string read_fd_until(int fd, size_t want) {
    std::string got;
    for (int i = 0; i < 200 && got.size() < want; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5) > 0) {
            char buf[256];
            ssize_t r = read(fd, buf, sizeof buf);
            if (r <= 0) break;
            got.append(buf, static_cast<size_t>(r));
        }
    }
    return got;
}

TEST(PtySerial, PassesBytesUnchangedBothWays) {
    std::string err;
    auto s = open_host_serial({SerialSpec::Kind::Pty, 0}, &err);
    ASSERT_TRUE(s) << err;
    std::string banner = s->banner();
    size_t at = banner.find("/dev/pts/");
    ASSERT_NE(at, std::string::npos) << banner;
    std::string path = banner.substr(at, banner.find('\n', at) - at);
    EXPECT_NE(banner.find("picocom -b 115200 --imap lfcrlf --omap crlf --echo " + path), std::string::npos) << banner;

    // What the board sends before a terminal connects waits for it.
    s->write("early\n");
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << path;
    termios t;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(t.c_lflag & ECHO, 0u) << "the board does not echo; neither may the pty";
    s->write(std::string("a\nb\r\xF1\x00", 7));
    EXPECT_EQ(read_fd_until(fd, 13), std::string("early\na\nb\r\xF1\x00", 13));
    ASSERT_EQ(write(fd, "42\n\x7F", 4), 4);
    EXPECT_EQ(service_until(*s, 4), "42\n\x7F");
    close(fd);
}

// Services the backend (accepting, sending) while reading `want` bytes from the client.
std::string pump_and_read(HostSerial& s, int fd, size_t want) {
    std::string got;
    for (int i = 0; i < 200 && got.size() < want; ++i) {
        std::string ignore;
        s.service(ignore);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5) > 0) {
            char buf[256];
            ssize_t r = read(fd, buf, sizeof buf);
            if (r <= 0) break;
            got.append(buf, static_cast<size_t>(r));
        }
    }
    return got;
}

int connect_local(int port) {
    int c = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(c);
        return -1;
    }
    return c;
}

int banner_port(const std::string& banner) {
    size_t at = banner.find("127.0.0.1:");
    return at == std::string::npos ? -1 : std::atoi(banner.c_str() + at + 10);
}

TEST(TcpSerial, OneClientAtATimeRawBytesAndThePortIsChecked) {
    std::string err;
    auto s = open_host_serial({SerialSpec::Kind::Tcp, 0}, &err);
    ASSERT_TRUE(s) << err;
    int port = banner_port(s->banner());
    ASSERT_GT(port, 0) << s->banner();

    // The same port again: a clear refusal.
    auto again = open_host_serial({SerialSpec::Kind::Tcp, port}, &err);
    EXPECT_FALSE(again);
    EXPECT_EQ(err, "TCP port " + std::to_string(port) + " on 127.0.0.1 is in use");

    s->write("banner\n");  // before any client: kept for the first one
    int c = connect_local(port);
    ASSERT_GE(c, 0);
    EXPECT_EQ(pump_and_read(*s, c, 7), "banner\n");
    // Raw bytes, including the telnet IAC byte 0xFF: nothing is negotiated or doubled.
    ASSERT_EQ(write(c, "\xFF\xFB\x01x\r\n", 6), 6);
    EXPECT_EQ(service_until(*s, 6), "\xFF\xFB\x01x\r\n");
    s->write("\xFF\n");
    EXPECT_EQ(pump_and_read(*s, c, 2), "\xFF\n");
    close(c);
    for (int i = 0; i < 20; ++i) {  // the backend sees the client go
        std::string ignore;
        s->service(ignore);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // The next client is taken once the first has gone, and gets what came meanwhile.
    int d = connect_local(port);
    ASSERT_GE(d, 0);
    s->write("second\n");
    EXPECT_EQ(pump_and_read(*s, d, 7), "second\n");
    close(d);
}

TEST(CommandQueue, RunsCommandsFromOtherThreadsInOrderOnDrain) {
    CommandQueue q;
    std::vector<int> ran;
    std::thread th([&] {
        for (int i = 0; i < 100; ++i) q.post([&ran, i] { ran.push_back(i); });
    });
    th.join();
    pollfd p{q.wake_fd(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 1) << "posting must wake the run loop";
    EXPECT_TRUE(ran.empty()) << "commands run only when the run loop drains them";
    q.drain();
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
    EXPECT_EQ(poll(&p, 1, 0), 0) << "drained: nothing left to wake for";
}

TEST(OutputFanout, EverySubscriberSeesTheBytes) {
    OutputFanout f;
    std::string a, b;
    auto ia = f.subscribe([&](std::string_view s) { a += s; });
    f.subscribe([&](std::string_view s) { b += s; });
    f.deliver("one ");
    f.unsubscribe(ia);
    f.deliver("two");
    EXPECT_EQ(a, "one ");
    EXPECT_EQ(b, "one two");
}

}  // namespace

