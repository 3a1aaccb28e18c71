// An IRQ (timer 0, non-vectored mode through pISR_IRQ) taken again and again in the middle
// of Thumb code and returned from, back to Thumb state.
#include "../common/testio.h"

extern "C" uint32 work_thumb(uint32 n);

static volatile uint32 ticks;
static volatile uint32 from_thumb;
static volatile uint32 other;

static void __attribute__((interrupt("IRQ"))) irq_isr() {
    uint32 spsr, ispr = I_ISPR;
    asm volatile("mrs %0, spsr" : "=r"(spsr));
    if (ispr == BIT_TIMER0) {
        ticks = ticks + 1;
        if ((spsr & 0xBF) == 0x33) from_thumb = from_thumb + 1;  // SVC mode, Thumb state, IRQs enabled
    } else {
        other = other + 1;
    }
    I_ISPC = ispr;
}

int main() {
    tio_init();
    tio_intc_init(false);
    const uint32 n = 4000;
    uint32 expected = work_thumb(n);
    pISR_IRQ = irq_isr;
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER0);
    tio_timer0_start(20000, true);
    cpsr_write_c(0x53);
    uint32 errors = 0;
    for (int i = 0; i < 50; i++)
        if (work_thumb(n) != expected) errors = errors + 1;
    cpsr_write_c(0xD3);
    tio_timer0_stop();
    tio_puts("irq_thumb: ");
    tio_putdec(ticks);
    tio_puts(" interrupts, ");
    tio_putdec(from_thumb);
    tio_puts(" from Thumb state, ");
    tio_putdec(errors);
    tio_puts(" wrong results\n");
    bool ok = errors == 0 && other == 0 && ticks > 100 && from_thumb * 10 > ticks * 9;
    tio_puts(ok ? "irq_thumb: ok\n" : "irq_thumb: FAIL\n");
    tio_end();
}
