// Thumb-state polling and delay loops, written out (loops.S) and as the compiler arranges them
// at -O2 and -Os (delays.inc), with timer 0 interrupting in the middle of the delays, and
// loops that write two memory words. boardsim runs them the same with and without
// fast-forward; the handler notes where each interrupt found the counter, so an interrupt
// taken one pass early or late changes the output. The image ends in Thumb state in a halt
// right after a delay, with nothing scheduled.
#include "../common/testio.h"

extern "C" {
void t_poll_lsl();
void t_poll_byte(volatile uint8* reg, uint32 mask);
void t_delay_bottom(volatile uint32* counter);
void t_delay_top(volatile uint32* counter);
uint32 t_delay_cs(uint32 n);
void t_two_words(volatile uint32* counter);
[[noreturn]] void t_end(volatile uint32* counter);
#define VARIANT(V)                                  \
    void poll_##V(volatile uint32* reg, uint32 mask); \
    void down_##V(volatile uint32* c);              \
    void gt_##V(volatile int32* c);                 \
    void up_##V(volatile int32* c, int32 n);        \
    void post_##V(volatile uint32* c);              \
    void local_##V(uint32 n);                       \
    void reg_up_##V(uint32 n);                      \
    void reg_down_##V(uint32 n);                    \
    void two_##V(volatile uint32* c);
VARIANT(O2)
VARIANT(Os)
}

static volatile uint32 counter[2];
static volatile uint32 irqs, seen_sum, seen_last;

static void __attribute__((interrupt("IRQ"))) timer0_isr() {
    I_ISPC = BIT_TIMER0;
    irqs = irqs + 1;
    seen_last = counter[0];
    seen_sum = seen_sum + counter[0];
}

static void report(const char* what) {
    tio_puts("loops_thumb: ");
    tio_puts(what);
    tio_puts(" irqs ");
    tio_putdec(irqs);
    tio_puts(" sum ");
    tio_puthex(seen_sum);
    tio_puts(" last ");
    tio_puthex(seen_last);
    tio_puts(" left ");
    tio_puthex(counter[0]);
    tio_puts(" ");
    tio_puthex(counter[1]);
    tio_puts(" t ");
    tio_putdec(tio_stopwatch_read());
    tio_puts("\n");
    tio_flush();
}

static void begin(uint32 start) {
    irqs = 0;
    seen_sum = 0;
    seen_last = 0;
    counter[0] = start;
    counter[1] = 0;
    tio_stopwatch_start();
}

static volatile uint32* intpnd() { return reinterpret_cast<volatile uint32*>(INTPND.address); }

// Polls of INTPND while timer 0's request waits, masked.
static void poll(void (*wait)(), uint32 hz, const char* name) {
    begin(0);
    tio_timer0_start(hz, false);
    wait();
    I_ISPC = BIT_TIMER0;
    report(name);
}

int main() {
    tio_init();
    tio_intc_init(true);
    pISR_TIMER0 = timer0_isr;

    poll(t_poll_lsl, 200, "poll_lsl");
    poll([] { t_poll_byte(reinterpret_cast<volatile uint8*>(INTPND.address + 1), BIT_TIMER0 >> 8); }, 250,
         "poll_byte");
    poll([] { poll_O2(intpnd(), BIT_TIMER0); }, 333, "poll_O2");
    poll([] { poll_Os(intpnd(), BIT_TIMER0); }, 300, "poll_Os");

    // Delays with timer 0 interrupting every 0.25 ms, in the middle of the loops' passes.
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER0);
    cpsr_write_c(0x53);
    tio_timer0_start(4000, true);
    begin(50000);
    t_delay_bottom(counter);
    report("delay_bottom");
    begin(45001);
    t_delay_top(counter);
    report("delay_top");
    begin(0);
    counter[1] = t_delay_cs(40000);
    report("delay_cs");
    begin(1);
    t_delay_bottom(counter);
    report("delay_one");
    begin(0);
    t_delay_bottom(counter);
    report("delay_none");

#define RUN_VARIANT(V)                                       \
    begin(35000);                                            \
    down_##V(counter);                                       \
    report("down_" #V);                                      \
    begin(30000);                                            \
    gt_##V(reinterpret_cast<volatile int32*>(counter));      \
    report("gt_" #V);                                        \
    begin(0u - 15000u);                                      \
    up_##V(reinterpret_cast<volatile int32*>(counter), 12000); \
    report("up_" #V);                                        \
    begin(32000);                                            \
    post_##V(counter);                                       \
    report("post_" #V);                                      \
    begin(0);                                                \
    local_##V(25000);                                        \
    report("local_" #V);                                     \
    begin(0);                                                \
    reg_up_##V(60000);                                      \
    report("reg_up_" #V);                                    \
    begin(0);                                                \
    reg_down_##V(55000);                                    \
    report("reg_down_" #V);
    RUN_VARIANT(O2)
    RUN_VARIANT(Os)

    tio_puts("loops_thumb: two_words begin\n");
    tio_flush();
    begin(20000);
    t_two_words(counter);
    report("two_words");
    begin(15000);
    two_O2(counter);
    report("two_O2");
    begin(15000);
    two_Os(counter);
    report("two_Os");
    tio_timer0_stop();
    tio_puts("loops_thumb: done\n");
    tio_flush();
    cpsr_write_c(0xD3);
    counter[0] = 50001;
    t_end(counter);
}
