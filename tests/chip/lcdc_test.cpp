// The LCD controller model and the glass: where the frame is fetched from, the pixel and
// byte order, the page width, the output enable, and screenshots as PNG files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/glass.h"
#include "chip/lcdc.h"
#include "core/memory.h"
#include "core/png.h"

namespace {

using namespace sim;

constexpr uint32_t kSdram = MemoryMap::kSdramBase;
constexpr uint32_t kSdramSize = MemoryMap::kSdramSize;

// SDRAM as the DMA sees it, with a log of the addresses fetched.
struct FakeSdram {
    // The vector covers the whole of SDRAM and starts at zero, so a nibble no test has written
    // shows as level 0.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kSdramSize, 0);
    // They start inverted, so the first read sets both. The highest value is an exclusive end: a
    // 160-byte read at `a` leaves it at a + 160, not at the last byte's address.
    uint32_t lowest = 0xFFFFFFFF, highest = 0;
    bool read(uint32_t addr, void* dst, size_t len) {
        // A range that leaves SDRAM is refused whole: nothing is copied and the log stays as it
        // was.
        if (addr < kSdram || addr + len > kSdram + kSdramSize) return false;
        lowest = std::min(lowest, addr);
        highest = std::max<uint32_t>(highest, addr + uint32_t(len));
        std::memcpy(dst, &bytes[addr - kSdram], len);
        return true;
    }
    // Access for the tests themselves. It bypasses the log, so filling a buffer does not disturb
    // the lowest and highest addresses fetched.
    uint8_t& at(uint32_t addr) { return bytes[addr - kSdram]; }
};

struct LcdcTest : ::testing::Test {
    FakeSdram ram;
    FixedMclk mclk{64000000};
    // The fetch callback captures the fixture and reaches into its memory, and the glass below is
    // built on the controller, so the order of these members matters.
    Lcdc lcdc{[this](uint32_t a, void* d, size_t n) { return ram.read(a, d, n); }};
    // The controller is given a pointer to the fixture's clock, so a test can change the frequency
    // later through `mclk`.
    void SetUp() override { lcdc.set_mclk(&mclk); }
    Glass glass{lcdc};

    void w(uint32_t reg, uint32_t v) { lcdc.write(reg, v, 4); }
    // The controller set up as the firmware does it for a buffer at `a`, output on.
    void firmware_setup(uint32_t a) {
        // Bit 0 is the output enable. It stays clear here and is set by the last write, after the
        // sizes and addresses are in place.
        w(Lcdc::LCDCON1, 0x1C020);
        w(Lcdc::LCDCON2, 0x13CEF);
        w(Lcdc::LCDCON3, 0);
        // Addresses are held in half-words: 0x0C101FC8 becomes 0x06080FE4, and with the top field
        // the register is 0x16080FE4.
        w(Lcdc::LCDSADDR1, 0x10000000u | ((a >> 1) & 0x07FFFFFFu));
        // The end address keeps just the low 22 bits, the place inside a 4 MB bank; the bank
        // itself comes from LCDSADDR1. For 0x0C101FC8 the end is 0x0C10B5C8, kept as 0x10B5C8 and
        // halved to 0x85AE4. Bit 29 is the byte swap.
        w(Lcdc::LCDSADDR2, 0x20000000u | (((a + 38400) & 0x3FFFFFu) >> 1));
        // 0x50 is 80 half-words, 160 bytes or 320 pixels of 4 bits, with no gap between lines.
        w(Lcdc::LCDSADDR3, 0x50);
        w(Lcdc::LCDCON1, 0x1C021);
    }
    static uint8_t px(const Frame& f, int x, int y) { return f[size_t(y) * LCD_W + x]; }
};

// A frame buffer whose picture shows its own layout: sixteen grey bars, one per level;
// under them each 32-bit word holds 0xF0 in its first byte only (a black pixel every 8,
// at the left of each word when bytes show in address order); a black diagonal; a border.
void known_pattern(FakeSdram& ram, uint32_t a) {
    // Two pixels share a byte, the even x in the high nibble: x = 5 is the low nibble of byte 2.
    // The other nibble is kept, so `g` must stay within 0..15.
    auto put = [&](int x, int y, uint8_t g) {
        uint8_t& b = ram.at(a + uint32_t(y) * 160 + uint32_t(x) / 2);
        b = (x & 1) ? uint8_t((b & 0xF0) | g) : uint8_t((b & 0x0F) | (g << 4));
    };
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) put(x, y, 0);
    for (int y = 10; y < 60; ++y)
        for (int x = 0; x < 320; ++x) put(x, y, uint8_t(x / 20));
    for (int y = 70; y < 90; ++y)
        for (int b = 0; b < 160; b += 4) ram.at(a + uint32_t(y) * 160 + uint32_t(b)) = 0xF0;
    for (int i = 100; i < 230; ++i) put(i + 90, i, 15);
    for (int x = 0; x < 320; ++x) put(x, 0, 15), put(x, 239, 15);
    for (int y = 0; y < 240; ++y) put(0, y, 15), put(319, y, 15);
    for (uint32_t i = 0; i < 4; ++i) ram.at(a + 160 * 100 + 4 + i) = uint8_t(0x12 + 0x22 * i);  // 12 34 56 78
}

