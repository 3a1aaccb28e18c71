// Cooperative kernel. The tick handler's work is a walk over the registered slots; tasks
// run only from the dispatcher, in the main loop, one at a time.
//
// Two shortcuts keep the ticks that mark nothing cheap, with the same marks and runs: the
// walks stop after the highest slot registered and not deleted since (the slots above it are
// free), and the tick handler raises `due` whenever it marks a task, so that the dispatcher,
// which lowers it before its walk, walks only when something may be due.
#include "kernelcoop.h"

#include "s3c44b0x.h"

static task_t tasks[MAX_TASKS];
static uint32 slots_used;     // one past the highest registered slot
static volatile boolean due;  // a task was marked since the dispatcher's last walk began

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
    if (id >= slots_used) slots_used = id + 1;
    pfunction();  // the first run initialises the task's own state
    return id;
}

// An id outside the table names no slot: nothing is written.
void delete_task(uint32 id) {
    if (id >= MAX_TASKS) return;
    tasks[id].pfunction = NULL;
    tasks[id].period = 0;
    tasks[id].ticks = 0;
    tasks[id].ready = FALSE;
    while (slots_used > 0 && tasks[slots_used - 1].pfunction == NULL) slots_used--;
}

void scheduler(void) {
    I_ISPC = BIT_TIMER0;
    task_t* const end = tasks + slots_used;
    for (task_t* t = tasks; t != end; ++t) {
        if (t->pfunction != NULL) {
            t->ticks++;
            if (t->ticks == t->period) {
                t->ticks = 0;
                t->ready = TRUE;
                due = TRUE;
            }
        }
    }
}

void dispacher(void) {
    if (!due) return;
    // Lowered before the walk: a task marked during it raises it again, and the next call
    // walks once more (a slot already passed is run then, as it always was).
    due = FALSE;
    for (uint32 id = 0; id < slots_used; id++) {
        if (tasks[id].ready) {
            tasks[id].pfunction();
            tasks[id].ready = FALSE;
        }
    }
}
