// CLKCON's peripheral clock enables and the power modes on the wired board: a block without
// its clock keeps its state, holds its counts and cannot be reached over the bus; SL_IDLE
// stops every clock but the LCD controller's, STOP every one but the real-time clock's,
// and only an external interrupt ends a STOP.
#include <gtest/gtest.h>

#include "board/board_models.h"
#include "core/log.h"

namespace sim {
namespace {

// Drives the wired board models through a memory map, rewrites CLKCON, and moves a shared event
// queue forward to see what ran and what stood still. Bus accesses go through rd and wr, while
// counts, modes and pending interrupts are read straight from the models, which still answer when
// a gated block reads 0 on the bus. Order matters in the gating tests: the block is set up with
// its clock on, gated, given time to pass, then ungated, and what it had left is measured from
// that moment.
constexpr uint32_t kClkcon = ClkPower::kBase + ClkPower::CLKCON;

// GoogleTest builds a new fixture for each test, so a gated clock or an entered mode cannot leak
// into the next one. The times worked out in the tests rest on the 64 MHz set in the constructor.
struct Gates : ::testing::Test {
    // Declared before b, because members are built in declaration order and b is initialised from
    // q.
    EventQueue q;
    BoardModels b{q};
    MemoryMap mem;
    Gates() {
        b.wire(mem);
        b.clk.write(ClkPower::PLLCON, 0x38021, 4);  // 64 MHz
    }
    uint32_t rd(uint32_t a) { return mem.io_read(a, 4); }
    void wr(uint32_t a, uint32_t v) { mem.io_write(a, v, 4); }
    // Replaces the whole register, so a caller passes the enables it wants kept: CLK_ALL & ~x
    // gates x, and 0 gates everything that has an enable.
    void clkcon(uint32_t v) { wr(kClkcon, v); }
};

// A register of each gated block, and the enable its bus interface needs.
struct GateCase {
    const char* block;
    uint32_t addr;
    // Nonzero, so that a gated read of 0 differs from the stored state.
    uint32_t value;
    // The bit the test clears. In the last two rows it is the clock of the bridge in front of the
    // block, which is why TCNTB0 appears twice with different enables.
    uint32_t enable;
};
const GateCase kGateCases[] = {
    {"UART0 UBRDIV0", 0x01D00028, 34, ClkPower::CLK_UART0},
    {"UART1 UBRDIV1", 0x01D04028, 12, ClkPower::CLK_UART1},
    {"timers TCNTB0", 0x01D5000C, 4000, ClkPower::CLK_PWMTIMER},
    {"ADC ADCPSR", 0x01D40004, 19, ClkPower::CLK_ADC},
    {"ports PCONG", 0x01D20040, 0xF5FF, ClkPower::CLK_GPIO},
    {"RTC TICNT", 0x01D7008C, 0x7F, ClkPower::CLK_RTC},
    {"LCD LCDSADDR3", 0x01F00010, 0x50, ClkPower::CLK_LCDC},
    {"watchdog WTDAT behind the peripheral bus's bridge", 0x01D30004, 0x1234, ClkPower::CLK_BDMA},
    {"timers without the bridge", 0x01D5000C, 4000, ClkPower::CLK_BDMA},
};
// GoogleTest finds this by argument-dependent lookup and prints the block's name for a parameter
// instead of its raw bytes.
void PrintTo(const GateCase& c, std::ostream* os) { *os << c.block; }
struct GatedBlock : Gates, ::testing::WithParamInterface<GateCase> {};

TEST_P(GatedBlock, ReadsZeroLosesWritesAndKeepsItsState) {
    const GateCase& c = GetParam();
    wr(c.addr, c.value);
    // Sampled after the set-up write, so the differences below count from the gating: 1 after
    // three gated accesses, 2 once a second spell has begun.
    uint64_t errors = log_count(LogCat::GuestError);
    clkcon(ClkPower::CLK_ALL & ~c.enable);
    EXPECT_EQ(rd(c.addr), 0u) << c.block;
    // One more than the stored value, so a write that got through would show after ungating:
    // UBRDIV0 would read 35 instead of 34.
    wr(c.addr, c.value + 1);
    EXPECT_EQ(rd(c.addr), 0u);
    EXPECT_EQ(log_count(LogCat::GuestError) - errors, 1u) << "the spell's first access is told, once";
    clkcon(ClkPower::CLK_ALL);
    EXPECT_EQ(rd(c.addr), c.value) << "the state survives; the write while gated was lost";
    clkcon(ClkPower::CLK_ALL & ~c.enable);
    rd(c.addr);
    EXPECT_EQ(log_count(LogCat::GuestError) - errors, 2u) << "a new spell is told again";
}
INSTANTIATE_TEST_SUITE_P(Blocks, GatedBlock, ::testing::ValuesIn(kGateCases));

TEST_F(Gates, BlocksOnTheSystemBusNeedNoEnable) {
    // Clears the bridge's enable too. If CLKCON itself were gated, a program could not turn a
    // clock back on.
    clkcon(0);
    wr(Intc::kBase + Intc::INTMSK, 0x1234);
    EXPECT_EQ(rd(Intc::kBase + Intc::INTMSK), 0x1234u);
    EXPECT_EQ(rd(kClkcon), 0u) << "the clock controller itself stays reachable";
}

// Timer 0 at 400 kHz (prescaler 9, 1/16) from 1000: 2.5 ms to its underflow.
void start_timer0(Gates& g) {
    g.wr(Timers::kBase + Timers::TCFG0, 9);
    g.wr(Timers::kBase + Timers::TCFG1, 3);
    g.wr(Timers::kBase + Timers::tcntb(0), 1000);
    // The update loads the counter from TCNTB0 and has to come before the start, which sets it
    // running.
    g.wr(Timers::kBase + Timers::TCON, Timers::tcon_update(0));
    g.wr(Timers::kBase + Timers::TCON, Timers::tcon_start(0));
}

TEST_F(Gates, TimersHoldTheirCountsWhileTheirClockIsOff) {
    start_timer0(*this);
    q.run_until(q.now() + 1 * NS_PER_MS);
    // 1 ms at 400 kHz is 400 steps, and 1000 - 400 = 600.
    EXPECT_EQ(b.timers.count(0), 600);
    clkcon(ClkPower::CLK_ALL & ~ClkPower::CLK_PWMTIMER);
    q.run_until(q.now() + 5 * NS_PER_MS);
    EXPECT_EQ(b.timers.count(0), 600) << "held";
    EXPECT_EQ(b.intc.state().intpnd & irq::bit(irq::TIMER0), 0u);
    clkcon(ClkPower::CLK_ALL);
    // The 600 steps left take 2.5 us each, 1.5 ms together. Stopping 1 ns short and then stepping
    // 1 ns pins the underflow to its exact moment.
    q.run_until(q.now() + 1500 * NS_PER_US - 1);
    EXPECT_EQ(b.intc.state().intpnd & irq::bit(irq::TIMER0), 0u);
    q.run_until(q.now() + 1);
    EXPECT_NE(b.intc.state().intpnd & irq::bit(irq::TIMER0), 0u) << "the rest of the count, 1.5 ms, after the clock is back";
}

TEST_F(Gates, Uart0ByteOnTheLineWaitsAndTheReceiverTakesNothing) {
    std::vector<ns_t> sent;
    b.uart0.on_tx = [&](uint8_t) { sent.push_back(q.now()); };
    for (auto [off, v] : {std::pair{Uart::UFCON, 1u}, {Uart::ULCON, 3u}, {Uart::UBRDIV, 34u}, {Uart::UCON, 5u}})
        wr(Uart::kBase0 + off, v);
    // Taken after the divisor is written, since the frame time follows from the baud rate. The
    // frame has to outlast the 40 us run below, or the byte would be out before the clock stops.
    const ns_t t0 = q.now(), frame = b.uart0.byte_time_ns();
    wr(Uart::kBase0 + Uart::UTXH, 'x');
    q.run_until(t0 + 40 * NS_PER_US);
    clkcon(ClkPower::CLK_ALL & ~ClkPower::CLK_UART0);
    EXPECT_FALSE(b.uart0.line_receive('a')) << "no clock samples the line";
    q.run_until(t0 + 2 * NS_PER_MS);
    EXPECT_TRUE(sent.empty());
    clkcon(ClkPower::CLK_ALL);
    q.run_until(t0 + 4 * NS_PER_MS);
    ASSERT_EQ(sent.size(), 1u);
    // 40 us of the frame had passed at the gate, so frame - 40 us remain when the clock returns at
    // t0 + 2 ms.
    EXPECT_EQ(sent[0], t0 + frame + 2 * NS_PER_MS - 40 * NS_PER_US);
    EXPECT_EQ(rd(Uart::kBase0 + Uart::UFSTAT) & 0xFu, 0u);
}

TEST_F(Gates, AConversionWaitsForTheAdcClock) {
    wr(Adc::kBase + Adc::ADCPSR, 19);  // 10 us a conversion at 64 MHz, after one ADC clock
    const ns_t t0 = q.now(), whole = b.adc.adc_clock_ns() + b.adc.conversion_ns();
    wr(Adc::kBase + Adc::ADCCON, Adc::CON_START);
    q.run_until(t0 + 5 * NS_PER_US);
    clkcon(ClkPower::CLK_ALL & ~ClkPower::CLK_ADC);
    q.run_until(t0 + 1 * NS_PER_MS);
    EXPECT_EQ(b.adc.conversions(), 0u);
    clkcon(ClkPower::CLK_ALL);
    // 5 us ran before the gate, so the end falls whole - 5 us after the clock returns at t0 + 1
    // ms. One nanosecond earlier the result must still be outstanding.
    q.run_until(t0 + 1 * NS_PER_MS + whole - 5 * NS_PER_US - 1);
    EXPECT_EQ(b.adc.conversions(), 0u);
    q.run_until(q.now() + 1);
    EXPECT_EQ(b.adc.conversions(), 1u) << "what was left of it, after the clock is back";
}

TEST_F(Gates, LcdWithoutItsClockShowsNothing) {
    b.lcdc.write(Lcdc::LCDCON1, 1, 4);  // ENVID
    EXPECT_TRUE(b.glass.output_on());
    // ENVID is not touched again, so the picture's return below shows that the controller kept its
    // set-up.
    clkcon(ClkPower::CLK_ALL & ~ClkPower::CLK_LCDC);
    EXPECT_FALSE(b.glass.output_on());
    clkcon(ClkPower::CLK_ALL);
    EXPECT_TRUE(b.glass.output_on());
}

TEST_F(Gates, Eint4To7NeedTheGpioClock) {
    wr(Ports::kBase + Ports::PCONG, 0xF5FF);
    // One hex digit per pin, pin 0 rightmost: the 2s ask for a falling edge on pins 1, 2, 6 and 7.
    wr(Ports::kBase + Ports::EXTINT, 0x22000220);
    clkcon(ClkPower::CLK_ALL & ~ClkPower::CLK_GPIO);
    b.ports.set_input(Ports::G, 6, false);  // a push button
    b.ports.set_input(Ports::G, 1, false);  // the key line, EINT1
    EXPECT_EQ(b.intc.state().intpnd, irq::bit(irq::EINT1));
    clkcon(ClkPower::CLK_ALL);
    // Pin 6 is already low and cannot fall again, so another pin supplies the fresh edge. EINT4 to
    // EINT7 share one request bit.
    b.ports.set_input(Ports::G, 7, false);
    EXPECT_EQ(b.intc.state().intpnd, irq::bit(irq::EINT1) | irq::bit(irq::EINT4567));
}

// The modes: what runs, what wakes.
TEST_F(Gates, StopHoldsEveryCountButTheClocksAndOnlyAnExternalInterruptEndsIt) {
    start_timer0(*this);
    wr(Watchdog::kBase + Watchdog::WTCNT, 0x8000);  // running since reset
    wr(Rtc::kBase + Rtc::RTCCON, 1);
    wr(Ports::kBase + Ports::PCONG, 0xF5FF);  // EINT pins, EXTINT 0: low level
    q.run_until(q.now() + 1 * NS_PER_MS);
    uint16_t wd = b.watchdog.count();
    uint32_t sec = rd(Rtc::kBase + Rtc::BCDSEC);
    clkcon(ClkPower::CLK_ALL | ClkPower::CLKCON_STOP);
    EXPECT_EQ(b.clk.mode(), ClkPower::Mode::Stop);
    EXPECT_TRUE(b.clk.idle_requested());
    // Far longer than the 1.5 ms timer 0 has left, and long enough for the seconds register to
    // change.
    q.run_until(q.now() + 2 * NS_PER_S);
    EXPECT_EQ(b.timers.count(0), 600);
    EXPECT_EQ(b.watchdog.count(), wd) << "the watchdog runs on MCLK: stopped too";
    EXPECT_FALSE(b.clk.wake_due(true)) << "an IRQ line does not end a STOP";
    // A request from inside the chip is not an external interrupt, so it must not end the STOP
    // either.
    b.intc.request(irq::TIMER0);
    EXPECT_FALSE(b.clk.wake_due(false));
    // INTMSK still has its reset value, so the key wakes the chip although its interrupt cannot
    // reach the core. The key pulls the pin low, the level EXTINT 0 waits for.
    b.keypad_matrix.key(5, true);  // EINT1, masked
    EXPECT_EQ(b.clk.lock_time_ns(), 512 * NS_PER_US) << "LOCKTIME 0xFFF: 4096 periods of 8 MHz";
    const ns_t key = q.now();
    q.run_until(key + 512 * NS_PER_US - 1);
    EXPECT_FALSE(b.clk.wake_due(false)) << "the PLL is still locking";
    q.run_until(key + 512 * NS_PER_US);
    EXPECT_TRUE(b.clk.wake_due(false));
    b.clk.wake();
    EXPECT_EQ(b.clk.mode(), ClkPower::Mode::Normal);
    EXPECT_EQ(rd(kClkcon), ClkPower::CLK_ALL) << "the STOP bit reads 0 again";
    EXPECT_NE(rd(Rtc::kBase + Rtc::BCDSEC), sec) << "the real-time clock counted through the STOP";
    q.run_until(q.now() + 1500 * NS_PER_US);
    EXPECT_EQ(b.timers.count(0), 0) << "the timer goes on from its count";
}

TEST_F(Gates, TheClocksAlarmEndsAStop) {
    wr(Rtc::kBase + Rtc::RTCCON, 1);
    wr(Rtc::kBase + Rtc::ALMSEC, 0x03);
    wr(Rtc::kBase + Rtc::RTCALM, Rtc::RTCALM_ALMEN | 1);  // at second 03 (the clock is at 00)
    clkcon(ClkPower::CLK_ALL | ClkPower::CLKCON_STOP);
    // The clock stands at :00, so next_second() is :01 and one second more is :02, still short of
    // the alarm.
    q.run_until(b.rtc.next_second() + NS_PER_S);  // :02
    EXPECT_FALSE(b.clk.wake_due(false));
    q.run_until(b.rtc.next_second());  // :03
    // The alarm starts the PLL's lock like any other wake-up, so the wake is due only after the
    // lock time.
    q.run_until(q.now() + b.clk.lock_time_ns());
    EXPECT_TRUE(b.clk.wake_due(false));
}

TEST_F(Gates, SlIdleRunsOnlyTheLcdAndEndsLikeIdle) {
    start_timer0(*this);
    b.lcdc.write(Lcdc::LCDCON1, 1, 4);
    uint64_t errors = log_count(LogCat::GuestError);
    clkcon(ClkPower::CLK_LCDC | ClkPower::CLKCON_SL_IDLE | ClkPower::CLKCON_IDLE);  // 0x46
    EXPECT_EQ(log_count(LogCat::GuestError), errors);
    EXPECT_EQ(b.clk.mode(), ClkPower::Mode::SlIdle);
    EXPECT_EQ(b.clk.running_clocks(), ClkPower::CLK_LCDC);
    EXPECT_TRUE(b.glass.output_on());
    q.run_until(q.now() + 10 * NS_PER_MS);
    EXPECT_EQ(b.timers.count(0), 1000) << "held from the start";
    // Unlike STOP, this mode ends on the IRQ line, with no lock time to wait for.
    EXPECT_TRUE(b.clk.wake_due(true));
    b.clk.wake();
    EXPECT_EQ(rd(kClkcon), ClkPower::CLK_LCDC | ClkPower::CLKCON_SL_IDLE) << "the option stays, IDLE reads 0";
    EXPECT_EQ(b.clk.running_clocks(), ClkPower::CLK_LCDC) << "only the LCD's clock was left enabled";
    // With other clocks left on the chip's rule is broken: told.
    clkcon(ClkPower::CLK_ALL | ClkPower::CLKCON_SL_IDLE | ClkPower::CLKCON_IDLE);
    EXPECT_EQ(log_count(LogCat::GuestError) - errors, 1u);
    // The mode overrides the enables: the extra clocks are reported and stopped all the same.
    EXPECT_EQ(b.clk.running_clocks(), ClkPower::CLK_LCDC);
}

TEST_F(Gates, TheSlIdleOptionAloneDoesNothingAndIdleKeepsTheEnabledClocks) {
    // SL_IDLE selects the kind of idle; it takes the IDLE bit to enter one.
    clkcon(ClkPower::CLK_ALL | ClkPower::CLKCON_SL_IDLE);
    EXPECT_FALSE(b.clk.idle_requested());
    EXPECT_EQ(b.clk.mode(), ClkPower::Mode::Normal);
    clkcon(ClkPower::CLK_ALL | ClkPower::CLKCON_IDLE);
    EXPECT_EQ(b.clk.mode(), ClkPower::Mode::Idle);
    EXPECT_EQ(b.clk.running_clocks(), ClkPower::CLK_ALL);
    EXPECT_FALSE(b.clk.wake_due(false));
    EXPECT_TRUE(b.clk.wake_due(true));
}

}  // namespace
}  // namespace sim
