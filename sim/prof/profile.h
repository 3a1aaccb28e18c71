// Where the core's time goes: per function of the image, per task of the meter's kernel,
// per interrupt source, from the blocks the core enters.
//
// Each block the core enters is charged, instruction by instruction, to the function whose
// code it is (exclusive cost); a block the core stops inside is charged up to the stop, and
// a loop fast-forward passes over is charged as if it had run, so the figures are the same
// with fast-forward on and off (a loop that calls a function is not passed over: see
// takes_pass). Cycles are the core's own count (the timing's: a fixed CPI or
// the cycle model), each block charged what the count moved by while it ran; cycles that come
// with no block (the cycle model's exception entry) go to the first block after them, the
// handler's.
//
// Inclusive cost comes from a call stack kept beside the core's:
//   call      a block entered at a function's first instruction pushes a frame holding the
//             link register (the return address) and the stack pointer of that moment; the
//             same function entered again with the same LR and SP is the same call (a loop
//             back to its first instruction), another one so is a tail call (it takes the
//             frame's place).
//   return    a block entered at the top frame's return address with the stack pointer back
//             at (or above) the frame's pops it: recursion from one call site is told apart
//             by the stack pointer. A block elsewhere pops down to the frame it returns to,
//             or, when none, to the frame whose function it is in (a return the stack did
//             not see); else the stack stays.
//   interrupt each exception the core enters starts a context of its own, with its own call
//             stack and clock, that ends when a block is entered at the exception's return
//             address in the mode it interrupted. A handler's cost is charged to the handler
//             and its source, never to the function it interrupted (nested ones likewise).
//   reset     a block at address 0 (the reset vector) drops every stack.
// A function on the stack more than once (recursion) has its inclusive cost counted once,
// for the outermost call.
//
// Tasks are the kernel's (firmware/kernelcoop.h): a function called from the dispatcher
// (`dispacher`) is a task run, whose cost is the call's inclusive cost (its interrupts not
// included). The task table (`tasks`, task_t: pfunction, period, ticks, ready) is read from
// the image's memory around each run of the tick handler (`scheduler`): the handler marks a
// task due when its ticks reach the period (ticks back to 0). A kernel that counts the ticks
// in the slots only at the ticks that mark a task keeps the ticks since in `uncounted`
// (its first word): a run of the handler that leaves it 0 counted the slots, and marked
// those it left at 0 ticks and ready; one that leaves it above 0 marked none. An
// activation is dropped when
// the handler marks the task while its ready flag is still set, i.e. the activation marked
// before has not completed (not run yet, or still running: the dispatcher clears the flag
// after the run), so the two become one run. The first run of a task, inside create_task,
// is not a dispatcher run and is not counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cov/image_debug.h"

namespace sim::prof {

struct Cost {
    uint64_t insns = 0;
    uint64_t cycles = 0;
    Cost& operator+=(const Cost& o) {
        insns += o.insns;
        cycles += o.cycles;
        return *this;
    }
};
inline Cost operator-(const Cost& a, const Cost& b) { return {a.insns - b.insns, a.cycles - b.cycles}; }

// What the profiler reads of the board while it runs (from the core's callbacks).
class Probe {
public:
    virtual ~Probe() = default;
    virtual uint32_t sp() = 0;
    virtual uint32_t lr() = 0;
    virtual uint32_t mode() = 0;                // CPSR's mode field now
    virtual uint32_t peek32(uint32_t addr) = 0;  // SDRAM (0 elsewhere)
    virtual uint64_t uart_tx_bytes() = 0;        // bytes the firmware has given UART0 to send
    // The core's cycles so far, up to date inside the core's callbacks (Cpu::cycles_now()).
    virtual uint64_t cycles_now() = 0;
};

struct FunctionStats {
    std::string symbol;  // as in the symbol table; "[monitor]" for the boot ROM, "[unknown]"
    uint32_t addr = 0, size = 0;
    uint64_t calls = 0;
    Cost exclusive, inclusive;
    Cost max_call;  // the costliest whole call (inclusive) seen
};

struct TaskRun {
    Cost cost;
    uint64_t uart_bytes = 0;  // bytes given to UART0 during the run
};

struct TaskStats {
    uint32_t fn = 0;  // index into functions
    uint32_t period_ticks = 0;
    uint64_t activations = 0;  // marks by the tick handler
    uint64_t dropped = 0;
    std::vector<TaskRun> runs;
};

struct SourceStats {
    std::string name;  // "IRQ TIMER0", "FIQ EINT0", "SWI", "UND", "ABT"
    uint64_t runs = 0;
    Cost total;
    Cost min{~0ull, ~0ull}, max;
};

class Profiler {
public:
    // The functions and objects of the image; cpi: the fixed cycles per instruction, if any
    // (reported only: cycles come from the probe).
    Profiler(const cov::ImageDebug& image, Probe& probe, uint64_t cpi);

