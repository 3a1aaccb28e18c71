// Polling and delay loops, with timer 0 interrupting in the middle of the delays, and a loop
// that writes two memory words. boardsim runs them the same with and without fast-forward;
// the handler notes where each interrupt found the counter, so an interrupt taken one pass
// early or late changes the output. The image ends in a halt right after a delay, with
// nothing scheduled: when the halt is noticed depends on where the core's slices end.
#include "../common/testio.h"

extern "C" void poll_bit(volatile uint32* reg, uint32 mask);
extern "C" void poll_bit_call(volatile uint32* reg, uint32 mask);
extern "C" void delay_bottom(volatile uint32* counter);
extern "C" void delay_top(volatile uint32* counter);
extern "C" void delay_subs(volatile uint32* counter);
extern "C" void two_words(volatile uint32* counter);

static volatile uint32 counter[2];
static volatile uint32 irqs, seen_sum, seen_last;

static void __attribute__((interrupt("IRQ"))) timer0_isr() {
    I_ISPC = BIT_TIMER0;
    irqs = irqs + 1;
    seen_last = counter[0];
    seen_sum = seen_sum + counter[0];
}

static void report(const char* what) {
    tio_puts("loops: ");
    tio_puts(what);
    tio_puts(" irqs ");
    tio_putdec(irqs);
    tio_puts(" sum ");
    tio_puthex(seen_sum);
    tio_puts(" last ");
    tio_puthex(seen_last);
    tio_puts(" left ");
    tio_putdec(counter[0]);
    tio_puts(" ");
    tio_putdec(counter[1]);
    tio_puts(" t ");
    tio_putdec(tio_stopwatch_read());
    tio_puts("\n");
    tio_flush();
}

static void delay(void (*loop)(volatile uint32*), uint32 start, const char* name) {
    irqs = 0;
    seen_sum = 0;
    seen_last = 0;
    counter[0] = start;
    counter[1] = 0;
    tio_stopwatch_start();
    loop(counter);
    report(name);
}

int main() {
    tio_init();
    tio_intc_init(true);
    pISR_TIMER0 = timer0_isr;

    // Polls of INTPND while timer 0's request waits, masked (about 5 ms, then 3 ms).
    tio_stopwatch_start();
    tio_timer0_start(200, false);
    poll_bit(reinterpret_cast<volatile uint32*>(INTPND.address), BIT_TIMER0);
    I_ISPC = BIT_TIMER0;
    report("poll");
    tio_stopwatch_start();
    tio_timer0_start(333, false);
    poll_bit_call(reinterpret_cast<volatile uint32*>(INTPND.address), BIT_TIMER0);
    I_ISPC = BIT_TIMER0;
    report("poll_call");
    // A poll of a count that moves with time, not by events: never passed over.
    tio_stopwatch_start();
    while (tio_stopwatch_read() < 30) {
    }
    report("timer3_wait");

    // Delays with timer 0 interrupting every 0.25 ms, in the middle of the loops' passes.
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER0);
    cpsr_write_c(0x53);
    tio_timer0_start(4000, true);
    delay(delay_bottom, 200000, "delay_bottom");
    delay(delay_top, 150001, "delay_top");
    delay(delay_subs, 0u - 170000u, "delay_subs");
    delay(delay_bottom, 1, "delay_one");
    delay(delay_bottom, 0, "delay_none");

    tio_puts("loops: two_words begin\n");
    tio_flush();
    delay(two_words, 100000, "two_words");
    tio_timer0_stop();
    tio_puts("loops: done\n");
    tio_flush();
    cpsr_write_c(0xD3);
    counter[0] = 50001;
    delay_bottom(counter);
    for (;;) {
    }
}
