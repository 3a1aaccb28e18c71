// UART0 as the console uses it: 8N1 at divisor 34 (114 286 baud at 64 MHz), FIFOs on,
// polled; output paced at the line rate, input from the host side with overrun counting.
#include <gtest/gtest.h>

#include <string>

#include "chip/uart.h"
#include "core/log.h"
#include "irq_recorder.h"

namespace sim {
namespace {

constexpr uint32_t ULCON = Uart::ULCON, UCON = Uart::UCON, UFCON = Uart::UFCON, UMCON = Uart::UMCON,
                   UTRSTAT = Uart::UTRSTAT, UERSTAT = Uart::UERSTAT, UFSTAT = Uart::UFSTAT, UTXH = Uart::UTXH,
                   URXH = Uart::URXH, UBRDIV = Uart::UBRDIV;
constexpr ns_t kFrame = 87500;  // 10 bits * 16 * 35 / 64 MHz

struct UartTest : ::testing::Test {
    EventQueue q;
    test::IrqRecorder irq{q};
    FixedMclk mclk{64'000'000};
    Uart u{Uart::kUart0, q, irq, mclk};
    std::vector<std::pair<ns_t, uint8_t>> sent;

    UartTest() {
        u.on_tx = [this](uint8_t b) { sent.emplace_back(q.now(), b); };
    }
    uint32_t rd(uint32_t off) { return u.read(off, 4); }
    void wr(uint32_t off, uint32_t v) { u.write(off, v, 4); }
    void console_init() {  // what uart0_init writes
        wr(UFCON, 1);
        wr(UMCON, 0);
        wr(ULCON, 3);
        wr(UBRDIV, 34);
        wr(UCON, 5);
    }
    void putbyte(uint8_t b) { u.write(UTXH, b, 1); }
};

TEST_F(UartTest, ResetValues) {
    EXPECT_EQ(rd(UTRSTAT), 0x6u);  // transmitter and its buffer empty
    EXPECT_EQ(rd(UFSTAT), 0u);
    EXPECT_EQ(rd(UCON), 0u);
}

TEST_F(UartTest, BytesLeaveOneFrameApartAtTheDivisorsRate) {
    console_init();
    EXPECT_EQ(u.byte_time_ns(), kFrame);
    q.run_until(1000);
    for (char c : std::string("abc")) putbyte(static_cast<uint8_t>(c));
    q.run_until(NS_PER_S);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], std::make_pair(1000 + kFrame, uint8_t{'a'}));
    EXPECT_EQ(sent[1], std::make_pair(1000 + 2 * kFrame, uint8_t{'b'}));
    EXPECT_EQ(sent[2], std::make_pair(1000 + 3 * kFrame, uint8_t{'c'}));
    // A byte written after the line went idle leaves one frame after its write.
    putbyte('d');
    q.run_until(NS_PER_S + kFrame);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3].first, NS_PER_S + kFrame);
}

TEST_F(UartTest, TransmitFifoFullFlagAndStatus) {
    console_init();
    putbyte(0);  // straight into the shift register
    for (int i = 1; i <= 15; ++i) putbyte(static_cast<uint8_t>(i));
    EXPECT_EQ(rd(UFSTAT), 15u << 4);
    EXPECT_EQ(rd(UTRSTAT) & 6u, 0u);
    putbyte(16);
    EXPECT_EQ(rd(UFSTAT), 1u << 9);  // full: count field 0, full flag
    uint64_t errors = log_count(LogCat::GuestError);
    putbyte(17);  // no room: lost, and said so
    EXPECT_EQ(log_count(LogCat::GuestError), errors + 1);
    q.run_until(kFrame);
    EXPECT_EQ(rd(UFSTAT), 15u << 4);
    q.run_until(NS_PER_S);
    ASSERT_EQ(sent.size(), 17u);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(sent[i].second, i);
    EXPECT_EQ(rd(UTRSTAT) & 6u, 6u);
}

TEST_F(UartTest, NothingLeavesWhileTheTransmitterIsDisabled) {
    wr(UFCON, 1);
    wr(UBRDIV, 34);
    wr(ULCON, 3);
    putbyte('x');
    q.run_until(NS_PER_MS);
    EXPECT_TRUE(sent.empty());
    wr(UCON, 5);
    q.run_until(2 * NS_PER_MS);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, NS_PER_MS + kFrame);
}

