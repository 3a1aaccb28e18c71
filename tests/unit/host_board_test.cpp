// The firmware's drivers compiled for the host and run against the chip models through
// the host binding: start-up, calibrated delays, the 100 Hz tick through sleep(), the
// console's pacing and input, and the runs the host has to end (watchdog, idle for ever,
// time limit, a fatal default handler).
#include <gtest/gtest.h>

#include <string>

#include "chip/clkpower.h"
#include "chip/uart.h"
#include "host/host_board.h"
#include "leds.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"
#include "uart.h"
#include "board/indicators.h"

namespace {

using sim::HostBoard;
using sim::HostStop;
using sim::ns_t;
using sim::NS_PER_MS;
using sim::NS_PER_S;

constexpr ns_t kFrame = 87500;  // one 8N1 byte at divisor 34 and 64 MHz
const std::string kBanner = "\n\n SYSTEM INFORMATION ";

int ticks = 0;
void IRQ_HANDLER count_tick() {
    ++ticks;
    I_ISPC = BIT_TIMER0;
}

TEST(HostBoard, StartUpProgramsTheClockAndSendsTheBanner) {
    HostBoard b;
    sys_init();
    EXPECT_EQ(b.clk().mclk_hz(), 64'000'000u);
    b.advance(10 * NS_PER_MS);
    EXPECT_EQ(b.uart0_output(), kBanner);
    EXPECT_EQ(b.indicators().segs_char(), ' ');
    EXPECT_FALSE(b.indicators().led_left());
}

TEST(HostBoard, SoftwareDelayIsCalibratedAgainstTimer3) {
    HostBoard b;
    sys_init();
    timers_init();
    ns_t t0 = b.now();
    sw_delay_ms(100);
    EXPECT_NEAR(static_cast<double>(b.now() - t0), 100.0 * NS_PER_MS, 1.0 * NS_PER_MS);
    t0 = b.now();
    timer3_delay_ms(5);
    EXPECT_NEAR(static_cast<double>(b.now() - t0), 5.0 * NS_PER_MS, 0.05 * NS_PER_MS);
}

TEST(HostBoard, KernelTickWakesSleepAHundredTimesASecond) {
    HostBoard b;
    sys_init();
    timers_init();
    ticks = 0;
    timer0_open_tick(count_tick, 100);
    ns_t t0 = b.now();
    int wakes = 0;
    while (b.now() < t0 + NS_PER_S) {
        sleep();
        ++wakes;
    }
    EXPECT_EQ(ticks, 100);
    EXPECT_EQ(wakes, 100);  // nothing else wakes the idle processor
    EXPECT_EQ(b.interrupts_taken(), 100u);
}

TEST(HostBoard, ConsoleOutputIsPacedByTheTransmitFifo) {
    HostBoard b;
    sys_init();
    b.advance(10 * NS_PER_MS);
    std::string text(64, 'x');
    ns_t t0 = b.now();
    uart0_puts(text.c_str());
    // The call returns once the last byte is in the FIFO: 16 queued plus one on the line.
    ns_t returned = b.now() - t0;
    EXPECT_GE(returned, (64 - 17) * kFrame);
    EXPECT_LT(returned, (64 - 15) * kFrame);
    b.advance(17 * kFrame);
    EXPECT_EQ(b.uart0_output(), kBanner + text);
}

TEST(HostBoard, ConsoleReadsWhatIsTyped) {
    HostBoard b;
    sys_init();
    b.type("42\n-7\n");
    EXPECT_EQ(uart0_getint(), 42);
    EXPECT_EQ(uart0_getint(), -7);
    EXPECT_EQ(b.uart0().rx_dropped(), 0u);
}

TEST(HostBoard, LedsAreOnPortB) {
    HostBoard b;
    sys_init();
    leds_init();
    led_on(LEFT_LED);
    EXPECT_TRUE(b.indicators().led_left());
    EXPECT_FALSE(b.indicators().led_right());
}

TEST(HostBoard, WatchdogLeftEnabledResetsTheBoard) {
    HostBoard b;
    // The reset clock: MCLK 51.2 MHz, 32768 counts at 1/129/16.
    constexpr ns_t kTimeout = 1320960000;
    try {
        for (;;) sleep();  // every source masked: only the watchdog ends this
    } catch (const HostStop& s) {
        EXPECT_NE(std::string(s.what()).find("watchdog"), std::string::npos) << s.what();
        EXPECT_GE(s.at, kTimeout);
        EXPECT_LT(s.at, kTimeout + NS_PER_MS);
    }
}

TEST(HostBoard, IdleThatNoInterruptEndsStopsAtTheIdleLimit) {
    HostBoard b;
    sys_init();  // the watchdog is off and every source masked
    b.set_idle_limit(2 * NS_PER_S);
    ns_t t0 = b.now();
    try {
        sleep();
        ADD_FAILURE() << "sleep returned";
    } catch (const HostStop& s) {
        EXPECT_GE(s.at, t0 + 2 * NS_PER_S);
        EXPECT_LT(s.at, t0 + 2 * NS_PER_S + 1000);  // sleep's own CLKCON access comes first
        EXPECT_NE(std::string(s.what()).find("idle"), std::string::npos) << s.what();
    }
}

TEST(HostBoard, TimeLimitEndsTheRun) {
    HostBoard b;
    sys_init();
    timers_init();
    timer0_open_tick(count_tick, 100);
    ticks = 0;
    ns_t limit = b.now() + 55 * NS_PER_MS;
    b.set_time_limit(limit);
    try {
        for (;;) sleep();
    } catch (const HostStop& s) {
        EXPECT_EQ(s.at, limit);
        EXPECT_EQ(ticks, 5);
        EXPECT_NE(std::string(s.what()).find("time limit"), std::string::npos);
    }
}

TEST(HostBoard, UnexpectedInterruptReachesTheFatalDefaultHandler) {
    HostBoard b;
    sys_init();
    timers_init();
    // Timer 0 unmasked with its default handler still in the slot.
    TCNTB0 = 100;
    TCON = 0x2;
    TCON = 0x1;
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER0);
    b.set_time_limit(b.now() + NS_PER_S);  // a failure ends as a HostStop, not a hang
    try {
        for (;;) (void)static_cast<uint32>(PDATG);
    } catch (const SysFatalHalt& h) {
        EXPECT_STREQ(h.handler, "isr_TIMER0_dummy");
        b.advance(50 * NS_PER_MS);
        EXPECT_NE(b.uart0_output().find("*** ERROR FATAL: ejecutando isr_TIMER0_dummy"), std::string::npos);
        EXPECT_EQ(b.indicators().segs_char(), '=');
    }
}

