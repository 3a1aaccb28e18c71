// What the board itself costs idle under a 100 Hz tick: timer 0 at the kernel's rate through
// the monitor's vector and the handler table into a handler that only acknowledges it
// (tick.S), and a core that does nothing but idle between the interrupts. No firmware that
// keeps a 100 Hz tick and sleeps between its interrupts can cost less.
#include "../common/testio.h"

extern "C" void bare_tick(void);

int main() {
    tio_init();
    tio_intc_init(true);
    pISR_TIMER0 = bare_tick;
    I_ISPC = BIT_TIMER0;
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER0);
    // As timer0_open_tick sets it for 100 ticks a second: prescaler 19, divider 1/8, 4000.
    TCFG0 = (TCFG0 & ~0xFFu) | 19;
    TCFG1 = (TCFG1 & ~0xFu) | 2;
    TCNTB0 = 4000;
    tio_puts("tick_floor: ticking\n");
    tio_flush();
    TCON = (TCON & ~0xFu) | 0xA;
    TCON = (TCON & ~0xFu) | 0x9;
    cpsr_write_c(0x53);  // IRQ on
    for (;;) CLKCON = CLKCON | CLKCON_IDLE;
}