TEST_F(UartTest, ReceiveFifoDropsAndCountsWhenFull) {
    console_init();
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(u.line_receive(static_cast<uint8_t>('A' + i)));
    EXPECT_EQ(rd(UFSTAT), 1u << 8);  // full: count field 0, full flag
    EXPECT_FALSE(u.line_receive('!'));
    EXPECT_FALSE(u.line_receive('?'));
    EXPECT_EQ(u.rx_dropped(), 2u);
    EXPECT_EQ(rd(UERSTAT) & 1u, 1u);  // overrun, cleared by the read
    EXPECT_EQ(rd(UERSTAT), 0u);
    EXPECT_EQ(rd(URXH) & 0xFFu, uint32_t{'A'});
    EXPECT_EQ(rd(UFSTAT) & 0xFu, 15u);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(u.read(URXH, 1), uint32_t('A' + i));
    EXPECT_EQ(rd(UFSTAT), 0u);
    EXPECT_EQ(rd(UTRSTAT) & 1u, 0u);
    EXPECT_TRUE(u.line_receive('\n'));
    EXPECT_EQ(rd(UTRSTAT) & 1u, 1u);
}

TEST_F(UartTest, ReceiveErrorsAreFlaggedInUerstatUntilItIsRead) {
    console_init();
    EXPECT_TRUE(u.line_receive(0x03, Uart::UERSTAT_FRAME));
    EXPECT_TRUE(u.line_receive('a', 0));
    EXPECT_TRUE(u.line_receive(0x00, Uart::UERSTAT_PARITY | Uart::UERSTAT_BREAK));
    EXPECT_EQ(irq.count(Uart::kUart0.err_bit), 0u) << "UCON bit 6 clear: no error interrupt";
    EXPECT_EQ(rd(UERSTAT), 0xEu) << "parity, frame and break, collected";
    EXPECT_EQ(rd(UERSTAT), 0u) << "the read cleared them";
    EXPECT_EQ(u.read(URXH, 1), 0x03u) << "the byte is kept as sampled";
    EXPECT_EQ(u.read(URXH, 1), uint32_t{'a'});
    EXPECT_EQ(u.read(URXH, 1), 0x00u);
    wr(UCON, 5 | 1u << 6);  // the receive error interrupt on
    u.line_receive('b', Uart::UERSTAT_PARITY);
    EXPECT_EQ(irq.count(Uart::kUart0.err_bit), 1u);
    u.line_receive('c', Uart::UERSTAT_OVERRUN);  // only the FIFO itself can overrun
    EXPECT_EQ(rd(UERSTAT), Uart::UERSTAT_PARITY);
}

TEST_F(UartTest, DisabledReceiverDropsBytes) {
    EXPECT_FALSE(u.line_receive('a'));
    EXPECT_EQ(u.rx_dropped(), 1u);
    EXPECT_EQ(rd(UFSTAT), 0u);
}

TEST_F(UartTest, FifoResetBitsEmptyTheFifosAndClearThemselves) {
    console_init();
    u.line_receive('a');
    for (int i = 0; i < 4; ++i) putbyte('b');
    wr(UFCON, 1 | 2 | 4);
    EXPECT_EQ(rd(UFCON), 1u);
    EXPECT_EQ(rd(UFSTAT), 0u);
    q.run_until(NS_PER_S);
    EXPECT_EQ(sent.size(), 1u);  // only the byte already on the line
}

TEST_F(UartTest, LoopBackReceivesWhatIsSent) {
    console_init();
    wr(UCON, 5 | 0x20);
    putbyte('z');
    q.run_until(NS_PER_MS);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(rd(URXH), uint32_t{'z'});
}

struct FrameCase {
    uint32_t ulcon, ubrdiv, mclk;
    ns_t frame;
};
constexpr FrameCase kFrames[] = {
    {3, 34, 64'000'000, 87500},          // 8N1, the console
    {3 | 4, 34, 64'000'000, 96250},      // 8N2
    {3 | (5u << 3), 34, 64'000'000, 96250},  // 8E1
    {0, 0, 16'000'000, 7000},            // 5N1 at MCLK/16
    {3, 34, 8'000'000, 700000},          // 8N1 before the PLL is up
};

struct UartFrame : UartTest, ::testing::WithParamInterface<FrameCase> {};

TEST_P(UartFrame, FrameTimeFollowsLineSettingsDivisorAndMclk) {
    const FrameCase& c = GetParam();
    mclk.set(c.mclk);
    wr(ULCON, c.ulcon);
    wr(UBRDIV, c.ubrdiv);
    EXPECT_EQ(u.byte_time_ns(), c.frame);
}

INSTANTIATE_TEST_SUITE_P(Settings, UartFrame, ::testing::ValuesIn(kFrames));

TEST_F(UartTest, InterruptRequestsAtTriggerLevels) {
    console_init();
    wr(UFCON, 1 | (0u << 4) | (0u << 6));  // RX at 4 bytes, TX when empty
    for (int i = 0; i < 5; ++i) u.line_receive('r');
    EXPECT_EQ(irq.count(Uart::kUart0.rx_bit), 1u);
    putbyte('t');
    EXPECT_EQ(irq.count(Uart::kUart0.tx_bit), 1u);
}

}  // namespace
}  // namespace sim
