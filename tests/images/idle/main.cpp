// Writing CLKCON's IDLE bit stops the core until an interrupt: the store returns only after
// timer 0's handler has run. Then STOP: every clock stops, so timer 0, armed for 5 ms,
// neither counts nor interrupts while it lasts, and only an external interrupt ends it (a
// key, on EINT1, which stays masked): the store returns with the timer still to run out.
#include "../common/testio.h"

static volatile uint32 ticks;

static void __attribute__((interrupt("IRQ"))) timer0_isr() {
    ticks = ticks + 1;
    I_ISPC = BIT_TIMER0;
}

int main() {
    tio_init();
    tio_intc_init(true);
    pISR_TIMER0 = timer0_isr;
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER0);
    cpsr_write_c(0x53);
    // Three idles of 5 ms each before anything is printed, so the core only runs briefly.
    uint32 woke = 0;
    for (int i = 0; i < 3; i++) {
        uint32 before = ticks;
        tio_timer0_start(200, false);  // one interrupt, 5 ms from now
        CLKCON = CLKCON | CLKCON_IDLE;
        if (ticks == before + 1) woke = woke + 1;
    }
    tio_puts("idle: woken by timer 0 ");
    tio_putdec(woke);
    tio_puts(" times out of 3\n");
    tio_puts(woke == 3 ? "idle: ok\n" : "idle: FAIL: the store returned before the interrupt\n");

    PCONG = 0xF5FF;      // EINT0..3, 6, 7
    EXTINT = 0x20;       // EINT1 on a falling edge
    tio_puts("stop: press a key\n");
    tio_flush();         // UART0 stops too: what it holds would wait for the wake-up
    uint32 before = ticks;
    tio_timer0_start(200, false);
    CLKCON = CLKCON | CLKCON_STOP;
    uint32 during = ticks - before;
    while (ticks == before) {
    }
    tio_puts("stop: timer 0 fired ");
    tio_putdec(during);
    tio_puts(" times during it, once after it\n");
    tio_end();
}
