// An IRQ (timer 0, vectored mode) taken again and again in the middle of ARM code and
// returned from: the interrupted computation must come out as without interrupts.
#include "../common/testio.h"

extern "C" uint32 work_arm(uint32 n);

static volatile uint32 ticks;
static volatile uint32 bad_spsr;

static void __attribute__((interrupt("IRQ"))) timer0_isr() {
    uint32 spsr;
    asm volatile("mrs %0, spsr" : "=r"(spsr));
    if ((spsr & 0xBF) != 0x13) bad_spsr = bad_spsr + 1;  // interrupted: SVC mode, ARM state, IRQs enabled
    ticks = ticks + 1;
    I_ISPC = BIT_TIMER0;
}

int main() {
    tio_init();
    tio_intc_init(true);
    const uint32 n = 2000;
    uint32 expected = work_arm(n);
    pISR_TIMER0 = timer0_isr;
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER0);
    tio_timer0_start(20000, true);
    cpsr_write_c(0x53);  // SVC, IRQs on, FIQs off
    uint32 errors = 0;
    for (int i = 0; i < 50; i++)
        if (work_arm(n) != expected) errors = errors + 1;
    cpsr_write_c(0xD3);
    tio_timer0_stop();
    tio_puts("irq_arm: ");
    tio_putdec(ticks);
    tio_puts(" interrupts, ");
    tio_putdec(errors);
    tio_puts(" wrong results, ");
    tio_putdec(bad_spsr);
    tio_puts(" bad SPSR\n");
    tio_puts(errors == 0 && bad_spsr == 0 && ticks > 100 ? "irq_arm: ok\n" : "irq_arm: FAIL\n");
    tio_end();
}
