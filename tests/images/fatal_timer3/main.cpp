// Unmasks timer 3 with no handler of its own in the slot: when the count runs out, the
// interrupt reaches the fatal default handler, which names itself, shows three bars and halts.
#include "s3cev40.h"
#include "system.h"
#include "timers.h"
#include "uart.h"

int main(void) {
    sys_init();
    timers_init();
    uart0_puts("\nunmasking timer 3\n");
    I_ISPC = BIT_TIMER3;
    INTMSK &= ~(BIT_GLOBAL | BIT_TIMER3);
    timer3_start_timeout(1000);  // 100 ms, then the count reaches 0 and requests BIT_TIMER3
    for (;;) sleep();
}
