// The ARM7TDMI core of the S3C44B0X on Unicorn (ARM mode, ARMv4T model TI925T).
//
// The core runs in slices of at most kQuantum instructions, each ending at the next event
// of the queue, so events fire on time to the instruction. Instructions are counted, and
// virtual time advances by their cycles at the MCLK the clock registers give: a fixed number
// per instruction (cpi(), 2 unless set_cpi chose another), or under the cycle model
// (set_timing(TimingModel::Arm7), boardsim's default; timing.h) each instruction's own, the
// slice then ending at the first block entered once the cycles reach the next event. An access to a special register first brings virtual time up to
// the accessing instruction, so the models see the time to the instruction too.
//
// boardsim, not Unicorn, enters every exception, with mode, banked registers, SPSR, LR and
// vector as the ARM7TDMI does, from ARM and Thumb state:
//   IRQ / FIQ   taken before the next instruction once the line is up and CPSR lets it
//               in: between slices, right after the register access that raised the line,
//               or right after the instruction that unmasked it (an MSR, or a return that
//               restores SPSR: Unicorn ends a block after each, and the next block's entry
//               is checked while an interrupt waits on the mask bit);
//               LR = next instruction + 4; vector 0x18 (or the source's entry when the
//               interrupt controller is in vectored mode) / 0x1C
//   SWI         LR = next instruction, vector 0x08, SVC mode
//   undefined   LR = instruction + 4 (ARM) / + 2 (Thumb), vector 0x04, UND mode; also
//               for what Unicorn runs but the ARM7TDMI does not have (arm7tdmi.h)
//   prefetch    an instruction fetch outside ROM and SDRAM: LR = instruction + 4, 0x0C
//   data abort  a data access outside the mapped regions, or a write to the ROM:
//               LR = instruction + 8, vector 0x10, ABT mode
//
// When a register access must stop the core at once (the IDLE bit, an interrupt that the
// core will take), Unicorn stops right after the access, before the instruction completes.
// The instruction is then run again on its own, with the repeated access recognised by
// (PC, address) and not passed on, so it completes once; then the interrupt is taken (LR =
// the next instruction + 4) or the core idles.
//
// A debugger (the GDB stub) may stop the core. A software breakpoint replaces its
// instruction with an undefined one, so the core runs at full speed until it gets there
// (reads for the debugger see the original); resuming there runs the original instruction
// alone, then puts the breakpoint back. A hardware breakpoint is a code hook on its one
// address (every code hook slows every instruction a little), a watchpoint a memory hook on
// its range (which turns off Unicorn's fast path for memory), each only while it exists, so
// a run without them costs nothing extra. The core stops before the instruction at a
// breakpoint, and before the instruction whose SDRAM access a watchpoint sees has completed
// (Unicorn has done the access by then; the instruction runs again from its start when the
// core resumes, which repeats only SDRAM accesses).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/arm.h"
#include "core/event_queue.h"
#include "core/trace.h"
#include "cpu/arm7tdmi.h"
#include "cpu/timing.h"

struct uc_struct;

namespace sim {

class MemoryMap;
class Intc;
class ClkPower;

// "USR", "FIQ", "IRQ", "SVC", "ABT", "UND", "SYS" for a CPSR mode field; "invalid" else.
const char* mode_name(uint32_t mode);

class Cpu {
public:
    // Cycles per instruction: an ARM7TDMI without cache, running from 16-bit SDRAM,
    // spends about 1 cycle on a data-processing instruction and 3 or more on a load, a
    // store or a taken branch; 2 is the fixed timing's average (--timing fixed; boardsim's
    // default timing is the cycle model, timing.h; this class's own stays the fixed CPI).
    static constexpr uint64_t kCyclesPerInstruction = 2;
    // The fixed CPI boardsim offers (--cpi): a firmware that passes must pass under each.
    static constexpr uint64_t kMinCpi = 1, kMaxCpi = 8;
    static constexpr uint64_t kQuantum = 5000;
    // The slice while an interrupt waits only on CPSR's I or F bit.
    static constexpr uint64_t kMaskedQuantum = 64;

    enum class Result { TimeReached, Stuck, Debug };

    Cpu(MemoryMap& mem, EventQueue& events, Intc& intc, ClkPower& clk);
    ~Cpu();
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    // The core's reset: every register 0, SVC mode with IRQs and FIQs disabled, ARM state,
    // PC 0; not idle, not stuck. Translated code is dropped (memory may have been loaded).
    // While the core is running (from a model's event) the reset happens after the slice.
    void reset();
    void clear_instructions() {
        instructions_ = 0;
        ff_instructions_ = 0;
        cycles_ = 0;
    }