TEST_F(LcdcTest, FirmwareSettingsShowTheBufferInAddressOrderHighNibbleFirst) {
    const uint32_t a = 0x0C101FC8;  // where the meter's link map puts lcd_buffer
    known_pattern(ram, a);
    firmware_setup(a);
    const Frame f = glass.frame();
    for (int x = 8; x < 16; ++x) EXPECT_EQ(px(f, x, 100), x - 7) << "x " << x;
    EXPECT_EQ(px(f, 0, 70), 15);
    EXPECT_EQ(px(f, 1, 70), 0);
    EXPECT_EQ(px(f, 8, 70), 15);
    EXPECT_EQ(px(f, 6, 70), 0);
    EXPECT_EQ(px(f, 319, 239), 15);
    // The fetch log shows that the frame starts exactly at the buffer, and the next check that it
    // ends there.
    EXPECT_EQ(ram.lowest, a);
    EXPECT_EQ(ram.highest, a + 38400) << "nothing past the buffer is fetched";

    const std::string golden = std::string(TEST_SOURCE_DIR) + "/chip/golden/lcdc_pattern.png";
    std::string diff;
    // With UPDATE_GOLDEN set, the golden file is rewritten from the current picture before the
    // comparison, so such a run does not compare with the earlier picture.
    if (std::getenv("UPDATE_GOLDEN")) {
        ASSERT_TRUE(write_screenshot(glass, golden, &diff)) << diff;
    }
    EXPECT_TRUE(screen_matches(glass, golden, &diff)) << diff;
}

TEST_F(LcdcTest, WithoutByteSwapEachWordShowsMostSignificantByteFirst) {
    const uint32_t a = 0x0C200000;
    for (uint32_t i = 0; i < 4; ++i) ram.at(a + i) = uint8_t(0x12 + 0x22 * i);  // 12 34 56 78
    firmware_setup(a);
    // The same end address as the set-up wrote, with bit 29 now clear.
    w(Lcdc::LCDSADDR2, (((a + 38400) & 0x3FFFFFu) >> 1));  // BSWP off
    const Frame f = glass.frame();
    // The bytes appear as 78 56 34 12, but inside each byte the high nibble still comes first.
    const uint8_t want[8] = {7, 8, 5, 6, 3, 4, 1, 2};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px(f, x, 0), want[x]) << "x " << x;
}

TEST_F(LcdcTest, BankAndBaseGiveTheStartAddress) {
    // A buffer in the second 4 MB bank of SDRAM: bank bits 26..21 of LCDSADDR1 are
    // address bits 27..22.
    const uint32_t a = 0x0C5F0100;
    ram.at(a) = 0xA0;
    ram.at(a - 160) = 0xFF;  // the line before: must not show
    firmware_setup(a);
    // 0x0C5F0100 shifted right by 22 is 0x31; the half-word shift moves those address bits down by
    // one in the register.
    EXPECT_EQ(Lcdc::SADDR1_LCDBANK.get(lcdc.state().lcdsaddr1), 0x31u);
    const Frame f = glass.frame();
    EXPECT_EQ(px(f, 0, 0), 10);
    EXPECT_EQ(ram.lowest, a);
}

