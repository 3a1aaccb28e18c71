// Cooperative kernel. The tick handler counts and marks the registered slots; tasks run only
// from the dispatcher, in the main loop, one at a time.
//
// Shortcuts keep the ticks that mark nothing cheap, with the same marks and runs:
//   - The slots' counts are brought up to date at the ticks that mark a task: the handler
//     knows from the last count how many ticks pass before the first slot falls due, and
//     until then only counts the ticks in `uncounted`. At every tick that marks a task (and
//     so at every dispatcher walk) each slot's `ticks` is exact; in between, a slot has
//     counted `ticks` + uncounted.ticks.
//   - The walks stop after the highest slot registered and not deleted since (the slots
//     above it are free).
//   - The handler raises `dispatch_due` whenever it marks a task; the dispatcher, which
//     lowers it before its walk, walks only when something may be due (and the main loop
//     calls it only then).
// On the board the tick handler is written in assembly (board/kernelcoop_tick.S): the same
// steps as scheduler() below, without the compiler's saving of every scratch register on
// the ticks that only count. It reads and writes the globals below by name.
#include "kernelcoop.h"

#include "s3c44b0x.h"

// Global (not static) for the board's tick handler, which is written in assembly.
task_t tasks[MAX_TASKS];
uint32 slots_used;  // one past the highest registered slot
volatile boolean dispatch_due;

// Ticks since the slots were last counted, and the tick (counted from then) at which the
// slots are counted again: the first at which a slot falls due, at most kMaxUncounted.
// (boardsim's profile reads `uncounted` by name: its ticks are 0 right after a count.)
struct uncounted_ticks {
    uint32 ticks;
    uint32 count_at;
};
uncounted_ticks uncounted = {0, 1};
// The slots are counted at least every kMaxUncounted ticks (a period-0 task falls due only
// after 2^32), so that uncounted.ticks never wraps.
static constexpr uint32 kMaxUncounted = 0x80000000u;

// Counts the uncounted ticks in every registered slot and works out when the slots are
// counted next. At a tick (kTick) a slot that reaches its period is marked due and starts
// again from 0; whether one was. Elsewhere (a slot registered or deleted between ticks) no
// slot can reach its period: fewer ticks than the next count's are uncounted.
template <bool kTick>
__attribute__((noinline)) static boolean count_slots(void) {
    const uint32 n = uncounted.ticks;
    uint32 next_less_one = kMaxUncounted - 1;
    boolean marked = FALSE;
    task_t* const end = tasks + slots_used;
    for (task_t* t = tasks; t != end; ++t) {
        if (t->pfunction == NULL) continue;
        uint32 c = t->ticks + n;
        if (kTick && c == t->period) {
            c = 0;
            t->ready = TRUE;
            marked = TRUE;
        }
        t->ticks = c;
        // Ticks until it falls due, less one: period - ticks - 1 (2^32 - 1 when they are
        // equal: a period-0 task at 0).
        const uint32 left_less_one = t->period - c - 1;
        if (left_less_one < next_less_one) next_less_one = left_less_one;
    }
    uncounted.ticks = 0;
    uncounted.count_at = next_less_one + 1;
    return marked;
}

void scheduler_init(void) {
    for (uint32 id = 0; id < MAX_TASKS; id++) delete_task(id);
}

uint32 create_task(pisr_t pfunction, uint32 period) {
    uint32 id = 0;
    while (id < MAX_TASKS && tasks[id].pfunction != NULL) id++;
    if (id == MAX_TASKS) return MAX_TASKS;  // full table: nothing registered
    count_slots<false>();  // the ticks so far counted in the slots there are
    tasks[id].pfunction = pfunction;
    tasks[id].period = period;
    tasks[id].ticks = 0;
    tasks[id].ready = FALSE;
    if (id >= slots_used) slots_used = id + 1;
    count_slots<false>();  // when the next count is due, with the new slot
    pfunction();    // the first run initialises the task's own state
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
    count_slots<false>();  // the ticks so far counted in the slots left, and the next count
}

#ifdef HOST_BUILD
// The board's handler does these steps in assembly (board/kernelcoop_tick.S).
void scheduler(void) {
    I_ISPC = BIT_TIMER0;
    uint32 n = uncounted.ticks + 1;
    if (n != uncounted.count_at) {
        uncounted.ticks = n;
        return;
    }
    uncounted.ticks = n;
    if (count_slots<true>()) dispatch_due = TRUE;
}
#else
// What board/kernelcoop_tick.S takes as given.
static_assert(I_ISPC.address == 0x01E00024 && BIT_TIMER0 == (1u << 13), "the tick's acknowledgement");
static_assert(sizeof(task_t) == 16 && offsetof(task_t, ticks) == 8 && offsetof(task_t, ready) == 12 &&
                  sizeof(boolean) == 1,
              "the slots' layout");
static_assert(offsetof(uncounted_ticks, ticks) == 0 && offsetof(uncounted_ticks, count_at) == 4,
              "uncounted's layout");
#endif

void dispacher(void) {
    if (!dispatch_due) return;
    // Lowered before the walk: a task marked during it raises it again, and the next call
    // walks once more (a slot already passed is run then, as it always was).
    dispatch_due = FALSE;
    for (uint32 id = 0; id < slots_used; id++) {
        if (tasks[id].ready) {
            tasks[id].pfunction();
            tasks[id].ready = FALSE;
        }
    }
}