    // Runs the core and the events until virtual time t, or until the core is stuck: in an
    // endless loop (a branch to itself) in an exception mode with interrupts disabled, so
    // nothing but a reset can move it. A stuck core runs no instruction; the events go on.
    // Debug: a breakpoint or watchpoint stopped the core, or a single step is done
    // (debug_event() says which).
    Result run_until(ns_t t);

    uint64_t instructions() const { return instructions_; }
    // Loops passed over in one step (see loops.h): on by default. Off, every instruction
    // runs on the core; either way the run is the same, instruction for instruction.
    void set_fast_forward(bool on) { ff_on_ = on; }
    // Cycles per instruction, kMinCpi..kMaxCpi (others are clamped); set before power-on.
    void set_cpi(uint64_t cpi);
    uint64_t cpi() const { return cpi_; }
    // How instructions become cycles: a fixed CPI, or the ARM7TDMI cycle model (timing.h).
    // Set before power-on.
    void set_timing(TimingModel m);
    TimingModel timing() const { return timing_; }
    CycleModel& cycle_model() { return model_; }
    // Core cycles of the instructions executed so far (idle time is not in it); with a fixed
    // CPI, instructions() x cpi(). Cleared with clear_instructions().
    uint64_t cycles() const { return cycles_; }
    // The same, up to date inside the block observer's calls: in enter(addr), the cycles of
    // everything before the block entered; in stopped(pc), of everything before pc.
    uint64_t cycles_now() const { return cycles_ + (now_cycles_ > slice_cyc_done_ ? now_cycles_ - slice_cyc_done_ : 0); }
    bool fast_forward() const { return ff_on_; }
    // Loads and stores at addresses that are not a multiple of their size done as the
    // ARM7TDMI does them (arm7tdmi.cpp), not as Unicorn does (which reads and writes the
    // bytes at the address itself). Off by default: it watches every access to ROM and
    // SDRAM, which turns off Unicorn's fast path for memory.
    void set_exact_alignment(bool on);
    bool exact_alignment() const { return !align_hooks_.empty(); }
    // Of instructions(), those passed over.
    uint64_t fast_forwarded() const { return ff_instructions_; }
    bool idle() const { return idle_; }
    // Each change of idle() from now on is told to `trace` as "cpu_idle" (null: to none).
    void set_trace(TraceSink* trace) { trace_ = trace; }
    bool stuck() const { return stuck_; }

    // Registers (Unicorn register ids; UC_ARM_REG_*) of the current mode.
    uint32_t reg(int uc_reg) const;
    void set_reg(int uc_reg, uint32_t v);
    uint32_t pc() const { return pc_; }
    // Where SDRAM is mapped in two parts for speed (0: one part; see map_memory).
    uint32_t sdram_split() const { return sdram_split_; }
    uint32_t cpsr() const { return reg(cpsr_id()); }

    // Calls enter(addr, size, user) each time the core enters a translated block (size in
    // bytes), from the block hook the core has anyway; stopped(pc, user) each time a run of
    // the core ends: pc is the first instruction it did not complete, so of the last block
    // entered only the instructions before pc ran when pc lies inside it; passed(addrs,
    // n, passes, user) when fast-forward passes over a loop: each of the n instructions at
    // addrs ran passes more times; and exception(e, user) when the core enters an exception
    // (after the instructions before it were reported); takes_pass(addrs, n, user), when
    // set, before a loop is passed over: false when the observer cannot count the pass as
    // the core's blocks would show it, and the core then runs the loop itself. Up to
    // kMaxObservers observers
    // (coverage, the profile), each told in the order added; none costs nothing but a test.
    // enter may read registers (reg()); no call may change the CPU.
    struct Exception {
        uint32_t mode;    // the mode entered (kModeIrq ...)
        uint32_t vector;  // where the core goes
        uint32_t lr;      // the link register the entry set
        uint32_t old_cpsr;
        int source;       // IRQ / FIQ: the interrupt controller's bit acknowledged; else -1
    };
    struct BlockObserver {
        void (*enter)(uint32_t addr, uint32_t size, void* user) = nullptr;
        void (*stopped)(uint32_t pc, void* user) = nullptr;
        void (*passed)(const uint32_t* addrs, uint32_t n, uint64_t passes, void* user) = nullptr;
        void (*exception)(const Exception& e, void* user) = nullptr;
        bool (*takes_pass)(const uint32_t* addrs, uint32_t n, void* user) = nullptr;
        void* user = nullptr;
    };
    static constexpr unsigned kMaxObservers = 2;
    // False when kMaxObservers are attached already.
    bool observe_blocks(const BlockObserver& o);
    // Virtual time the core spent executing instructions (not idle, not stuck), since the
    // Cpu was made (a reset does not clear it).
    uint64_t awake_ns() const { return awake_ns_; }

