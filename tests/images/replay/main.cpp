// An interrupt made deliverable by a register write is taken right after that store, before
// the next instruction, and the store's own effects happen once: its base register is
// written back once and the interrupted code goes on after it. One that waits on the
// core's I bit is taken within a few instructions of the MSR that clears it.
#include "../common/testio.h"

// Stores value at *addr with post-increment; returns the base register afterwards and puts
// the address of the instruction after the store in *next.
extern "C" uint32 store_writeback(volatile uint32* addr, uint32 value, uint32* next);
// Enables IRQs in the CPSR, then counts passes of a 4-instruction loop until *counter != old.
extern "C" uint32 enable_and_count(volatile uint32* counter, uint32 old);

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
    cpsr_write_c(0x53);                // IRQs on in the core; the source is still masked
    tio_timer0_start(100000, false);
    while (!(INTPND & BIT_TIMER0)) {  // the request waits, masked
    }
    uint32 next = 0;
    uint32 base = store_writeback(reinterpret_cast<volatile uint32*>(INTMSK.address),
                                  ~(BIT_GLOBAL | BIT_TIMER0), &next);
    bool at_once = irqs == 1 && irq_lr - 4 == next;
    bool once = base == INTMSK.address + 4;
    tio_puts(at_once ? "replay: irq taken right after the unmasking store\n" : "replay: FAIL: irq lr ");
    if (!at_once) {
        tio_puthex(irq_lr);
        tio_puts(" next ");
        tio_puthex(next);
        tio_puts("\n");
    }
    tio_puts(once ? "replay: store written back once\n" : "replay: FAIL: base after the store ");
    if (!once) {
        tio_puthex(base);
        tio_puts("\n");
    }
    // A request that waits only on the CPSR's I bit is taken soon after the bit clears.
    cpsr_write_c(0xD3);
    tio_timer0_start(100000, false);
    while (!(INTPND & BIT_TIMER0)) {
    }
    uint32 passes = enable_and_count(&irqs, irqs);
    bool soon = passes <= 20;
    tio_puts("replay: irq taken ");
    tio_putdec(passes);
    tio_puts(soon ? " loop passes after the core enabled it\n" : " loop passes after the core enabled it: FAIL\n");
    tio_puts(at_once && once && soon ? "replay: ok\n" : "replay: FAIL\n");
    tio_end();
}
