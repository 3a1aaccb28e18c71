// The six PWM timers of the S3C44B0X at MCLK = 64 MHz. Timer 0 is an interrupt source (the
// kernel's tick); timer 3 is a polled time base for delays, a 0.1 ms stopwatch and a
// time-out; and a software delay loop is calibrated against the stopwatch.
//
// Timer 0 and timer 3 are programmed independently: each set-up rewrites only its own
// prescaler byte of TCFG0, its own divider nibble of TCFG1 and its own field of TCON.
#include "timers.h"

#include "s3cev40.h"
#include "system.h"

namespace {

constexpr unsigned TIMER0_SHIFT = TCON_SHIFT(0);
constexpr unsigned TIMER3_SHIFT = TCON_SHIFT(3);
constexpr unsigned PRESCALER0_SHIFT = TCFG0_PRESCALER01_SHIFT;
constexpr unsigned PRESCALER1_SHIFT = TCFG0_PRESCALER23_SHIFT;
constexpr unsigned MUX0_SHIFT = TCFG1_MUX_SHIFT(0);
constexpr unsigned MUX3_SHIFT = TCFG1_MUX_SHIFT(3);
constexpr uint32 DIV_2 = TCFG1_DIV_2;
constexpr uint32 DIV_8 = TCFG1_DIV_8;
constexpr uint32 DIV_32 = TCFG1_DIV_32;

// Manual update of all six timers, none started.
constexpr uint32 TCON_UPDATE_ALL = TCON_TIMER(0, TCON_UPDATE) | TCON_TIMER(1, TCON_UPDATE) | TCON_TIMER(2, TCON_UPDATE) |
                                   TCON_TIMER(3, TCON_UPDATE) | TCON_TIMER(4, TCON_UPDATE) | TCON_TIMER(5, TCON_UPDATE);

// Longest timer0_open_ms period: ms x 10 must fit the 16-bit count buffer.
constexpr uint16 TIMER0_MAX_MS = 6553;

// Passes of the delay loop per second and per millisecond; 0 until timers_init has run.
constinit uint32 loop_s = 0;
constinit uint32 loop_ms = 0;

void set_tcon_field(unsigned shift, uint32 bits) {
    TCON = (TCON & ~(0xFu << shift)) | ((bits & 0xFu) << shift);
}

void set_prescaler(unsigned shift, uint32 value) { TCFG0 = (TCFG0 & ~(0xFFu << shift)) | (value << shift); }

void set_mux(unsigned shift, uint32 value) { TCFG1 = (TCFG1 & ~(0xFu << shift)) | (value << shift); }

// Loads timer 3's count and starts it once, without auto-reload.
void timer3_run(uint32 prescaler, uint32 mux, uint16 count) {
    set_prescaler(PRESCALER1_SHIFT, prescaler);
    set_mux(MUX3_SHIFT, mux);
    TCNTB3 = count;
    set_tcon_field(TIMER3_SHIFT, TCON_UPDATE);
    set_tcon_field(TIMER3_SHIFT, TCON_START);
}

// The delay loop, shared by the calibration and every software delay so that a pass costs
// the same in both. The counter lives in memory (volatile): the compiler can neither drop the
// loop nor keep the counter in a register.
__attribute__((noinline)) void delay_loop(uint32 passes) {
    volatile uint32 count = passes;
    while (count != 0) {
        DELAY_LOOP_PASS();
        count = count - 1;
    }
}

// Runs any number of passes in chunks that the loop's 32-bit counter can hold, so a long
// delay never wraps its count.
void delay_passes(uint64 total) {
    while (total > 0) {
        uint32 chunk = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32>(total);
        delay_loop(chunk);
        total -= chunk;
    }
}

void sw_delay_init(void) {
    timer3_start();
    delay_loop(1000000);
    uint32 t = timer3_stop();  // 0.1 ms units for the million passes
    // A loop faster than the stopwatch's resolution would divide by zero; count it as one unit.
    if (t == 0) t = 1;
    uint64 per_s = 10000000000ull / t;
    loop_s = per_s > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32>(per_s);
    loop_ms = loop_s / 1000;
}

}  // namespace

void timers_init(void) {
    TCFG0 = 0;
    TCFG1 = 0;
    TCNTB0 = 0;
    TCMPB0 = 0;
    TCNTB1 = 0;
    TCMPB1 = 0;
    TCNTB2 = 0;
    TCMPB2 = 0;
    TCNTB3 = 0;
    TCMPB3 = 0;
    TCNTB4 = 0;
    TCMPB4 = 0;
    TCNTB5 = 0;
    TCON = TCON_UPDATE_ALL;
    TCON = TCON & ~TCON_ALL_TIMERS;
    sw_delay_init();
}