    // ---- debugging (between slices) ----
    enum class Watch { Write, Read, Access };
    struct DebugEvent {
        enum class Kind { None, Breakpoint, Watchpoint, Step };
        Kind kind = Kind::None;
        uint32_t pc = 0;         // where the core stopped (the instruction not yet done)
        uint32_t data_addr = 0;  // watchpoint: the first watched byte the access touched
        Watch watch = Watch::Write;
        bool software = false;   // breakpoint: a software one
    };
    // A software breakpoint at addr in ROM or SDRAM, on an instruction of `size` bytes (4 in
    // ARM state, 2 in Thumb). False for another size or address.
    bool add_sw_breakpoint(uint32_t addr, unsigned size);
    void remove_sw_breakpoint(uint32_t addr);
    // The original bytes, under the software breakpoints, of the len bytes at addr in buf.
    void hide_sw_breakpoints(uint32_t addr, uint8_t* buf, size_t len) const;
    // A debugger wrote [addr, addr + len) of memory: a software breakpoint there takes the
    // new bytes as its instruction and is put back; translated code is dropped.
    void debugger_wrote(uint32_t addr, uint32_t len);
    // A breakpoint at addr (ARM or Thumb). Adding one that exists, or removing one that does
    // not, changes nothing.
    void add_breakpoint(uint32_t addr);
    void remove_breakpoint(uint32_t addr);
    // A watchpoint on [addr, addr + len); false when len is 0 or the range is not in SDRAM.
    bool add_watchpoint(uint32_t addr, uint32_t len, Watch kind);
    void remove_watchpoint(uint32_t addr, uint32_t len, Watch kind);
    void clear_debug_points();
    // The next run executes exactly one instruction and returns Debug (Step). No interrupt
    // is taken before it (it waits for the next run, as a debugger's step expects); an
    // idle core first lets time pass until something wakes it.
    void request_step() { step_pending_ = true; }
    void cancel_step() { step_pending_ = false; }
    bool step_pending() const { return step_pending_; }
    // The core resumes after a debug stop: the instruction at PC is not stopped at again by
    // a breakpoint there, nor by the watchpoint that stopped it.
    void resume_from_debug();
    const DebugEvent& debug_event() const { return debug_; }
    // SDRAM or ROM was changed behind the core's back (a debugger's write): the code
    // translated from [addr, addr + len) is dropped.
    void code_changed(uint32_t addr, uint32_t len);

private:
    struct MmioWindow {
        Cpu* cpu;
        uint32_t base;
    };
    static int cpsr_id();
    static uint64_t mmio_read_cb(uc_struct* uc, uint64_t off, unsigned size, void* user);
    static void mmio_write_cb(uc_struct* uc, uint64_t off, unsigned size, uint64_t value, void* user);
    static void block_cb(uc_struct* uc, uint64_t addr, uint32_t size, void* user);
    static void intr_cb(uc_struct* uc, uint32_t intno, void* user);
    static bool invalid_cb(uc_struct* uc, void* user);
    static void breakpoint_cb(uc_struct* uc, uint64_t addr, uint32_t size, void* user);
    static void watch_cb(uc_struct* uc, int type, uint64_t addr, int size, int64_t value, void* user);
    static void undef_cb(uc_struct* uc, uint64_t addr, uint32_t size, void* user);
    static void align_cb(uc_struct* uc, int type, uint64_t addr, int size, int64_t value, void* user);

