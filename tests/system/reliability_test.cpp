// boardsim under stress, run as users run it: watchdog resets by the thousand, a spin the
// watchdog will end, floods of input on every way in. Memory is the process's own peak.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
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
    // WTCNT 1: a reset about every 125 us of virtual time, the boot monitor's start included.
    Proc shortrun(boardsim({"--fast", "--serial", "none", "--until", "100ms", image("wdt_storm")}));
    ASSERT_EQ(shortrun.wait(), 0) << shortrun.err;
    Proc storm(boardsim({"--fast", "--serial", "none", "--until", "1300ms", image("wdt_storm")}));
    ASSERT_EQ(storm.wait(), 0) << storm.err;
    Resets told = resets_told(storm.err);
    EXPECT_GE(told.last, 10000u) << storm.err;
    // Told, but not once a reset: the first, then every two seconds, then the total.
    EXPECT_GE(told.lines, 2);
    EXPECT_LE(told.lines, 6) << storm.err;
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
