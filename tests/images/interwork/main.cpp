// ARM and Thumb code mixed within the core's run slices (interwork.S counts each function):
// runs of 1, 2 and 1000 calls from ARM to Thumb and from Thumb to ARM, then a Thumb loop
// calling a Thumb step that timer 2 interrupts about 20 times, its handler calling Thumb code.
#include "../common/testio.h"

extern "C" {
void arm_calls_thumb(uint32 n);
void thumb_calls_arm(uint32 n);
void thumb_count(uint32 n);
void isr_mixed();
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
    static const uint32 kRuns[] = {1, 2, 1000};
    for (uint32 n : kRuns) arm_calls_thumb(n);
    for (uint32 n : kRuns) thumb_calls_arm(n);

    // 600,006 instructions, about 19 ms at 2 cycles each.
    pISR_TIMER2 = isr_mixed;
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER2);
    timer2_start();
    cpsr_write_c(0x53);  // IRQ on
    thumb_count(100000);
    cpsr_write_c(0xD3);
    INTMSK = 0xFFFFFFFF;
    TCON = TCON & ~0xF000u;
    tio_puts("interwork: done\n");
    tio_end();
}
