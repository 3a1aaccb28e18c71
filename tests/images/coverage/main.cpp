// Code whose coverage is known, for the test of boardsim --coverage: a function called four
// times, one never called, a branch taken one way, Thumb code and a stop of the core in the
// middle of a block. A line marked `cov: N` must be in the tracefile with the count N.
#include "../common/testio.h"

extern "C" uint32 thumb_pick(uint32 v);  // thumb.S

static volatile uint32 sink;
static volatile uint32 loops = 3;
static volatile uint32 never;  // zero at load, and nothing sets it

// noipa: no clone or inlining, so each keeps its own symbol and its own code.
__attribute__((noipa)) void called(uint32 v) {
    sink = v;  // cov: 4
}

__attribute__((noipa)) void never_called(uint32 v) {
    sink = v * 7;  // cov: 0
}

static void __attribute__((interrupt("IRQ"))) timer0_isr() { I_ISPC = BIT_TIMER0; }

// The core stops in the store of the IDLE bit until timer 0 interrupts, and runs the rest of
// the block after it: each instruction still counts once.
__attribute__((noipa)) void idle_once() {
    tio_timer0_start(200, false);
    CLKCON = CLKCON | CLKCON_IDLE;  // cov: 2
    sink = 1;                       // cov: 2
}

int main() {
    tio_init();
    tio_intc_init(true);
    pISR_TIMER0 = timer0_isr;
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER0);
    cpsr_write_c(0x53);  // IRQ on
    idle_once();
    idle_once();
    for (uint32 i = 0; i < loops; i++) called(i);
    if (never) {  // cov: 1
        never_called(1);  // cov: 0
    } else {
        called(thumb_pick(1));  // cov: 1
    }
    tio_puts("coverage: done\n");
    tio_end();
}
