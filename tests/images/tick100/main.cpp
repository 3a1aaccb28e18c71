// The kernel's tick: timer 0 at 100 Hz (prescaler 19, divider 1/8, count 4000), the core
// idling between ticks. Timer 3 measures the 100 ticks independently in 0.1 ms units.
#include "../common/testio.h"

static volatile uint32 ticks;
static volatile uint32 elapsed;

static void __attribute__((interrupt("IRQ"))) timer0_isr() {
    I_ISPC = BIT_TIMER0;
    ticks = ticks + 1;
    if (ticks == 1) tio_stopwatch_start();
    if (ticks == 101) elapsed = tio_stopwatch_read();
}

int main() {
    tio_init();
    tio_intc_init(true);
    pISR_TIMER0 = timer0_isr;
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER0);
    cpsr_write_c(0x53);
    TCFG0 = (TCFG0 & ~0xFFu) | 19;
    TCFG1 = (TCFG1 & ~0xFu) | 2;
    TCNTB0 = 4000;
    TCON = (TCON & ~0xFu) | 0xA;
    TCON = (TCON & ~0xFu) | 0x9;
    while (ticks < 1) CLKCON = CLKCON | CLKCON_IDLE;
    tio_puts("tick100: tick 0\n");
    while (ticks < 101) CLKCON = CLKCON | CLKCON_IDLE;
    tio_puts("tick100: tick 100\n");
    tio_puts("tick100: 100 ticks took ");
    tio_putdec(elapsed);
    tio_puts(" x 0.1 ms\n");
    tio_puts(elapsed >= 9999 && elapsed <= 10001 ? "tick100: ok\n" : "tick100: FAIL\n");
    tio_end();
}
