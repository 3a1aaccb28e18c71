// boardsim under stress, run as users run it: watchdog resets by the thousand, a spin the
// watchdog will end, floods of input on every way in. Memory is the process's own peak.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "proc.h"

namespace {

const std::string kBoardsim = BOARDSIM_PATH;
std::string image(const char* name) { return std::string(BOARD_IMAGES_DIR) + "/" + name + ".elf"; }

std::vector<std::string> boardsim(std::vector<std::string> args) {
    args.insert(args.begin(), kBoardsim);
    return args;
}

// The count of the last "board reset by the watchdog (N)" line, and how many such lines.
struct Resets {
    unsigned long long last = 0;
    int lines = 0;
};
Resets resets_told(const std::string& err) {
    Resets r;
    const std::string key = "boardsim: board reset by the watchdog (";
    for (size_t p = 0; (p = err.find(key, p)) != std::string::npos; p += key.size()) {
        r.last = std::stoull(err.substr(p + key.size()));
        r.lines++;
    }
    return r;
}

TEST(Reliability, AWatchdogStormOfTenThousandResetsKeepsMemoryFlat) {
    // WTCNT 1: a reset about every 500 us of virtual time, the boot monitor's start from ROM
    // included (125 us at the fixed 2 cycles an instruction).
    Proc shortrun(boardsim({"--fast", "--serial", "none", "--until", "100ms", image("wdt_storm")}));
    ASSERT_EQ(shortrun.wait(), 0) << shortrun.err;
    auto t0 = std::chrono::steady_clock::now();
    Proc storm(boardsim({"--fast", "--serial", "none", "--until", "5500ms", image("wdt_storm")}));
    ASSERT_EQ(storm.wait(), 0) << storm.err;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Resets told = resets_told(storm.err);
    EXPECT_GE(told.last, 10000u) << storm.err;
    // Told, but not once a reset: the first, then every two seconds of wall time (however long
    // a loaded machine takes), then the total.
    EXPECT_GE(told.lines, 2);
    EXPECT_LE(told.lines, 3 + static_cast<int>(wall / 2)) << "in " << wall << " s:\n" << storm.err;
    // Each reset used to translate the image anew: about 13 kB a reset, 130 MB here.
    EXPECT_LT(storm.max_rss_kb() - shortrun.max_rss_kb(), 8 * 1024)
        << "peak " << storm.max_rss_kb() << " kB after " << told.last << " resets, " << shortrun.max_rss_kb()
        << " kB after " << resets_told(shortrun.err).last;
}

TEST(Reliability, ASpinWithInterruptsOffWhileTheWatchdogIsArmedIsNoFatalHalt) {
    // The watchdog at its reset settings bites after about 1.06 s; the image spins meanwhile.
    Proc p(boardsim({"--fast", "--serial", "stdio", "--until", "2500ms", image("wdt_spin")}));
    p.close_in();
    EXPECT_EQ(p.wait(), 0) << p.err;
    EXPECT_EQ(p.out, "wdt_spin: boot\nwdt_spin: boot\nwdt_spin: boot\n");
    EXPECT_EQ(p.err.find("halted"), std::string::npos) << p.err;
    EXPECT_EQ(resets_told(p.err).last, 2u) << p.err;
}

// ---- floods of input ----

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

// Starts boardsim on uart_echo with UART0 on a free TCP port and connects to it.
int start_on_tcp(Proc& p) {
    p.pump(60000, "connect with:");
    const std::string key = "UART0 is on TCP 127.0.0.1:";
    size_t at = p.err.find(key);
    if (at == std::string::npos) return -1;
    return connect_local(std::atoi(p.err.c_str() + at + key.size()));
}

// Writes to fd without blocking for `seconds`, calling `between` in each pause; the bytes taken.
size_t flood(int fd, double seconds, const std::function<void()>& between) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const std::string chunk(65536, 'x');
    size_t taken = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        ssize_t r = ::write(fd, chunk.data(), chunk.size());
        if (r > 0) taken += size_t(r);
        else between();
    }
    return taken;
}