    // The core's callbacks (Cpu::BlockObserver).
    void block(uint32_t addr, uint32_t size);
    void stopped(uint32_t pc);
    void passed(const uint32_t* addrs, uint32_t n, uint64_t passes);
    // Whether passed() counts this pass as the core's blocks would: a pass inside one
    // function, without a call, that goes back to the function's first instruction only as
    // the same call. Any other loop (a call inside it, above all) is left to the core.
    bool takes_pass(const uint32_t* addrs, uint32_t n);
    void exception(uint32_t mode, uint32_t vector, uint32_t lr, uint32_t old_cpsr, int source);

    // Starts the figures from zero here, the stacks kept (calls under way count from now;
    // their runs and whole-call maxima are not counted).
    void clear();
    // Per function, the inclusive cost of the calls still open, up to now (once per
    // function: its outermost open call).
    std::vector<Cost> open_inclusive() const;

    const std::vector<FunctionStats>& functions() const { return funcs_; }
    const std::vector<TaskStats>& tasks() const { return tasks_; }
    const std::vector<SourceStats>& sources() const { return sources_; }
    Cost total() const { return total_; }
    uint64_t cpi() const { return cpi_; }
    bool has_task_table() const { return table_addr_ != 0; }
    // The depth of the call stack of the context running now, and the contexts (for tests).
    size_t depth() const { return ctxs_.back().frames.size(); }
    size_t contexts() const { return ctxs_.size(); }

private:
    struct Frame {
        uint32_t fn, ret, sp;
        Cost start;          // the context's clock at the call
        bool whole = true;   // the call began inside the figures' window
        int task = -1;       // index into tasks_ when the call is (or took over) a task run
        Cost run_start;      // the context's clock when the task run began
        bool run_whole = true;
        uint64_t uart0 = 0;  // UART0's byte count when the task run began
    };
    struct Context {
        uint32_t ret = 0, ret_mode = 0;
        int source = -1;  // index into sources_; -1 for the thread the core started in
        Cost clock;
        bool whole = true;
        std::vector<Frame> frames;
    };
    struct Pending {
        bool valid = false;
        uint32_t addr = 0, size = 0, fn = 0;
    };

    uint32_t fn_of(uint32_t addr) const;
    unsigned insn_size(uint32_t addr) const;
    void charge(uint32_t fn, uint64_t insns);  // with the cycles since the last charge
    void flush_pending();
    void transition(uint32_t a);
    void call(uint32_t fn);
    void push(const Frame& f);
    void pop_frame();
    void pop_to(size_t n);  // leaves n frames
    void pop_context();
    void reset_stacks();
    int task_of(uint32_t fn);
    int source_index(const std::string& name);
    void snapshot_table();
    void compare_table();

    const cov::ImageDebug& image_;
    Probe& probe_;
    uint64_t cpi_;
    std::vector<FunctionStats> funcs_;
    std::vector<uint32_t> active_;  // per function: frames on the stacks
    // Per instruction slot of the image's code ((addr - lo) / 2): function index + 1, 0 none.
    std::vector<uint32_t> by_addr_;
    uint32_t lo_ = 0;
    std::vector<Context> ctxs_;
    Pending pending_;
    Cost total_;
    uint64_t last_cycles_ = 0;
    std::vector<TaskStats> tasks_;
    std::vector<int> task_index_;  // per function: index into tasks_ or -1
    std::vector<SourceStats> sources_;

    // The kernel, when the image has one.
    uint32_t dispatcher_fn_ = ~0u, tick_fn_ = ~0u;
    uint32_t table_addr_ = 0, table_slots_ = 0;
    // The kernel's count of ticks not yet counted in the slots (`uncounted`), when it keeps
    // one: the slots' counts are exact only when it is 0.
    uint32_t uncounted_addr_ = 0;
    struct Slot {
        uint32_t pfunction, period, ticks;
        bool ready;
    };
    std::vector<Slot> before_;
    bool snapped_ = false;
    Slot read_slot(unsigned i);
};

// The function names a user reads: demangled, without the parameter list ("lcd_clear").
std::string display_name(const std::string& symbol);

}  // namespace sim::prof
