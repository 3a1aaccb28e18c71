// Costs known exactly, for the test of boardsim --profile (the counts are in costs.S): calls,
// a tail call, recursion, a long call interrupted by a handler of known cost, a loop with a
// call in every pass, and the
// kernel's tasks, one of which runs longer than its period so that activations are dropped.
#include "../common/testio.h"
#include "kernelcoop.h"

extern "C" {
void count_loop(uint32 n);
void leaf3(uint32 v);
void outer();
void tail_to_leaf();
void rec(uint32 depth);
void task_fast();
void task_slow();
void isr_exact();
void poll_calls(volatile uint32* word);
volatile uint32 fast_runs;
}

// Timer 1's one interrupt: ends poll_calls' wait.
static volatile uint32 poll_word;
static void isr_poll() IRQ_HANDLER;
static void isr_poll() {
    I_ISPC = BIT_TIMER1;
    poll_word = 1;
}

// Timer 2 interrupting 1000 times a second: prescaler 199, divider 1/2, count 160.
static void timer2_start() {
    TCFG0 = (TCFG0 & ~0xFF00u) | (199u << 8);
    TCFG1 = TCFG1 & ~0xF00u;
    TCNTB2 = 160;
    TCON = (TCON & ~0xF000u) | (0xAu << 12);
    TCON = (TCON & ~0xF000u) | (0x9u << 12);
}

int main() {
    tio_init();
    tio_intc_init(true);
    outer();
    tail_to_leaf();
    rec(5);

    // 2,000,001 instructions, 62.5 ms at 2 cycles each: about 62 interrupts of timer 2.
    pISR_TIMER2 = isr_exact;
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER2);
    timer2_start();
    cpsr_write_c(0x53);  // IRQ on
    count_loop(1000000);
    INTMSK = 0xFFFFFFFF;
    TCON = TCON & ~0xF000u;

    // A loop that calls a function in every pass, for 5 ms: timer 1 once (prescaler 19,
    // divider 1/8, count 2000, no reload).
    pISR_TIMER1 = isr_poll;
    I_ISPC = BIT_TIMER1;
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER1);
    TCFG0 = (TCFG0 & ~0xFFu) | 19;
    TCFG1 = (TCFG1 & ~0xF0u) | (2u << 4);
    TCNTB1 = 2000;
    TCON = (TCON & ~0xF00u) | 0x200;
    TCON = (TCON & ~0xF00u) | 0x100;
    poll_calls(&poll_word);
    INTMSK = 0xFFFFFFFF;

    // The kernel's tick at 100 Hz (as the meter sets it: prescaler 19, divider 1/8, 4000).
    // task_slow first: while it runs, the ticks mark task_fast, which waits behind it in the
    // same walk, again, and itself: both lose activations, whatever the kernel's own cost.
    scheduler_init();
    create_task(task_slow, 1);
    create_task(task_fast, 1);
    pISR_TIMER0 = scheduler;
    I_ISPC = BIT_TIMER0;
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER0);
    TCFG0 = (TCFG0 & ~0xFFu) | 19;
    TCFG1 = (TCFG1 & ~0xFu) | 2;
    TCNTB0 = 4000;
    TCON = (TCON & ~0xFu) | 0xA;
    TCON = (TCON & ~0xFu) | 0x9;
    while (fast_runs < 40) dispacher();
    INTMSK = 0xFFFFFFFF;
    tio_puts("profile: done\n");
    tio_end();
}