    uint64_t io_read(uint32_t addr, unsigned size);
    void io_write(uint32_t addr, uint32_t value, unsigned size);
    void sync_to(uint32_t pc);
    void sync_to(uint32_t pc, uint64_t before);
    bool must_stop() const;
    void after_access(uint32_t pc);
    void note_access(uint32_t pc, uint64_t before, uint32_t addr, bool write, uint32_t value);
    bool replayed(uint32_t pc, uint32_t addr, bool write, uint32_t* value);
    uint64_t executed_before(uint32_t pc) const;
    uint64_t through_block() const;
    void advance(uint64_t n, uint64_t cycles);
    void advance_insn(uint32_t addr);
    void account(uint64_t k, uint64_t c);
    uint64_t cycles_through(uint32_t pc, bool through) const;
    uint64_t cycles_at_count(uint64_t k) const;
    ns_t slice_target(ns_t t) const;
    uint64_t slice_length(ns_t t) const;
    uint64_t units_to_reach(ns_t target, uint64_t per) const;
    uint64_t instructions_to_reach(ns_t target) const;
    bool try_fast_forward(ns_t t);
    void run_slice(ns_t t, bool replay);
    bool first_of_slice(uint32_t pc) const;
    Result step_done();
    void debug_stop(const DebugEvent& e);
    void take_interrupt();
    void charge_entry();
    void enter(uint32_t mode, uint32_t lr, uint32_t vector, int source = -1);
    bool check_stuck();
    void do_reset();
    void map_memory(uint32_t split);

    // ---- where the ARM7TDMI differs from Unicorn's model (arm7tdmi.h) ----
    void scan_block(uint32_t addr, uint32_t size);
    void entry_stop(uint32_t addr);
    bool after_entry_stop();
    void after_undef_stop();
    bool lone_bl_prefix();
    void update_aborted_base();
    void misaligned_swp();
    bool data_read(uint32_t addr, unsigned size, uint32_t* value);
    bool data_write(uint32_t addr, uint32_t value, unsigned size);
    bool swp_stopped_ = false;   // Unicorn refused a misaligned SWP: it is done by hand
    void emulate_unaligned();
    std::vector<size_t> align_hooks_;  // uc_hook: on while exact alignment is
    bool align_stopped_ = false;       // an unaligned access stopped the slice
    uint32_t align_pc_ = 0;
    uint32_t align_saved_at_ = 0;      // the SDRAM bytes an unaligned store is about to change
    unsigned align_saved_len_ = 0;
    uint8_t align_saved_[8] = {};
    CodeScan scan_;
    std::vector<uint32_t> undef_to_hook_;   // found by the scan, hooked after the slice
    std::vector<uint32_t> undef_hooked_;
    bool unmask_watch_ = false;  // an interrupt waits on CPSR's mask bit in this slice
    bool entry_stopped_ = false; // the slice stopped at a block's entry, before it ran
    uint32_t entry_pc_ = 0;
    bool undef_stopped_ = false; // the slice stopped before an instruction the core lacks
    bool rerun_ = false;         // the slice ran nothing: the run loop starts it again
    bool slice_resumed_ = false; // the slice began where a debugger resumed
    uint32_t undef_pc_ = 0;

    MemoryMap& mem_;
    EventQueue& ev_;
    Intc& intc_;
    ClkPower& clk_;
    uc_struct* uc_ = nullptr;
    // SDRAM is mapped as two parts split here (0: as one); the core has run since the mapping.
    uint32_t sdram_split_ = 0;
    bool mapped_ = false, ran_since_map_ = false;
    MmioWindow windows_[3];
    BlockObserver observers_[kMaxObservers];
    unsigned n_observers_ = 0;
    uint64_t awake_ns_ = 0;

    uint64_t instructions_ = 0;
    uint64_t cycles_ = 0;
    TimingModel timing_ = TimingModel::Fixed;
    CycleModel model_;
    uint64_t time_rem_ = 0;  // fraction of a nanosecond carried, in units of 1/MCLK ns
    uint64_t rate_mclk_ = 0;  // the MCLK rate_ns_ and rate_rem_ are for
    uint64_t cpi_ = kCyclesPerInstruction;
    uint64_t rate_ns_ = 0;
    uint64_t rate_rem_ = 0;
    // Time of each small number of cycles at rate_mclk_: whole nanoseconds, and the fraction
    // left in units of 1/MCLK ns.
    struct Step {
        uint64_t ns, rem;
    };
    static constexpr uint64_t kSteps = 128;
    Step steps_[kSteps] = {};
    uint32_t pc_ = 0;
    bool idle_ = false;
    TraceSink* trace_ = nullptr;
    void set_idle(bool idle);
    bool stuck_ = false;
    bool running_ = false;
    bool reset_pending_ = false;