TEST_F(LcdcTest, PageWidthAndOffsetStepTheLines) {
    const uint32_t a = 0x0C300000;
    firmware_setup(a);
    // 80 half-words a line and 16 half-words skipped after each.
    w(Lcdc::LCDSADDR3, (16u << 9) | 80u);
    // A line now takes 160 + 32 = 192 bytes, so the end address has to move out to 240 * 192 for
    // the last line to be fetched.
    w(Lcdc::LCDSADDR2, 0x20000000u | (((a + 240 * 192) & 0x3FFFFFu) >> 1));
    ram.at(a + 192 * 1) = 0x90;
    ram.at(a + 160) = 0xFF;  // skipped
    ram.at(a + 192 * 239 + 159) = 0x03;
    const Frame f = glass.frame();
    EXPECT_EQ(px(f, 0, 1), 9);
    EXPECT_EQ(px(f, 0, 0), 0);
    for (int x = 0; x < 320; ++x) EXPECT_EQ(px(f, x, 0), 0) << x;
    EXPECT_EQ(px(f, 319, 239), 3);
}

TEST_F(LcdcTest, NothingAtOrPastTheEndAddressIsFetched) {
    const uint32_t a = 0x0C300000;
    // The whole buffer is black, so a line fetched past the shortened end would show as 15 instead
    // of 0.
    for (uint32_t i = 0; i < 38400; ++i) ram.at(a + i) = 0xFF;
    firmware_setup(a);
    w(Lcdc::LCDSADDR2, 0x20000000u | (((a + 160 * 100) & 0x3FFFFFu) >> 1));  // ends after line 99
    const Frame f = glass.frame();
    EXPECT_EQ(px(f, 319, 99), 15);
    EXPECT_EQ(px(f, 0, 100), 0);
    EXPECT_EQ(ram.highest, a + 160 * 100);
}

TEST_F(LcdcTest, GlassIsBlankWhileTheOutputIsOff) {
    const uint32_t a = 0x0C101FC8;
    for (uint32_t i = 0; i < 38400; ++i) ram.at(a + i) = 0xFF;
    firmware_setup(a);
    EXPECT_TRUE(glass.output_on());
    EXPECT_EQ(px(glass.frame(), 5, 5), 15);
    w(Lcdc::LCDCON1, 0x1C020);
    EXPECT_FALSE(glass.output_on());
    for (uint8_t g : glass.frame()) ASSERT_EQ(g, 0);
    w(Lcdc::LCDCON1, 0x1C021);
    EXPECT_EQ(px(glass.frame(), 5, 5), 15) << "the buffer is shown again unchanged";
}

TEST_F(LcdcTest, AFrameOutsideMemoryShowsWhiteAndDoesNotCrash) {
    firmware_setup(0x0BFFFF00);  // starts below SDRAM
    const Frame f = glass.frame();
    for (uint8_t g : f) ASSERT_EQ(g, 0);
}

// The timing fields against the board's panel (320 x 240, normal polarities, 40..120 frames
// a second): a bad set-up is a guest error once the output is on, told once.
struct TimingCase {
    const char* what;
    uint32_t lcdcon1;  // without ENVID
    uint32_t lcdcon2;
    uint32_t mclk;
    bool bad;
};
class LcdcTiming : public LcdcTest, public ::testing::WithParamInterface<TimingCase> {};
TEST_P(LcdcTiming, IsCheckedAgainstThePanelWhenTheOutputIsOn) {
    const TimingCase& c = GetParam();
    mclk.set(c.mclk);
    // The tests look at the growth of the error count from here, not at its absolute value.
    uint64_t errors = log_count(LogCat::GuestError);
    w(Lcdc::LCDCON1, c.lcdcon1);
    w(Lcdc::LCDCON2, c.lcdcon2);
    EXPECT_EQ(log_count(LogCat::GuestError), errors) << "nothing is checked while the output is off";
    // Both timing registers are already written, so turning the output on is what brings the
    // error. Writing the same value again must not add a second one.
    w(Lcdc::LCDCON1, c.lcdcon1 | Lcdc::CON1_ENVID);
    EXPECT_EQ(log_count(LogCat::GuestError) - errors, c.bad ? 1u : 0u) << c.what;
    w(Lcdc::LCDCON1, c.lcdcon1 | Lcdc::CON1_ENVID);
    EXPECT_EQ(log_count(LogCat::GuestError) - errors, c.bad ? 1u : 0u) << c.what << ": told once";
}
// CLKVAL sits in LCDCON1 from bit 12. In LCDCON2 the low 10 bits are LINEVAL and the field from
// bit 10 is HOZVAL: 0x13CEF gives 239 and 79, for 240 lines and (79 + 1) * 4 = 320 pixels.
constexpr TimingCase kTimings[] = {
    {"the firmware's: 54 Hz", 0x1C020, 0x13CEF, 64000000, false},
    {"CLKVAL 13: 116 Hz", 0x0D020, 0x13CEF, 64000000, false},
    {"CLKVAL 12: 126 Hz, too fast", 0x0C020, 0x13CEF, 64000000, true},
    {"CLKVAL 37: 41 Hz", 0x25020, 0x13CEF, 64000000, false},
    {"CLKVAL 38: 39.9 Hz, flickers", 0x26020, 0x13CEF, 64000000, true},
    {"CLKVAL 16, longest line pulse and delay, LINEBLANK 4: 58 Hz", 0x10F20, (4u << 21) | 0x13CEF, 64000000, false},
    {"CLKVAL 28, longest line pulse and delay, LINEBLANK 4: 33 Hz", 0x1CF20, (4u << 21) | 0x13CEF, 64000000, true},
    {"the firmware's at the 8 MHz board clock: 7 Hz", 0x1C020, 0x13CEF, 8000000, true},
    {"CLKVAL 0", 0x00020, 0x13CEF, 64000000, true},
    {"HOZVAL 39: 160 pixels", 0x1C020, 0x09CEF, 64000000, true},
    {"LINEVAL 119: 120 lines", 0x1C020, 0x13C77, 64000000, true},
    {"INVCLK", 0x1C030, 0x13CEF, 64000000, true},
    {"INVVD", 0x1C022, 0x13CEF, 64000000, true},
};
INSTANTIATE_TEST_SUITE_P(Lcdc, LcdcTiming, ::testing::ValuesIn(kTimings));