TEST(HostBoard, EmptySlotEndsTheRunWithItsAddress) {
    HostBoard b;
    // No start-up: the handler table is empty.
    INTCON = 1;
    WTCON = 0;
    TCNTB0 = 100;
    TCON = 0x2;
    TCON = 0x1;
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER0);
    b.set_time_limit(b.now() + NS_PER_S);
    try {
        for (;;) (void)static_cast<uint32>(PDATG);
    } catch (const HostStop& s) {
        EXPECT_NE(std::string(s.what()).find("0x0c7fff54"), std::string::npos) << s.what();
    }
}

// The slot the host binding calls is the one the boot monitor's vector would jump through:
// the source's own slot in vectored mode, pISR_IRQ otherwise, pISR_FIQ for an FIQ.
struct SlotCase {
    const char* what;
    uint32 intcon;
    uint32 intmod;
    const char* slot;
};
const SlotCase kSlots[] = {
    {"vectored IRQ", 0x1, 0, "0x0c7fff54"},
    {"non-vectored IRQ", 0x5, 0, "0x0c7fff18"},
    {"FIQ", 0x0, BIT_TIMER0, "0x0c7fff1c"},
};
class HostBoardSlots : public ::testing::TestWithParam<SlotCase> {};

TEST_P(HostBoardSlots, AnEmptySlotEndsTheRunNamingTheSourceAndTheSlot) {
    const SlotCase& c = GetParam();
    HostBoard b;
    INTCON = c.intcon;
    INTMOD = c.intmod;
    WTCON = 0;
    TCNTB0 = 100;
    TCON = 0x2;
    TCON = 0x1;
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER0);
    b.set_time_limit(b.now() + NS_PER_S);
    std::string why;
    try {
        for (;;) (void)static_cast<uint32>(PDATG);
    } catch (const HostStop& s) {
        why = s.what();
    }
    EXPECT_NE(why.find(std::string("(TIMER0) taken with no handler in the slot at ") + c.slot), std::string::npos)
        << c.what << ": " << why;
}
INSTANTIATE_TEST_SUITE_P(Modes, HostBoardSlots, ::testing::ValuesIn(kSlots));

}  // namespace
