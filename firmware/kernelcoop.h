// Cooperative kernel: a fixed table of periodic tasks, a tick handler that only marks due
// tasks, and a dispatcher that runs each due task once, in slot order, to completion.
#pragma once

#include <stddef.h>

#include "common_types.h"
#include "port.h"

#define MAX_TASKS 10
#define TICKS_PER_SEC 100

typedef struct {
    pisr_t pfunction;  // the task body; NULL marks a free slot
    uint32 period;     // activation period in ticks
    // Ticks counted since the last activation; brought up to date at each tick that marks a
    // task (in between the kernel counts the ticks since then on their own: kernelcoop.cpp).
    uint32 ticks;
    // Due and not yet run: written TRUE by the tick handler, FALSE by the dispatcher.
    volatile boolean ready;
} task_t;

static_assert(offsetof(task_t, period) == sizeof(pisr_t) && offsetof(task_t, ticks) == offsetof(task_t, period) + 4 &&
                  offsetof(task_t, ready) == offsetof(task_t, ticks) + 4,
              "task_t fields in order: pfunction, period, ticks, ready");

// Raised by the tick handler whenever it marks a task, lowered by the dispatcher before its
// walk.
extern volatile boolean dispatch_due;
// A task was marked since the dispatcher's last walk began: without one the dispatcher
// returns at once, so the main loop calls it only then.
inline boolean tasks_due(void) { return dispatch_due; }

void scheduler_init(void);
// Registers the task in the first free slot and runs it once before returning; the slot
// index is the task's id. A full table registers nothing and returns MAX_TASKS.
uint32 create_task(pisr_t pfunction, uint32 period);
void delete_task(uint32 id);
// The tick handler (installed on timer 0): counts and marks due tasks, nothing else. On the
// board it is kernelcoop_tick.S (board/); on the host the function in kernelcoop.cpp.
#ifdef HOST_BUILD
void scheduler(void) IRQ_HANDLER;
#else
extern "C" void scheduler(void);
#endif
void dispacher(void);
