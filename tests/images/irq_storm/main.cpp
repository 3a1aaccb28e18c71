// An interrupt storm: timer 0 at the fastest rate the firmware can serve (prescaler 0,
// divider 1/2, count 2: an interrupt due every 62.5 ns at 64 MHz, so one is always waiting), its handler doing little
// but clear it. The simulation of each interrupt costs the host far more than its virtual time, so a
// paced run falls behind the wall clock.
#include "../common/testio.h"

static volatile uint32 ticks;

static void __attribute__((interrupt("IRQ"))) timer0_isr() {
    I_ISPC = BIT_TIMER0;
    ticks = ticks + 1;
}

int main() {
    tio_init();
    tio_intc_init(true);
    pISR_TIMER0 = timer0_isr;
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER0);
    cpsr_write_c(0x53);
    TCFG0 = TCFG0 & ~0xFFu;
    TCFG1 = TCFG1 & ~0xFu;
    TCNTB0 = 2;
    TCON = (TCON & ~0xFu) | 0xA;
    TCON = (TCON & ~0xFu) | 0x9;
    tio_puts("irq_storm: on\n");
    for (;;) {
    }
}