// Without back-pressure boardsim took everything offered (gigabytes) into its line queue.
TEST(Reliability, AFloodOnTheTcpPortWaitsInTheSocket) {
    Proc p(boardsim({"--fast", "--serial", "tcp:0", "--until", "60", image("uart_echo")}));
    int c = start_on_tcp(p);
    ASSERT_GE(c, 0) << p.err;
    long peak = 0;
    size_t taken = flood(c, 2.0, [&] {
        peak = std::max(peak, p.rss_kb());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    // The socket's buffers (a few MB on the loopback) and the line's few kB; without
    // back-pressure it was 570 MB.
    EXPECT_LT(taken, size_t(32) << 20) << "bytes the socket took in 2 s";
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 100 * 1024) << "kB resident while flooded";
    close(c);
}

TEST(Reliability, AFloodOnPipedStdinWaitsInThePipe) {
    Proc p(boardsim({"--fast", "--serial", "stdio", "--until", "60", image("uart_echo")}));
    long peak = 0;
    size_t taken = flood(p.in_fd(), 2.0, [&] {
        peak = std::max(peak, p.rss_kb());
        p.pump(2);  // its echoes are read, so it is never held up writing them
    });
    // The pipe's own 64 kB, the line's few kB and what the image read meanwhile (at most
    // 11.5 kB a second of virtual time); without back-pressure it was 13 MB.
    EXPECT_LT(taken, size_t(2) << 20) << "bytes the pipe took in 2 s";
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 100 * 1024) << "kB resident while flooded";
}

// 14 kB of lines at once: far more than the line takes ahead, so the rest waits in the
// socket; the answers are longer than the lines, so the firmware falls behind and, with no
// flow control on the board, bytes are lost (an overrun), which boardsim says. The first
// line is answered whole, and once the flood has passed a new line is answered again.
TEST(Reliability, LinesSentFasterThanTheFirmwareReadsThemOverrunAndTheConsoleRecovers) {
    // Paced, so that the line feed and ping below come after the flood in virtual time too.
    Proc p(boardsim({"--serial", "tcp:0", "--until", "60", image("uart_echo")}));
    int c = start_on_tcp(p);
    ASSERT_GE(c, 0) << p.err;
    std::string sent;
    for (int i = 0; i < 2000; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "l%05d\n", i);
        sent += line;
    }
    ASSERT_EQ(::write(c, sent.data(), sent.size()), ssize_t(sent.size()));
    std::string got;
    auto read_until = [&](const std::string& tail, int seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (got.size() < tail.size() || got.compare(got.size() - tail.size(), tail.size(), tail) != 0) {
            if (std::chrono::steady_clock::now() >= end) return false;
            pollfd pf{c, POLLIN, 0};
            if (poll(&pf, 1, 100) <= 0) continue;
            char buf[4096];
            ssize_t r = read(c, buf, sizeof buf);
            if (r <= 0) return false;
            got.append(buf, size_t(r));
        }
        return true;
    };
    // The flood takes 2000 x 7 bytes at 115200 baud, about 1.2 s; once the answers have
    // stopped for half a second the line is free, and a new line (after a line feed that
    // ends whatever was cut) is taken.
    for (size_t before = ~size_t{0}; before != got.size();) {
        before = got.size();
        read_until("\x01", 1);  // never sent: reads for a second
    }
    ASSERT_GT(got.size(), 0u);
    ASSERT_EQ(::write(c, "\nping\n", 6), 6);
    EXPECT_TRUE(read_until("echo: PING\n", 30)) << got.substr(got.size() > 200 ? got.size() - 200 : 0);
    EXPECT_EQ(got.rfind("uart_echo ready\necho: L00000\n", 0), 0u) << got.substr(0, 80);
    EXPECT_LT(got.size(), 2000 * 13 + 16 + 40) << "bytes were lost, so the answers are fewer";
    close(c);
    p.pump(2000, "receive overrun");
    EXPECT_NE(p.err.find("UART0 receive overrun"), std::string::npos) << p.err;
}

