// Load and store multiple on a device whose first access raises an interrupt: the
// interrupt comes after the whole instruction, and no access is made twice. The device is
// the board test's probe at 0x01E80000 (not part of the board).
#include "../common/testio.h"

extern "C" uint32 stm_three(uint32 addr);             // stores 0x11, 0x22, 0x33; returns the next pc
extern "C" uint32 ldm_three(uint32 addr, uint32* r);  // loads three words into r[0..2]; the same

static volatile uint32 irq_lr, irqs;

static void __attribute__((interrupt("IRQ"))) timer0_isr() {
    uint32 lr;
    asm volatile("mov %0, lr" : "=r"(lr));
    irq_lr = lr;
    irqs = irqs + 1;
    I_ISPC = BIT_TIMER0;
}

int main() {
    tio_init();
    tio_intc_init(true);
    pISR_TIMER0 = timer0_isr;
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER0);
    cpsr_write_c(0x53);
    uint32 next = stm_three(0x01E80000);
    tio_puts(irqs == 1 && irq_lr - 4 == next ? "replay_multi: stm lr ok\n" : "replay_multi: stm lr FAIL\n");
    uint32 r[3];
    next = ldm_three(0x01E80000, r);
    tio_puts(irqs == 2 && irq_lr - 4 == next ? "replay_multi: ldm lr ok\n" : "replay_multi: ldm lr FAIL\n");
    tio_puts("replay_multi: loaded");
    for (uint32 v : r) {
        tio_puts(" ");
        tio_puthex(v);
    }
    tio_puts("\n");
    tio_end();
}
