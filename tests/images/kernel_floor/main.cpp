// The least the meter's idle can cost with its kernel: the start-up's system set-up, the
// kernel's table with six tasks at the meter's periods (5, 5, 10, 10, 10, 10 ticks) whose
// bodies return at once, the 100 Hz tick on timer 0 through the monitor's vectors and the
// handler table, and the meter's main loop of sleep and dispatch. What a profile of it
// measures idle is what the kernel, the monitor and the main loop cost before any task does
// anything.
#include "kernelcoop.h"
#include "system.h"
#include "timers.h"
#include "uart.h"

extern "C" {
void floor_task0(void);
void floor_task1(void);
void floor_task2(void);
void floor_task3(void);
void floor_task4(void);
void floor_task5(void);
}

int main(void) {
    sys_init();
    scheduler_init();
    create_task(floor_task0, 5);
    create_task(floor_task1, 5);
    create_task(floor_task2, 10);
    create_task(floor_task3, 10);
    create_task(floor_task4, 10);
    create_task(floor_task5, 10);
    uart0_puts("kernel_floor: ticking\n");
    timer0_open_tick(scheduler, TICKS_PER_SEC);

    for (;;) {  // the meter's main loop
        sleep();
        if (tasks_due()) dispacher();
    }
}
