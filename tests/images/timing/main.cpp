// Timing of the timers and the clock on the board, in virtual time. Each measured interval
// is framed by two single marker bytes on UART0 (punctuation that no other text sends, each
// sent once, with the transmit FIFO empty), so the host can time them from when the bytes
// leave the line; results counted by the firmware itself are printed as "name=value".
#include "rtc.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"
#include "uart.h"

namespace {

volatile uint32 timer0_ticks;
volatile uint32 rtc_ticks;

IRQ_HANDLER void on_timer0(void) {
    I_ISPC = BIT_TIMER0;
    timer0_ticks = timer0_ticks + 1;
}

IRQ_HANDLER void on_rtc_tick(void) {
    rtc_ticks = rtc_ticks + 1;
    I_ISPC = BIT_TICK;
}

// Lets what was sent leave the line, so the next marker goes out at once.
void drain(void) { sw_delay_ms(20); }

void marker(char c) { uart0_putchar(c); }

void value(const char* name, int32 v) {
    uart0_puts(name);
    uart0_putchar('=');
    uart0_putint(v);
    uart0_putchar('\n');
}

void put2(uint8 v) {
    uart0_putchar(static_cast<char>('0' + v / 10));
    uart0_putchar(static_cast<char>('0' + v % 10));
}

}  // namespace

int main(void) {
    sys_init();
    uart0_init();
    rtc_init();
    timers_init();
    uart0_puts("\nTIMING\n");
    drain();

    // The calibrated software delay.
    marker('!');
    sw_delay_ms(300);
    marker('#');
    drain();

    // A timer-3 delay (polling timer 3 is slow to simulate: kept short).
    marker('$');
    timer3_delay_ms(50);
    marker('%');
    drain();

    // The stopwatch over a software delay of 100 ms (1000 counts of 0.1 ms).
    timer3_start();
    sw_delay_ms(100);
    value("stopwatch", timer3_stop());
    timer3_start();
    value("stopwatch_at_once", timer3_stop());
    drain();

    // A time-out of 50 ms; a zero time-out has expired at once.
    timer3_start_timeout(500);
    marker(')');
    value("timeout_at_start", timer3_timeout());
    while (!timer3_timeout()) {
    }
    marker('*');
    timer3_start_timeout(0);
    value("timeout_zero", timer3_timeout());
    drain();

    // Timer 0 at 100 ticks a second, the main loop sleeping between ticks.
    timer0_open_tick(on_timer0, 100);
    while (timer0_ticks < 1) sleep();
    marker('+');
    while (timer0_ticks < 101) sleep();
    marker(';');
    // A one-shot of 250 ms, then the timer closes with the default handler back.
    timer0_close();
    timer0_ticks = 0;
    timer0_open_ms(on_timer0, 250, TIMER_ONE_SHOT);
    marker('<');
    while (timer0_ticks < 1) sleep();
    marker('>');
    sw_delay_ms(300);
    value("one_shot_ticks", static_cast<int32>(timer0_ticks));
    timer0_close();
    value("timer0_default_back", pISR_TIMER0 == isr_TIMER0_dummy);
    drain();

    // The clock: a tick a second, rewritten ten times a second as the clock task does, and
    // the calendar across midnight into a leap day.
    rtc_time_t t = {58, 59, 23, 28, 4, 2, 24};  // Wednesday 28-02-24 23:59:58
    rtc_puttime(&t);
    rtc_open(on_rtc_tick, 127);
    uint32 seen = rtc_ticks;
    while (rtc_ticks == seen) sleep();
    marker('?');
    seen = rtc_ticks;
    timer0_ticks = 0;
    timer0_open_ms(on_timer0, 100, TIMER_INTERVAL);
    uint32 rewritten = 0;
    while (rtc_ticks < seen + 3) {
        sleep();
        if (timer0_ticks != rewritten) {
            rewritten = timer0_ticks;
            rtc_open(on_rtc_tick, 127);
        }
    }
    marker('@');
    timer0_close();
    value("ticnt_rewrites", static_cast<int32>(rewritten));
    rtc_gettime(&t);
    uart0_puts("rtc=");
    put2(t.year);
    uart0_putchar('-');
    put2(t.mon);
    uart0_putchar('-');
    put2(t.mday);
    uart0_putchar(' ');
    put2(t.wday);
    uart0_putchar(' ');
    put2(t.hour);
    uart0_putchar(':');
    put2(t.min);
    uart0_putchar(':');
    put2(t.sec);
    uart0_putchar('\n');
    uart0_puts("TIMING DONE\n");
    for (;;) sleep();
}
