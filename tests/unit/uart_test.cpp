// The UART0 console: its set-up, the number conversions and the line reader (line ends,
// erasing, bounded buffers).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>

#include "recording_bus.h"
#include "s3c44b0x.h"
#include "uart.h"

namespace {

// A terminal on UART0: bytes typed by the test are served through UFSTAT0/URXH0, bytes sent
// are collected. Reading past what was typed throws instead of spinning for ever.
class Terminal : public RecordingBus {
public:
    void type(const std::string& s) { rx.insert(rx.end(), s.begin(), s.end()); }
    std::string sent() const {
        std::string out;
        for (const auto& w : writes_to(UTXH0.address)) out += static_cast<char>(w.value);
        return out;
    }
    uint32 ufstat = 0;  // what UFSTAT0 reads while a byte is waiting (count 1 by default)

    uint32 read(uint32 addr, unsigned size) override {
        if (addr == UFSTAT0.address) {
            RecordingBus::read(addr, size);
            if (!rx.empty()) return ufstat != 0 ? ufstat : 1;
            if (++idle_polls > 1000) throw std::runtime_error("the console read past the typed input");
            return 0;
        }
        if (addr == URXH0.address) {
            RecordingBus::read(addr, size);
            if (rx.empty()) throw std::runtime_error("URXH0 read with nothing received");
            uint8_t b = static_cast<uint8_t>(rx.front());
            rx.pop_front();
            idle_polls = 0;
            return 0xFFFFFF00u | b;  // upper bits are not data
        }
        return RecordingBus::read(addr, size);
    }

