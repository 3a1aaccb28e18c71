// An IRQ that waits only on CPSR's I bit is taken right after the instruction that clears
// it, before the next one (LR = that next instruction + 4, in ARM and in Thumb state): after
// an MSR, and after a return that restores SPSR.
#include "../common/testio.h"

extern "C" {
void irq_isr();
void probe_msr(), probe_movs(), probe_movs_thumb();
extern char at_msr[], at_movs[], at_movs_thumb[];
extern volatile uint32 irq_seen[2];  // lr, count
}

static bool ok = true;

static void probe(const char* what, void (*run)(), const char* next) {
    // Timer 0 fires once; its request then waits, the core having IRQs off.
    uint32 n0 = irq_seen[1];
    tio_timer0_start(100000, false);
    while (!(INTPND & BIT_TIMER0)) {
    }
    run();
    tio_timer0_stop();
    uint32 want = (reinterpret_cast<uint32>(next) & ~1u) + 4;
    bool good = irq_seen[1] == n0 + 1 && irq_seen[0] == want;
    ok &= good;
    tio_puts("cpu_unmask: ");
    tio_puts(what);
    if (good) {
        tio_puts(": taken before the next instruction, lr = next + 4\n");
        return;
    }
    tio_puts(": FAIL taken ");
    tio_putdec(irq_seen[1] - n0);
    tio_puts(" lr ");
    tio_puthex(irq_seen[0]);
    tio_puts(" want ");
    tio_puthex(want);
    tio_puts("\n");
}

int main() {
    tio_init();
    tio_intc_init(true);
    pISR_TIMER0 = irq_isr;
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER0);
    probe("msr cpsr_c", probe_msr, at_msr);
    probe("movs pc, lr", probe_movs, at_movs);
    probe("movs pc, lr into Thumb", probe_movs_thumb, at_movs_thumb);
    tio_puts(ok ? "cpu_unmask: ok\n" : "cpu_unmask: FAIL\n");
    tio_end();
}