void sw_delay_ms(uint16 n) { delay_passes(static_cast<uint64>(n) * loop_ms); }

void sw_delay_s(uint16 n) { delay_passes(static_cast<uint64>(n) * loop_s); }

namespace {

// n periods of timer 3, re-programmed for each: wait for the count to be loaded, then for
// it to run down to 0.
void timer3_periods(uint16 n, uint32 prescaler, uint32 mux, uint16 count) {
    while (n != 0) {
        timer3_run(prescaler, mux, count);
        while (TCNTO3 == 0) {
        }
        while (TCNTO3 != 0) {
        }
        n--;
    }
}

}  // namespace

// 32 MHz: 32000 counts per millisecond.
void timer3_delay_ms(uint16 n) { timer3_periods(n, 0, DIV_2, 32000); }

// 31 250 Hz: 31250 counts per second.
void timer3_delay_s(uint16 n) { timer3_periods(n, 63, DIV_32, 31250); }

void timer3_start(void) {
    timer3_run(199, DIV_32, 0xFFFF);  // 10 kHz: 0.1 ms per count
    while (TCNTO3 == 0) {
    }
}

uint16 timer3_stop(void) {
    TCON &= ~(TCON_START << TIMER3_SHIFT);
    return static_cast<uint16>(0xFFFF - (TCNTO3 & 0xFFFF));
}

// A zero time-out loads a count of 0: it has expired at once, so there is no running count
// to wait for.
void timer3_start_timeout(uint16 n) {
    timer3_run(199, DIV_32, n);
    if (n == 0) return;
    while (TCNTO3 == 0) {
    }
}

uint16 timer3_timeout(void) { return TCNTO3 == 0 ? 1 : 0; }

void timer0_open_tick(pisr_t isr, uint16 tps) {
    irq_attach(pISR_TIMER0, BIT_TIMER0, isr);
    // tps = 0 matches no range and leaves the prescaler, divider and count as they were.
    if (tps >= 1 && tps <= 10) {
        set_prescaler(PRESCALER0_SHIFT, 49);
        set_mux(MUX0_SHIFT, DIV_32);
        TCNTB0 = 40000u / tps;
    } else if (tps >= 11 && tps <= 100) {
        set_prescaler(PRESCALER0_SHIFT, 19);
        set_mux(MUX0_SHIFT, DIV_8);
        TCNTB0 = 400000u / tps;
    } else if (tps >= 101 && tps <= 1000) {
        set_prescaler(PRESCALER0_SHIFT, 7);
        set_mux(MUX0_SHIFT, DIV_2);
        TCNTB0 = 4000000u / tps;
    } else if (tps >= 1001) {
        set_prescaler(PRESCALER0_SHIFT, 0);
        set_mux(MUX0_SHIFT, DIV_2);
        TCNTB0 = 32000000u / tps;
    }
    set_tcon_field(TIMER0_SHIFT, TCON_RELOAD | TCON_UPDATE);
    set_tcon_field(TIMER0_SHIFT, TCON_RELOAD | TCON_START);
}

// Periods above 6553 ms do not fit the count buffer and are clamped to 6553 ms. Any mode
// other than TIMER_INTERVAL runs once.
void timer0_open_ms(pisr_t isr, uint16 ms, uint8 mode) {
    if (ms > TIMER0_MAX_MS) ms = TIMER0_MAX_MS;
    uint32 reload = mode == TIMER_INTERVAL ? TCON_RELOAD : 0;
    irq_attach(pISR_TIMER0, BIT_TIMER0, isr);
    set_prescaler(PRESCALER0_SHIFT, 199);
    set_mux(MUX0_SHIFT, DIV_32);
    TCNTB0 = static_cast<uint32>(ms) * 10;
    set_tcon_field(TIMER0_SHIFT, reload | TCON_UPDATE);
    set_tcon_field(TIMER0_SHIFT, reload | TCON_START);
}

void timer0_close(void) {
    TCNTB0 = 0;
    TCMPB0 = 0;
    set_tcon_field(TIMER0_SHIFT, TCON_UPDATE);
    set_tcon_field(TIMER0_SHIFT, TCON_START);
    irq_detach(pISR_TIMER0, BIT_TIMER0);
}