TEST_F(LcdcTest, TheFirmwaresTimingGivesAbout54FramesASecond) {
    w(Lcdc::LCDCON1, 0x1C020);
    w(Lcdc::LCDCON2, 0x13CEF);
    // 56 is twice CLKVAL 28, 88 the clocks a line takes and 240 the lines: 64 MHz / 56 / 88 / 240
    // is about 54.1.
    EXPECT_NEAR(lcdc.frame_rate_hz(), 64e6 / 56 / 88 / 240, 1e-9);
}

TEST_F(LcdcTest, RegistersReadBackAndResetToZero) {
    struct Case {
        uint32_t off, value;
    };
    using L = Lcdc;
    // The two address values are those firmware_setup() works out for a buffer at 0x0C101FC8.
    // LCDCON1 leaves the output off.
    const Case cases[] = {{L::LCDCON1, 0x1C020},   {L::LCDCON2, 0x13CEF},    {L::LCDSADDR1, 0x16080FE4},
                          {L::LCDSADDR2, 0x20085AE4}, {L::LCDSADDR3, 0x50},   {L::REDLUT, 1},
                          {L::GREENLUT, 2},        {L::BLUELUT, 3},          {L::DP1_2, 0xA5A5},
                          {L::DP4_7, 0xBA5DA65},   {L::DP3_5, 0xA5A5F},      {L::DP2_3, 0xD6B},
                          {L::DP5_7, 0xEB7B5ED},   {L::DP3_4, 0x7DBE},       {L::DP4_5, 0x7EBDF},
                          {L::DP6_7, 0x7FDFBFE},   {L::LCDCON3, 0},          {L::DITHMODE, 0x12210}};
    for (const auto& k : cases) {
        lcdc.write(k.off, k.value, 4);
        EXPECT_EQ(lcdc.read(k.off, 4), k.value) << "offset 0x" << std::hex << k.off;
    }
    // A one-byte read at the register's own offset gives the low byte of 0x12210.
    EXPECT_EQ(lcdc.read(Lcdc::DITHMODE, 1), 0x10u);
    lcdc.reset();
    for (const auto& k : cases) EXPECT_EQ(lcdc.read(k.off, 4), 0u);
}

struct PngTest : ::testing::Test {
    std::string dir = ::testing::TempDir();
    std::string path(const char* name) { return dir + "/" + name; }
};

TEST_F(PngTest, GreyLevelsAreStoredAs255Minus17G) {
    Frame f{};
    for (int x = 0; x < 16; ++x) f[x] = uint8_t(x);
    std::string err;
    ASSERT_TRUE(write_frame_png(f, path("levels.png"), &err)) << err;
    GreyImage img;
    ASSERT_TRUE(png_read_grey(path("levels.png"), &img, &err)) << err;
    ASSERT_EQ(img.width, 320);
    ASSERT_EQ(img.height, 240);
    // Level 0 is stored as 255 (white), level 5 as 170 and level 15 as 0 (black).
    for (int x = 0; x < 16; ++x) EXPECT_EQ(img.pixels[x], 255 - 17 * x);
    EXPECT_EQ(img.pixels[16], 255);
    std::string diff;
    EXPECT_TRUE(frame_matches(f, path("levels.png"), &diff)) << diff;
}