    std::deque<char> rx;

private:
    int idle_polls = 0;
};

TEST(Uart, InitWritesTheLineSettingsInOrder) {
    RecordingBus bus;
    uart0_init();
    EXPECT_EQ(bus.writes(), (std::vector<RegWrite>{{UFCON0.address, 1},
                                                   {UMCON0.address, 0},
                                                   {ULCON0.address, 3},
                                                   {UBRDIV0.address, 34},
                                                   {UCON0.address, 5}}));
}

TEST(Uart, PutcharWaitsWhileTheTransmitFifoIsFull) {
    RecordingBus bus;
    bus.queue(UFSTAT0.address, {UFSTAT_TX_FULL, UFSTAT_TX_FULL, 0});
    uart0_putchar('x');
    ASSERT_EQ(bus.log.size(), 4u);
    EXPECT_EQ(bus.log[3], (Access{Access::Write, UTXH0.address, 'x', 1}));
}

TEST(Uart, PutsSendsEveryByteUnchangedWithoutTheNul) {
    Terminal t;
    uart0_puts("a\nb\xF1");
    EXPECT_EQ(t.sent(), "a\nb\xF1");
}

struct IntCase {
    int32 value;
    const char* text;
};
class PutInt : public ::testing::TestWithParam<IntCase> {};
TEST_P(PutInt, SendsTheDecimalText) {
    Terminal t;
    uart0_putint(GetParam().value);
    EXPECT_EQ(t.sent(), GetParam().text);
}
constexpr IntCase kPutInt[] = {
    {0, "0"},         {-7, "-7"},           {-45, "-45"},          {1234, "1234"},
    {99999999, "99999999"}, {-9999999, "-9999999"},
    // Longer than eight characters: printed in full.
    {123456789, "123456789"}, {INT32_MAX, "2147483647"}, {-100000000, "-100000000"},
    {INT32_MIN, "-2147483648"},
};
INSTANTIATE_TEST_SUITE_P(Uart, PutInt, ::testing::ValuesIn(kPutInt));

struct HexCase {
    uint32 value;
    const char* text;
};
class PutHex : public ::testing::TestWithParam<HexCase> {};
TEST_P(PutHex, SendsLowerCaseHexWithoutPrefixOrLeadingZeros) {
    Terminal t;
    uart0_puthex(GetParam().value);
    EXPECT_EQ(t.sent(), GetParam().text);
}
constexpr HexCase kPutHex[] = {
    {0, "0"}, {10, "a"}, {255, "ff"}, {0x1234ABCD, "1234abcd"}, {0xFFFFFFFF, "ffffffff"},
};
INSTANTIATE_TEST_SUITE_P(Uart, PutHex, ::testing::ValuesIn(kPutHex));

struct GetIntCase {
    const char* typed;
    int32 value;
};
class GetInt : public ::testing::TestWithParam<GetIntCase> {};
TEST_P(GetInt, ConvertsTheLine) {
    Terminal t;
    t.type(GetParam().typed);
    EXPECT_EQ(uart0_getint(), GetParam().value) << "typed: " << ::testing::PrintToString(std::string(GetParam().typed));
    // The line is consumed up to its end (the LF of a CR LF is left for the next read to skip).
    EXPECT_TRUE(t.rx.empty() || (t.rx.size() == 1 && t.rx.front() == '\n'));
}
constexpr GetIntCase kGetInt[] = {
    {"42\n", 42},
    {"\n", 0},
    {"-0\n", 0},
    {"-\n", 0},
    {"007\n", 7},
    {"-12\n", -12},
    // Enter on an ordinary terminal: CR, or CR LF.
    {"12\r", 12},
    {"12\r\n", 12},
    // Erasing: backspace or DEL removes the character before it; at the start it does nothing.
    {"4\x08" "2\n", 2},
    {"13\x7f" "2\n", 12},
    {"\x08" "5\n", 5},
    {"-\x08" "5\n", 5},
    // Other characters still count as digits of value c - '0'.
    {"12a\n", 169},
    {" 1\n", -159},
    // Wrapping 32-bit arithmetic.
    {"2147483647\n", INT32_MAX},
    {"-2147483648\n", INT32_MIN},
    {"2147483648\n", INT32_MIN},
    {"4294967297\n", 1},
};
INSTANTIATE_TEST_SUITE_P(Uart, GetInt, ::testing::ValuesIn(kGetInt));

// The checked reader: a plain decimal number from 0 to max, blanks around it ignored.
struct GetNumCase {
    const char* typed;
    uint32 max;
    bool ok;
    uint32 value;  // when ok
};
class GetNum : public ::testing::TestWithParam<GetNumCase> {};
TEST_P(GetNum, TakesOnlyAPlainNumberInRange) {
    const GetNumCase& c = GetParam();
    Terminal t;
    t.type(c.typed);
    uint32 value = 777;
    EXPECT_EQ(uart0_getnum(c.max, &value), c.ok ? TRUE : FALSE) << ::testing::PrintToString(std::string(c.typed));
    EXPECT_EQ(value, c.ok ? c.value : 777u) << "untouched when refused";
    EXPECT_TRUE(t.rx.empty() || (t.rx.size() == 1 && t.rx.front() == '\n'));
}
constexpr GetNumCase kGetNum[] = {
    {"42\n", 255, true, 42},
    {"0\n", 255, true, 0},
    {"007\n", 255, true, 7},
    {"255\n", 255, true, 255},
    {" 5\n", 255, true, 5},
    {"5 \n", 255, true, 5},
    {" 42 \n", 255, true, 42},
    {"\t7\t\n", 255, true, 7},
    {"12\r\n", 255, true, 12},
    {"43\x08" "2\n", 255, true, 42},  // erased before the line ends
    {"8\n", 8, true, 8},
    {"4294967295\n", 0xFFFFFFFF, true, 0xFFFFFFFF},
    // Refused.
    {"256\n", 255, false, 0},
    {"300\n", 255, false, 0},
    {"264\n", 255, false, 0},
    {"9\n", 8, false, 0},
    {"-1\n", 255, false, 0},
    {"-0\n", 255, false, 0},
    {"+5\n", 255, false, 0},
    {"1O\n", 255, false, 0},
    {"12a\n", 255, false, 0},
    {"4 2\n", 255, false, 0},
    {"\n", 255, false, 0},
    {"   \n", 255, false, 0},
    {"5\x01\n", 255, false, 0},
    {"4294967296\n", 0xFFFFFFFF, false, 0},
    {"99999999999999999999999\n", 0xFFFFFFFF, false, 0},
    {"1000000000000000000000000000000000005\n", 255, false, 0},
};
INSTANTIATE_TEST_SUITE_P(Uart, GetNum, ::testing::ValuesIn(kGetNum));

struct GetHexCase {
    const char* typed;
    uint32 value;
};
class GetHex : public ::testing::TestWithParam<GetHexCase> {};
TEST_P(GetHex, ConvertsTheLineSkippingNonHexCharacters) {
    Terminal t;
    t.type(GetParam().typed);
    EXPECT_EQ(uart0_gethex(), GetParam().value);
}
constexpr GetHexCase kGetHex[] = {
    {"1F\n", 31},          {"ff\n", 255},          {"\n", 0},
    {"0x1f\n", 0x1F},      {"de ad\n", 0xDEAD},    {"12\r\n", 0x12},
    {"-1\n", 1},           {"ABCDEF09\n", 0xABCDEF09},
    {"1ffffffff\n", 0xFFFFFFFF},  // wraps: only the last eight digits remain
    {"f\x08" "e\n", 0xE},
};
INSTANTIATE_TEST_SUITE_P(Uart, GetHex, ::testing::ValuesIn(kGetHex));

TEST(UartLines, CrLfIsOneLineEnd) {
    Terminal t;
    t.type("ab\r\ncd\n");
    char a[16], b[16];
    uart0_gets_n(a, sizeof a);
    uart0_gets_n(b, sizeof b);
    EXPECT_STREQ(a, "ab");
    EXPECT_STREQ(b, "cd");
    EXPECT_TRUE(t.rx.empty());
}

TEST(UartLines, EmptyLinesAfterACrAreKept) {
    Terminal t;
    // CR CR: two Enter presses; CR LF LF: a line and an empty one.
    t.type("ab\r\rx\r\n\n");
    char l[4][16];
    for (auto& line : l) uart0_gets_n(line, sizeof line);
    EXPECT_STREQ(l[0], "ab");
    EXPECT_STREQ(l[1], "");
    EXPECT_STREQ(l[2], "x");
    EXPECT_STREQ(l[3], "");
}

TEST(UartLines, ALoneCrEndsTheLineWithoutWaitingForMore) {
    Terminal t;
    t.type("7\r");
    EXPECT_EQ(uart0_getint(), 7);  // the terminal throws if anything more is read
}

TEST(UartLines, ALongLineKeepsItsFirstCharactersAndDropsTheRest) {
    Terminal t;
    t.type("abcdefgh\nxy\n");
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    uart0_gets_n(buf, 4);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(std::string(buf + 4, 4), "####") << "nothing written past the given size";
    uart0_gets_n(buf, 4);
    EXPECT_STREQ(buf, "xy") << "the rest of the long line was discarded, not left for the next read";
}

TEST(UartLines, ErasingPastTheEndOfAFullBufferErasesTheDroppedCharactersFirst) {
    Terminal t;
    t.type("abcde\x08\x08\x08z\n");
    char buf[4];
    uart0_gets_n(buf, sizeof buf);
    EXPECT_STREQ(buf, "abz");
}

TEST(UartLines, SizeOneHoldsOnlyTheNulAndSizeZeroWritesNothing) {
    Terminal t;
    t.type("abc\nd\n");
    char buf[2] = {'#', '#'};
    uart0_gets_n(buf, 1);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], '#');
    buf[0] = '#';
    uart0_gets_n(buf, 0);
    EXPECT_EQ(buf[0], '#');
    EXPECT_TRUE(t.rx.empty());
}

TEST(UartLines, GetsKeepsAt255Characters) {
    Terminal t;
    t.type(std::string(300, 'q') + "\n");
    char buf[256 + 8];
    std::memset(buf, '#', sizeof buf);
    uart0_gets(buf);
    EXPECT_EQ(std::string(buf), std::string(255, 'q'));
    EXPECT_EQ(buf[256], '#');
}

TEST(UartLines, ANumberLineLongerThanTheBufferStillEndsAtItsLineFeed) {
    Terminal t;
    t.type(std::string(255, '0') + "123\n42\n");
    EXPECT_EQ(uart0_getint(), 0) << "the digits beyond 255 characters are dropped";
    EXPECT_EQ(uart0_getint(), 42);
}

TEST(Uart, GetcharTakesAByteFromAFullFifoWhoseCountReadsZero) {
    Terminal t;
    t.ufstat = 0x100;  // 16 bytes in: count field 0, full flag set
    t.type("Z");
    EXPECT_EQ(uart0_getchar(), 'Z');
}

}  // namespace