TEST(Reliability, QuickReconnectsToTheTcpPortWaitInItsBacklog) {
    Proc p(boardsim({"--fast", "--serial", "tcp:0", "--until", "60", image("uart_echo")}));
    int first = start_on_tcp(p);
    ASSERT_GE(first, 0) << p.err;
    const std::string key = "UART0 is on TCP 127.0.0.1:";
    int port = std::atoi(p.err.c_str() + p.err.find(key) + key.size());
    // While the first client holds the port, the next ones are queued by the system; with a
    // backlog of one, each beyond the second waited a second for its handshake to be retried.
    auto t0 = std::chrono::steady_clock::now();
    std::vector<int> next;
    for (int i = 0; i < 6; ++i) next.push_back(connect_local(port));
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (int c : next) EXPECT_GE(c, 0);
    EXPECT_LT(s, 0.5) << "six connections took " << s << " s";
    // Each is taken in turn once the one before has sent its line and ended; the last
    // one keeps the port and gets the last answer.
    close(first);
    for (int c : next) {
        ASSERT_EQ(::write(c, "hi\n", 3), 3);
        shutdown(c, SHUT_WR);
    }
    std::string got;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         got.find("echo: HI\n") == std::string::npos && std::chrono::steady_clock::now() < end;) {
        pollfd pf{next.back(), POLLIN, 0};
        if (poll(&pf, 1, 100) <= 0) continue;
        char buf[256];
        ssize_t r = read(next.back(), buf, sizeof buf);
        if (r <= 0) break;
        got.append(buf, size_t(r));
    }
    EXPECT_NE(got.find("echo: HI\n"), std::string::npos) << got;
    for (int c : next) close(c);
}

// A paced run that cannot keep up with the wall clock says so; --fast never does. The
// interrupt storm runs at about 0.14x real time on this kind of machine at a fixed CPI (the
// cycle model gives its handler more cycles and fewer instructions a second). The speed is
// watched over 2 s windows of wall time: a second of virtual time below half real time
// lasts at least one window, however fast the machine.
TEST(Reliability, APacedRunFarBehindTheWallClockIsTold) {
    auto t0 = std::chrono::steady_clock::now();
    Proc paced(boardsim({"--serial", "none", "--timing", "fixed", "--until", "1s", image("irq_storm")}));
    ASSERT_EQ(paced.wait(), 0) << paced.err;
    double ratio = 1.0 / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::string warning = "boardsim: the board runs at 0.";
    EXPECT_NE(paced.err.find(warning), std::string::npos) << "at " << ratio << "x real time\n" << paced.err;
    EXPECT_NE(paced.err.find("x real time: the simulation is falling behind the wall clock\n"), std::string::npos)
        << paced.err;
    Proc fast(boardsim({"--fast", "--serial", "none", "--until", "300ms", image("irq_storm")}));
    ASSERT_EQ(fast.wait(), 0) << fast.err;
    EXPECT_EQ(fast.err, "");
}

// A scratch directory for one test's files.
class Scratch : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/boardsim_rel_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string file(const std::string& name, const std::string& bytes) {
        std::string p = dir_ + "/" + name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    std::string dir_;
};

uint32_t crc32(const std::string& b) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char ch : b) {
        c ^= ch;
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string chunk(const std::string& type, const std::string& data) {
    return be32(uint32_t(data.size())) + type + data + be32(crc32(type + data));
}

// A 65-byte PNG whose header claims w x h grey pixels, with a few bytes of image data.
std::string tiny_png_claiming(uint32_t w, uint32_t h) {
    std::string ihdr = be32(w) + be32(h) + std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
           chunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00", 8)) + chunk("IEND", "");
}

using Png = Scratch;

TEST_F(Png, AHugeSizeInAPngHeaderIsRefusedBeforeAnythingIsAllocated) {
    for (uint32_t side : {60000u, 1000000u}) {
        std::string png = tiny_png_claiming(side, side);
        ASSERT_EQ(png.size(), 65u);
        file("huge.png", png);
        std::string script = file("s.scenario", "expect-screen huge.png\n");
        Proc p(boardsim({"--fast", "--serial", "none", "--script", script, image("uart_echo")}));
        EXPECT_EQ(p.wait(), 1) << p.err;
        const std::string n = std::to_string(side);
        EXPECT_NE(p.err.find("s.scenario:1: expect-screen: " + dir_ + "/huge.png: the image claims " + n + " x " + n +
                             " pixels; at most 4096 x 4096 are read"),
                  std::string::npos)
            << p.err;
        EXPECT_LT(p.max_rss_kb(), 200 * 1024) << side;
    }
}

}  // namespace
