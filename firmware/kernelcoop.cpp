// Cooperative kernel. The tick handler's work is a fixed walk over the ten slots; tasks
// run only from the dispatcher, in the main loop, one at a time.
#include "kernelcoop.h"

#include "s3c44b0x.h"

static task_t tasks[MAX_TASKS];

void scheduler_init(void) {
    for (uint32 id = 0; id < MAX_TASKS; id++) delete_task(id);
}

uint32 create_task(pisr_t pfunction, uint32 period) {
    uint32 id = 0;
    while (id < MAX_TASKS && tasks[id].pfunction != NULL) id++;
    if (id == MAX_TASKS) return MAX_TASKS;  // full table: nothing registered
    tasks[id].pfunction = pfunction;
    tasks[id].period = period;
    tasks[id].ticks = 0;
    tasks[id].ready = FALSE;
    pfunction();  // the first run initialises the task's own state
    return id;
}

void delete_task(uint32 id) {
    tasks[id].pfunction = NULL;
    tasks[id].period = 0;
    tasks[id].ticks = 0;
    tasks[id].ready = FALSE;
}

void scheduler(void) {
    I_ISPC = BIT_TIMER0;
    for (uint32 id = 0; id < MAX_TASKS; id++) {
        if (tasks[id].pfunction != NULL) {
            tasks[id].ticks++;
            if (tasks[id].ticks == tasks[id].period) {
                tasks[id].ticks = 0;
                tasks[id].ready = TRUE;
            }
        }
    }
}

void dispacher(void) {
    for (uint32 id = 0; id < MAX_TASKS; id++) {
        if (tasks[id].ready) {
            tasks[id].pfunction();
            tasks[id].ready = FALSE;
        }
    }
}
