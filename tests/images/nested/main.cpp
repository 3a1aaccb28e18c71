// Exception modes nested inside one another each run on their own stack: a SWI handler
// (SVC) takes an IRQ and a data abort; an FIQ follows. Afterwards every mode's stack
// pointer is back at the top the boot monitor gave it.
#include "../common/testio.h"

static volatile uint32 sp_main, sp_swi, sp_swi_after, sp_irq, sp_abt, sp_fiq;
static volatile uint32 irqs, fiqs, aborts;

static inline uint32 sp_now() {
    uint32 v;
    asm volatile("mov %0, sp" : "=r"(v));
    return v;
}

static void __attribute__((interrupt("IRQ"))) irq_isr() {
    sp_irq = sp_now();
    irqs = irqs + 1;
    tio_timer0_stop();
    I_ISPC = BIT_TIMER0;
}

static void __attribute__((interrupt("FIQ"))) fiq_isr() {
    sp_fiq = sp_now();
    fiqs = fiqs + 1;
    tio_timer0_stop();
    F_ISPC = BIT_TIMER0;
}

static void __attribute__((interrupt("ABORT"))) dabort_isr() {
    sp_abt = sp_now();
    aborts = aborts + 1;
}

static void __attribute__((interrupt("SWI"))) swi_isr() {
    sp_swi = sp_now();
    // An IRQ inside the SWI handler: enable IRQs with timer 0 about to fire.
    tio_timer0_start(100000, false);
    cpsr_write_c(0x53);
    while (irqs == 0) {
    }
    cpsr_write_c(0xD3);
    // A data abort inside the SWI handler.
    (void)*reinterpret_cast<volatile uint32*>(0x08000000);
    sp_swi_after = sp_now();
}

static bool in_stack(uint32 sp, uint32 top) { return sp < top && sp >= top - 0x100; }

static void report(const char* what, bool ok, uint32 sp) {
    tio_puts("nested: ");
    tio_puts(what);
    tio_puts(ok ? " ok (sp " : " FAIL (sp ");
    tio_puthex(sp);
    tio_puts(")\n");
}

static uint32 mode_sp(uint32 mode) {
    uint32 v;
    cpsr_write_c(0xC0 | mode);
    asm volatile("mov %0, sp" : "=r"(v));
    cpsr_write_c(0xD3);
    return v;
}

int main() {
    tio_init();
    tio_intc_init(true);
    pISR_SWI = swi_isr;
    pISR_TIMER0 = irq_isr;
    pISR_DABORT = dabort_isr;
    pISR_FIQ = fiq_isr;
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER0);
    sp_main = sp_now();
    asm volatile("swi 0x1" : : : "memory", "lr");
    uint32 sp_back = sp_now();

    // The same source as an FIQ.
    INTMOD = BIT_TIMER0;
    INTCON = 0;  // vectored, IRQ and FIQ lines on
    tio_timer0_start(100000, false);
    cpsr_write_c(0x93);  // FIQs on
    while (fiqs == 0) {
    }
    cpsr_write_c(0xD3);

    bool ok = true, r;
    r = in_stack(sp_swi, SVCSTACK) && sp_swi < sp_main && sp_swi_after == sp_swi;
    report("swi handler on the SVC stack, kept across the IRQ and the abort", r, sp_swi);
    ok &= r;
    r = irqs == 1 && in_stack(sp_irq, IRQSTACK);
    report("irq handler on the IRQ stack", r, sp_irq);
    ok &= r;
    r = aborts == 1 && in_stack(sp_abt, ABTSTACK);
    report("abort handler on the ABT stack", r, sp_abt);
    ok &= r;
    r = fiqs == 1 && in_stack(sp_fiq, FIQSTACK);
    report("fiq handler on the FIQ stack", r, sp_fiq);
    ok &= r;
    r = sp_back == sp_main;
    report("svc stack back where it was", r, sp_back);
    ok &= r;
    r = mode_sp(0x12) == IRQSTACK && mode_sp(0x17) == ABTSTACK && mode_sp(0x11) == FIQSTACK &&
        mode_sp(0x1B) == UNDSTACK && mode_sp(0x1F) == USRSTACK;
    report("irq, abt, fiq, und and usr stacks at their tops", r, mode_sp(0x12));
    ok &= r;
    tio_puts(ok ? "nested: ok\n" : "nested: FAIL\n");
    tio_end();
}