// A screenshot file and the front panel's picture are the same bytes: an 8-bit grey PNG of
// 320 x 240.
TEST_F(PngTest, FilesAndThePanelGetTheSameBytes) {
    Frame f{};
    // The row number is added because 320 * 7 is a multiple of 16: without it all rows would be
    // alike, and a mix-up of rows would go unnoticed.
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t((i * 7 + i / LCD_W) % 16);
    std::string err;
    ASSERT_TRUE(write_frame_png(f, path("same.png"), &err)) << err;
    std::FILE* in = std::fopen(path("same.png").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::string file;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) file.append(buf, n);
    std::fclose(in);
    const std::string mem = frame_png(f);
    EXPECT_EQ(file, mem);
    // Signature, then IHDR: 320 x 240, 8 bits, grey (colour type 0), not interlaced.
    ASSERT_GT(mem.size(), 33u);
    EXPECT_EQ(mem.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // The chunk type follows the 8-byte signature and a 4-byte length. The 13 data bytes start at
    // 16, and their 4-byte checksum ends at 33.
    EXPECT_EQ(mem.substr(12, 4), "IHDR");
    // The explicit length is needed because the text holds zero bytes. 0x0140 is 320 and 0xF0 is
    // 240.
    EXPECT_EQ(mem.substr(16, 13), std::string("\0\0\x01\x40\0\0\0\xf0\x08\0\0\0\0", 13));
    Frame back{};
    ASSERT_TRUE(read_frame_png(path("same.png"), &back, &err)) << err;
    EXPECT_EQ(back, f);
}

TEST_F(PngTest, MismatchNamesTheCountTheAreaAndTheFirstPixel) {
    Frame f{};
    std::string err, diff;
    ASSERT_TRUE(write_frame_png(f, path("white.png"), &err)) << err;
    // The file was written before these two changes, so it is still all white. The area reported
    // is the box around both pixels, with its corners included.
    f[size_t(7) * 320 + 12] = 15;
    f[size_t(9) * 320 + 30] = 5;
    EXPECT_FALSE(frame_matches(f, path("white.png"), &diff));
    EXPECT_NE(diff.find("2 pixels"), std::string::npos) << diff;
    EXPECT_NE(diff.find("(12, 7)-(30, 9)"), std::string::npos) << diff;
    EXPECT_NE(diff.find("first at (12, 7): the screen has grey 15, the file 0"), std::string::npos) << diff;
}

TEST_F(PngTest, UnusableFilesAreReportedNotCompared) {
    std::string err, diff;
    Frame f{};
    EXPECT_FALSE(frame_matches(f, path("missing.png"), &diff));
    EXPECT_NE(diff.find("missing.png"), std::string::npos) << diff;

    FILE* text = std::fopen(path("not.png").c_str(), "w");
    std::fputs("not a picture", text);
    std::fclose(text);
    EXPECT_FALSE(frame_matches(f, path("not.png"), &diff));

    // A valid grey PNG of the wrong size: the message must give the size found.
    GreyImage small{10, 10, std::vector<uint8_t>(100, 255)};
    ASSERT_TRUE(png_write_grey(path("small.png"), small, &err)) << err;
    EXPECT_FALSE(frame_matches(f, path("small.png"), &diff));
    EXPECT_NE(diff.find("10 x 10"), std::string::npos) << diff;

    GreyImage odd{320, 240, std::vector<uint8_t>(320 * 240, 255)};
    odd.pixels[321] = 100;  // no level maps to 100
    ASSERT_TRUE(png_write_grey(path("odd.png"), odd, &err)) << err;
    EXPECT_FALSE(frame_matches(f, path("odd.png"), &diff));
    EXPECT_NE(diff.find("pixel (1, 1) has grey 100"), std::string::npos) << diff;

    // The directory does not exist, so the write must fail and also leave a reason in `err`.
    EXPECT_FALSE(write_frame_png(f, path("no/such/dir/x.png"), &err));
    EXPECT_FALSE(err.empty());
}

}  // namespace