    // The slice in progress.
    uint64_t slice_q_ = 0;
    uint64_t slice_done_ = 0;   // instructions already accounted for
    uint64_t blk_before_ = 0;   // bytes of the blocks entered before the current one
    uint64_t ins_before_ = 0;   // their instructions, each block counted in its own state
    uint32_t blk_addr_ = 0;
    uint32_t blk_size_ = 0;
    bool stopped_ = false;      // the slice was stopped from a register access
    // Unicorn runs a Thumb BL's two halves as one instruction (and counts them so: a slice of
    // q runs q + the BLs in it); the core runs two. BLs that ran in the blocks entered before
    // the current one, and whether the current one ends in a BL.
    uint64_t bl_pairs_ = 0;
    bool blk_bl_pair_ = false;
    uint64_t slice_cap() const { return slice_q_ + bl_pairs_; }
    uint64_t full_slice_count() const;
    uint64_t slice_cyc_done_ = 0;  // cycles of the slice already accounted for
    uint64_t now_cycles_ = 0;      // cycles of the slice up to where the observer is called
    // The current block's state, and whether the next one's must be read from CPSR (the
    // current one ends in an instruction that may switch state, or an exception came).
    bool blk_thumb_ = false;
    bool state_dirty_ = false;
    // The cycle model's view of the slice (arm7): cycles of the blocks entered before the
    // current one, the current block's costs, the special register accesses' cost beyond
    // what the blocks charged, and the cycles at which the slice ends at the next block
    // entry (the next event's time).
    uint64_t cyc_before_ = 0;
    const CycleModel::Block* blk_cost_ = nullptr;
    int64_t io_extra_ = 0;
    uint64_t budget_ = ~0ull;
    bool cycle_stop_ = false;
    uint32_t cycle_stop_pc_ = 0;

    // Fast-forward. A loop is looked for where a slice ended among recently entered blocks;
    // after one, the next slice ends where the core's own slices would have ended.
    bool ff_on_ = true;
    bool loop_hint_ = false;      // the slice re-entered one of its last few blocks
    bool ff_again_ = false;       // the last boundary passed over a loop
    uint32_t recent_[4] = {};
    unsigned recent_n_ = 0;
    uint64_t phase_left_ = 0;     // instructions to the next slice boundary of a plain run
    uint64_t ff_instructions_ = 0;

    static constexpr unsigned kMaxAccesses = 16;
    struct Access {
        uint32_t addr;
        bool write;
        uint32_t value;
    };
    uint64_t slice_seq_ = 0;
    uint64_t cur_exec_ = ~0ull;  // which execution of an instruction cur_ belongs to
    uint32_t cur_pc_ = 0;
    unsigned cur_n_ = 0;
    Access cur_[kMaxAccesses] = {};
    struct Replay {
        bool armed = false;
        uint32_t pc = 0;
        unsigned n = 0;    // accesses the stopped instruction made
        unsigned pos = 0;  // of those, already met again
        Access acc[kMaxAccesses] = {};
    } replay_;

    // Debugging.
    struct Breakpoint {
        uint32_t addr;
        size_t hook;  // uc_hook
    };
    struct Watchpoint {
        Cpu* cpu;
        uint32_t addr, len;
        Watch kind;
        size_t hooks[2];  // uc_hook: the write hook, the read hook (0 when not needed)
    };
    std::vector<Breakpoint> breakpoints_;
    struct SwBreakpoint {
        uint32_t addr;
        unsigned size;
        uint8_t orig[4];
    };
    std::vector<SwBreakpoint> sw_breakpoints_;
    uint8_t* code_bytes(uint32_t addr, unsigned size);
    void patch(SwBreakpoint& b);
    void unpatch(const SwBreakpoint& b);
    SwBreakpoint* sw_breakpoint_at(uint32_t pc);
    bool lifted_ = false;  // the software breakpoint at lifted_addr_ is out for one instruction
    uint32_t lifted_addr_ = 0;
    std::vector<std::unique_ptr<Watchpoint>> watchpoints_;
    DebugEvent debug_;
    bool debug_stopped_ = false;  // a hook stopped the slice
    bool step_pending_ = false;
    // The first instruction of the next slice started at skip_pc_ passes the breakpoints
    // (and with skip_watch_ the watchpoints): it is the one the core stopped before.
    bool skip_armed_ = false;
    bool skip_watch_ = false;
    uint32_t skip_pc_ = 0;
    bool skip_bp_now_ = false;     // in the slice running now
    bool skip_watch_now_ = false;
    uint32_t slice_pc_ = 0;     // where the slice running now started
};

}  // namespace sim
