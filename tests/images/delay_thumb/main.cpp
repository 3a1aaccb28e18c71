// A Thumb delay loop under a 100 Hz timer interrupt, for ever: what boardsim's speed is in
// a Thumb busy wait, with and without fast-forward (boardsim --until N). Each delay of a
// million passes prints the ticks counted so far.
#include "../common/testio.h"

extern "C" void thumb_delay(uint32 passes);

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
    tio_timer0_start(100, true);
    for (;;) {
        thumb_delay(1000000);
        tio_puts("delay_thumb: ");
        tio_putdec(ticks);
        tio_puts(" ticks\n");
    }
}
