#include "cpu/cpu.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "chip/clkpower.h"
#include "chip/intc.h"
#include "core/log.h"
#include "core/memory.h"
#include "cpu/loops.h"
#include "chip/sysregs.h"

namespace sim {

const char* mode_name(uint32_t mode) {
    switch (mode & kModeMask) {
    case kModeUsr: return "USR";
    case kModeFiq: return "FIQ";
    case kModeIrq: return "IRQ";
    case kModeSvc: return "SVC";
    case kModeAbt: return "ABT";
    case kModeUnd: return "UND";
    case kModeSys: return "SYS";
    default: return "invalid";
    }
}

namespace {

constexpr uint64_t kNsPerSecond = 1000000000ull;
// A slice never covers more than this much virtual time, whatever the clock.
constexpr ns_t kMaxSliceNs = 10 * NS_PER_MS;
// Exception numbers Unicorn's ARM translator reports through UC_HOOK_INTR.
constexpr uint32_t kIntrUndef = 1;
constexpr uint32_t kIntrSwi = 2;
constexpr uint32_t kIntrDataAbort = 4;  // an alignment fault (only SWP's accesses check it)
// Below this MCLK the time limit of a slice, not kQuantum, would decide its length, and
// fast-forward's reckoning of where slices end would not hold: it stays off.
constexpr uint64_t min_fast_forward_mclk(uint64_t cpi) { return Cpu::kQuantum * cpi * kNsPerSecond / kMaxSliceNs; }

// What the loop analysis reads: code and data of ROM and SDRAM, and the special registers
// whose reads have no effect and change only with the models' state.
class CoreBus : public LoopBus {
public:
    CoreBus(MemoryMap& mem, const CycleModel* model) : mem_(mem), model_(model) {}
    // What the pass's reads of special registers and latches cost beyond the blocks' charge.
    int64_t io_extra() const { return io_extra_; }
    bool memory(uint32_t addr) override {
        auto r = MemoryMap::region_of(addr);
        return r == MemoryMap::Region::Rom || r == MemoryMap::Region::Sdram;
    }
    bool writable(uint32_t addr) override { return MemoryMap::region_of(addr) == MemoryMap::Region::Sdram; }
    bool fetch(uint32_t addr, uint32_t* insn) override {
        return memory(addr) && memory(addr + 3) && mem_.read(addr, 4, insn);
    }
    bool load(uint32_t addr, unsigned size, uint32_t* value) override {
        if (memory(addr)) return memory(addr + size - 1) && mem_.read(addr, size, value);
        if (model_) io_extra_ += model_->io_delta(addr, size);
        return mem_.steady_read(addr, size, value);
    }

private:
    MemoryMap& mem_;
    const CycleModel* model_;
    int64_t io_extra_ = 0;
};

void check(uc_err e, const char* what) {
    if (e != UC_ERR_OK) throw std::runtime_error(std::string("unicorn: ") + what + ": " + uc_strerror(e));
}

}  // namespace

int Cpu::cpsr_id() { return UC_ARM_REG_CPSR; }

Cpu::Cpu(MemoryMap& mem, EventQueue& events, Intc& intc, ClkPower& clk)
    : scan_(MemoryMap::kRomBase, MemoryMap::kRomSize, MemoryMap::kSdramBase, MemoryMap::kSdramSize),
      mem_(mem),
      ev_(events),
      intc_(intc),
      clk_(clk) {
    check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "open");
    // The ARMv4T model must be chosen before anything else touches the engine.
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T), "select the ARMv4T model");
    map_memory(0);
    const uint32_t bases[3] = {MemoryMap::kSfrBase, MemoryMap::kSegsBase, MemoryMap::kKeypadBase};
    const uint32_t sizes[3] = {MemoryMap::kSfrSize, MemoryMap::kLatchSize, MemoryMap::kLatchSize};
    for (int i = 0; i < 3; i++) {
        windows_[i] = {this, bases[i]};
        check(uc_mmio_map(uc_, bases[i], sizes[i], mmio_read_cb, &windows_[i], mmio_write_cb, &windows_[i]),
              "map special registers");
    }
    uc_hook h;
    check(uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(block_cb), this, 1, 0), "block hook");
    check(uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(intr_cb), this, 1, 0), "interrupt hook");
    check(uc_hook_add(uc_, &h, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(invalid_cb), this, 1, 0),
          "invalid-instruction hook");
    do_reset();
}

Cpu::~Cpu() {
    if (uc_) uc_close(uc_);
}

uint32_t Cpu::reg(int id) const {
    uint32_t v = 0;
    uc_reg_read(uc_, id, &v);
    return v;
}

void Cpu::set_reg(int id, uint32_t v) {
    uc_reg_write(uc_, id, &v);
    if (id == UC_ARM_REG_PC) pc_ = v;
}

// Unicorn 2.0.1 sends every store to RAM through a slow path (its TLB marks all writable RAM
// "not dirty" and nothing clears the mark), and that path costs about 70 % more where the 1 MB
// of Unicorn's RAM offsets holding the address also holds translated code (a page descriptor
// then exists for each of its pages, and each store takes and releases it). RAM offsets follow
// the order of mapping, not the address: SDRAM from the end of the image's code up is mapped
// first, then the SDRAM below it, then the ROM, so that the data, the frame buffer and the stacks
// share no 1 MB with code. Only the speed depends on it: the core sees one SDRAM either way.
void Cpu::map_memory(uint32_t split) {
    constexpr uint32_t base = MemoryMap::kSdramBase, size = MemoryMap::kSdramSize;
    if (mapped_) {
        check(uc_mem_unmap(uc_, MemoryMap::kRomBase, MemoryMap::kRomSize), "unmap ROM");
        if (sdram_split_) check(uc_mem_unmap(uc_, sdram_split_, base + size - sdram_split_), "unmap SDRAM");
        check(uc_mem_unmap(uc_, base, (sdram_split_ ? sdram_split_ : base + size) - base), "unmap SDRAM");
    }
    auto map_rom = [&] {
        check(uc_mem_map_ptr(uc_, MemoryMap::kRomBase, MemoryMap::kRomSize, UC_PROT_READ | UC_PROT_EXEC, mem_.rom()),
              "map ROM");
    };
    if (split) {
        check(uc_mem_map_ptr(uc_, split, base + size - split, UC_PROT_ALL, mem_.sdram() + (split - base)), "map SDRAM");
        check(uc_mem_map_ptr(uc_, base, split - base, UC_PROT_ALL, mem_.sdram()), "map SDRAM");
        map_rom();
    } else {
        map_rom();
        check(uc_mem_map_ptr(uc_, base, size, UC_PROT_ALL, mem_.sdram()), "map SDRAM");
    }
    // What was translated belongs to the old RAM offsets: a later write would not find it.
    if (ran_since_map_) uc_ctl_flush_tlb(uc_);
    sdram_split_ = split;
    mapped_ = true;
    ran_since_map_ = false;
}

void Cpu::reset() {
    if (running_) {
        reset_pending_ = true;
        uc_emu_stop(uc_);
        return;
    }
    do_reset();
}

void Cpu::set_idle(bool idle) {
    if (trace_ && idle != idle_) trace_->event(ev_.now(), "cpu_idle", idle ? "true" : "false");
    idle_ = idle;
}

void Cpu::do_reset() {
    reset_pending_ = false;
    const uint32_t modes[] = {kModeFiq, kModeIrq, kModeAbt, kModeUnd, kModeSys, kModeSvc};
    for (uint32_t m : modes) {
        set_reg(UC_ARM_REG_CPSR, m | kPsrI | kPsrF);
        for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; r++) set_reg(r, 0);
        set_reg(UC_ARM_REG_SP, 0);
        set_reg(UC_ARM_REG_LR, 0);
        if (m != kModeSys) set_reg(UC_ARM_REG_SPSR, 0);
    }
    set_reg(UC_ARM_REG_CPSR, kModeSvc | kPsrI | kPsrF);
    pc_ = 0;
    set_reg(UC_ARM_REG_PC, 0);
    set_idle(false);
    stuck_ = false;
    entry_stopped_ = undef_stopped_ = rerun_ = swp_stopped_ = align_stopped_ = false;
    replay_ = Replay{};
    debug_ = DebugEvent{};
    debug_stopped_ = false;
    step_pending_ = false;
    skip_armed_ = false;
    loop_hint_ = false;
    ff_again_ = false;
    phase_left_ = 0;
    // A new image: SDRAM split after its code, on a 4 KB boundary inside SDRAM.
    uint64_t code_end = mem_.code_end();
    uint32_t split = 0;
    if (code_end > MemoryMap::kSdramBase) {
        uint64_t s = (code_end + 0xFFF) & ~uint64_t(0xFFF);
        if (s < uint64_t(MemoryMap::kSdramBase) + MemoryMap::kSdramSize) split = static_cast<uint32_t>(s);
    }
    if (split != sdram_split_) map_memory(split);
    // Drops the code translated from what the reset rewrote (a new image, or the old one
    // put back over what the firmware changed), and keeps the rest. Translating the whole
    // image again at every reset would take new room in Unicorn's translation buffer each
    // time (it only reuses room after a full flush, which in 2.0.1 touches the whole 1 GB
    // buffer and leaves it resident): a watchdog storm would grow without bound.
    for (auto [begin, end] : mem_.take_changed()) {
        uc_ctl_remove_cache(uc_, begin, end);
        scan_.forget(static_cast<uint32_t>(begin), end - begin);
    }
    // The chip's reset put the memory controller back to its reset values; the code may have
    // changed: the cycle model reads the one again and decodes the other anew.
    model_.memory_controller_written();
    // The image put back over SDRAM took the software breakpoints out: in again.
    lifted_ = false;
    for (auto& b : sw_breakpoints_) patch(b);
}

// ---- time ------------------------------------------------------------------------------

void Cpu::set_cpi(uint64_t cpi) {
    cpi_ = std::clamp(cpi, kMinCpi, kMaxCpi);
    rate_mclk_ = 0;  // the rate is worked out again at the next advance
    time_rem_ = 0;
}

void Cpu::set_timing(TimingModel m) {
    timing_ = m;
    rate_mclk_ = 0;
    time_rem_ = 0;
}

// The one place where instructions and their cycles become virtual time: the core's slices,
// the accesses that bring time up to an instruction, exception entries and the loops
// fast-forward passes over all come here. (Every pass of a loop costs the same, a pass's
// cycles times the passes.)
void Cpu::advance(uint64_t n, uint64_t cycles) {
    if (n == 0 && cycles == 0) return;
    instructions_ += n;
    cycles_ += cycles;
    uint64_t mclk = std::max<uint64_t>(clk_.mclk_hz(), 1);
    if (mclk != rate_mclk_) {
        // A cycle lasts rate_ns_ + rate_rem_ / mclk nanoseconds.
        time_rem_ = rate_mclk_ ? time_rem_ * mclk / rate_mclk_ : 0;  // the same fraction, new units
        rate_mclk_ = mclk;
        rate_ns_ = kNsPerSecond / mclk;
        rate_rem_ = kNsPerSecond % mclk;
        for (uint64_t c = 0; c < kSteps; c++) steps_[c] = {c * rate_ns_ + c * rate_rem_ / mclk, c * rate_rem_ % mclk};
    }
    uint64_t dt;
    if (cycles < kSteps) {
        // A register access advances a few cycles: their whole nanoseconds and the fraction
        // left over come from the table, and the fraction carried (below one nanosecond,
        // as is the table's) adds at most one more: the same time as the division below.
        // (Without a branch: whether it carries follows no pattern a predictor would learn.)
        const Step& s = steps_[cycles];
        uint64_t rem = time_rem_ + s.rem;
        uint64_t carry = rem >= mclk;
        dt = s.ns + carry;
        time_rem_ = rem - (mclk & (0 - carry));
    } else {
        dt = cycles * rate_ns_;
        time_rem_ += cycles * rate_rem_;
        if (time_rem_ >= mclk) {
            dt += time_rem_ / mclk;
            time_rem_ %= mclk;
        }
    }
    awake_ns_ += dt;
    ev_.run_until(ev_.now() + dt);
}

// Instructions of the slice before the one at pc: those of the blocks entered before the
// current one, each counted in its own state, and the current one's before pc.
uint64_t Cpu::executed_before(uint32_t pc) const {
    uint64_t off = (pc >= blk_addr_ && pc - blk_addr_ < blk_size_) ? pc - blk_addr_ : 0;
    return ins_before_ + (off >> (blk_thumb_ ? 1 : 2));
}

// Instructions of the slice through the end of the current block.
uint64_t Cpu::through_block() const {
    if (timing_ == TimingModel::Arm7 && blk_cost_) return ins_before_ + blk_cost_->n;
    return ins_before_ + (blk_size_ >> (blk_thumb_ ? 1 : 2));
}

// One instruction boardsim runs in the core's stead (at addr, in the current state): its
// cycles as the timing gives them.
void Cpu::advance_insn(uint32_t addr) {
    if (timing_ == TimingModel::Fixed) {
        advance(1, cpi_);
        return;
    }
    InsnCycles c = (cpsr() & kPsrT) ? model_.thumb(mem_.peek16(addr), addr) : model_.arm(mem_.peek32(addr), addr);
    advance(1, c.taken);
}

// Brings the accounting of the slice up to its first k instructions, c cycles (with a
// fixed CPI, k x cpi: c is not used).
void Cpu::account(uint64_t k, uint64_t c) {
    if (timing_ == TimingModel::Fixed) c = k * cpi_;
    uint64_t dk = k > slice_done_ ? k - slice_done_ : 0;
    uint64_t dc = c > slice_cyc_done_ ? c - slice_cyc_done_ : 0;
    advance(dk, dc);
    slice_done_ = std::max(slice_done_, k);
    slice_cyc_done_ = std::max(slice_cyc_done_, c);
    now_cycles_ = slice_cyc_done_;
}

// Cycles of the slice before the instruction at pc (through it, with `through`), which lies
// in the block entered last (the cycle model; 0 with a fixed CPI).
uint64_t Cpu::cycles_through(uint32_t pc, bool through) const {
    if (timing_ == TimingModel::Fixed) return 0;
    int64_t c = static_cast<int64_t>(cyc_before_) + io_extra_;
    if (blk_cost_) {
        uint64_t i = (pc >= blk_addr_ && pc - blk_addr_ < blk_size_) ? (pc - blk_addr_) >> (blk_thumb_ ? 1 : 2) : 0;
        i = std::min<uint64_t>(i + (through ? 1 : 0), blk_cost_->n);
        c += blk_cost_->cum[i];
    }
    return c > 0 ? static_cast<uint64_t>(c) : 0;
}

// Cycles of the slice's first k instructions, when the core stopped after k (at pc_).
uint64_t Cpu::cycles_at_count(uint64_t k) const {
    if (timing_ == TimingModel::Fixed) return 0;
    int64_t c = static_cast<int64_t>(cyc_before_) + io_extra_;
    if (blk_cost_) {
        uint64_t i = k > ins_before_ ? k - ins_before_ : 0;
        c += i >= blk_cost_->n ? blk_cost_->cost_then(pc_) : blk_cost_->cum[i];
    }
    return c > 0 ? static_cast<uint64_t>(c) : 0;
}

void Cpu::sync_to(uint32_t pc) { sync_to(pc, executed_before(pc)); }

// The same, `before` being executed_before(pc).
void Cpu::sync_to(uint32_t pc, uint64_t before) { account(std::min(before + 1, slice_cap()), cycles_through(pc, true)); }

// The core's instructions in a slice that ran all its q = slice_q_ of Unicorn's: q and one
// more for every BL in it, the current block's own when the slice ran to its end.
uint64_t Cpu::full_slice_count() const {
    uint64_t k = slice_cap();
    if (!blk_bl_pair_) return k;
    return k + 1 >= through_block() ? k + 1 : k;
}

// ---- the run loop -------------------------------------------------------------------

Cpu::Result Cpu::run_until(ns_t t) {
    for (;;) {
        if (reset_pending_) do_reset();
        ev_.run_due();
        if (reset_pending_) continue;
        if (stuck_) {
            // Only the models run, one event at a time: one of them may reset the board.
            while (stuck_ && ev_.now() < t) {
                auto next = ev_.next_time();
                ev_.run_until(next ? std::min(*next, t) : t);
            }
            if (!stuck_ || reset_pending_) continue;
            return Result::Stuck;
        }
        if (replay_.armed) {
            // A slice stopped at a register access: finish that instruction first (its access
            // is not repeated), so that what follows sees it complete, as on the core.
            run_slice(t, true);
            if (rerun_) {  // stopped before it ran, to hook what the scan found: again
                rerun_ = false;
                continue;
            }
            if (!stopped_) replay_.armed = false;  // else a later access of it stopped again
            if (step_pending_ && !replay_.armed) return step_done();
            continue;
        }
        if (ev_.now() >= t) return Result::TimeReached;
        if (idle_) {
            // The power mode decides what ends it (STOP: only an external interrupt).
            if (clk_.wake_due(intc_.irq_line() || intc_.fiq_line())) {
                set_idle(false);
                clk_.wake();
            } else {
                // Nothing runs until the next event: skip straight to it.
                auto next = ev_.next_time();
                ev_.run_until(next ? std::min(*next, t) : t);
                continue;
            }
        }
        // A debugger's step runs the instruction at PC; a waiting interrupt is taken after it.
        if (!step_pending_) take_interrupt();
        if (step_pending_ || !try_fast_forward(t)) run_slice(t, false);
        if (reset_pending_) continue;
        if (rerun_) {
            rerun_ = false;
            continue;
        }
        if (debug_stopped_) {
            debug_stopped_ = false;
            step_pending_ = false;
            return Result::Debug;
        }
        if (step_pending_ && !replay_.armed) return step_done();
        if (check_stuck()) {
            stuck_ = true;
            return Result::Stuck;
        }
    }
}

// The instructions of a slice from now: the fewest that reach the next event or t (at
// least one), at most kQuantum and kMaxSliceNs.
//
// Under the cycle model a slice instead runs kQuantum instructions, or less: it ends at the
// first block entered once its cycles reach the target (see run_slice).
uint64_t Cpu::slice_length(ns_t t) const {
    ns_t now = ev_.now();
    ns_t target = slice_target(t);
    if (target <= now) return 1;
    if (timing_ == TimingModel::Arm7) return kQuantum;
    uint64_t dt = std::min<ns_t>(target - now, kMaxSliceNs);
    uint64_t need = dt * clk_.mclk_hz();
    need = need > time_rem_ ? need - time_rem_ : 0;
    uint64_t per = cpi_ * kNsPerSecond;
    return std::clamp<uint64_t>((need + per - 1) / per, 1, kQuantum);
}

// Where the slice from now must end: t or the next event, whichever is first; under the
// cycle model also the next multiple of kMaxSliceNs (a grid fixed in virtual time, so that
// slices end at the same points whichever way the core got there).
ns_t Cpu::slice_target(ns_t t) const {
    ns_t target = t;
    if (auto next = ev_.next_time()) target = std::min(target, *next);
    if (timing_ == TimingModel::Arm7) target = std::min(target, (ev_.now() / kMaxSliceNs + 1) * kMaxSliceNs);
    return target;
}

// The fewest units of per / MCLK seconds (per = kNsPerSecond: cycles) whose end reaches
// virtual time target (0 if it has passed).
uint64_t Cpu::units_to_reach(ns_t target, uint64_t per) const {
    ns_t now = ev_.now();
    if (target <= now) return 0;
    unsigned __int128 need = static_cast<unsigned __int128>(target - now) * clk_.mclk_hz();
    need = need > time_rem_ ? need - time_rem_ : 0;
    unsigned __int128 q = (need + per - 1) / per;
    return q > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(q);
}

// The fewest instructions whose end reaches virtual time target, at the fixed CPI.
uint64_t Cpu::instructions_to_reach(ns_t target) const { return units_to_reach(target, cpi_ * kNsPerSecond); }

// At a slice boundary in a loop that loops.h can pass over: runs as many whole passes as
// end before the next event and before t in one step, and leaves the rest to the core. The
// slice after it ends where the core's own slices would have ended had it run every pass
// (kQuantum apart from where this slice began), so that what depends on where slices end
// (an interrupt that waits on the core's mask bit, the check for a halted core) comes out
// the same with fast-forward on and off.
bool Cpu::try_fast_forward(ns_t t) {
    // A debugger's breakpoint or watchpoint must see every pass. (A block observer is told
    // of the passes instead.)
    if (!ff_on_ || phase_left_ != 0 || replay_.armed || idle_ || !breakpoints_.empty() || !sw_breakpoints_.empty() ||
        !watchpoints_.empty())
        return false;
    // Right after a pass-over the core has run less than a pass: look again at once (the
    // board's run is cut every millisecond, and the loop usually goes on).
    bool hint = loop_hint_ || ff_again_;
    ff_again_ = false;
    if (!hint) return false;
    uint32_t cpsr0 = cpsr();
    // An interrupt held back by the core's mask bit: slices are short then, and where they
    // end matters.
    if ((intc_.irq_line() && (cpsr0 & kPsrI)) || (intc_.fiq_line() && (cpsr0 & kPsrF))) return false;
    // (Under the cycle model no slice covers more than the time to the next grid point of
    // slice_target(), whatever the clock.)
    bool arm7 = timing_ == TimingModel::Arm7;
    if (!arm7 && clk_.mclk_hz() < min_fast_forward_mclk(cpi_)) return false;
    ns_t target = slice_target(t);
    // Instructions (a fixed CPI) or cycles (the cycle model) before the target is reached.
    uint64_t reach = arm7 ? units_to_reach(target, kNsPerSecond) : instructions_to_reach(target);
    if (reach < 2 || check_stuck()) return false;

    static constexpr int kIds[16] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                     UC_ARM_REG_R4, UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                     UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                                     UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};
    CoreState s;
    void* ptrs[16];
    for (int i = 0; i < 16; i++) ptrs[i] = &s.r[i];
    uc_reg_read_batch(uc_, const_cast<int*>(kIds), ptrs, 16);
    s.cpsr = cpsr0;
    LoopPlan plan;
    CoreBus bus(mem_, arm7 ? &model_ : nullptr);
    if (!plan.analyze(s, bus)) return false;
    uint64_t k = plan.pass_instructions();
    for (unsigned i = 0; i < n_observers_; i++)
        if (observers_[i].takes_pass &&
            !observers_[i].takes_pass(plan.pass_addresses(), static_cast<uint32_t>(k), observers_[i].user))
            return false;
    // A pass's cycles: under the cycle model what the core's blocks would charge for it.
    uint64_t per = k * cpi_;
    if (arm7) {
        int64_t c = static_cast<int64_t>(model_.pass_cycles(plan.pass_addresses(), static_cast<uint32_t>(k), mem_, cpsr0 & kPsrT)) +
                    bus.io_extra();
        if (c <= 0) return false;
        per = static_cast<uint64_t>(c);
    }
    // The passes end before the target: with a fixed CPI before the last instruction that
    // reaches it; under the cycle model before its cycles, so that no block the core would
    // have entered in them reaches the target (where the core's slice would have ended).
    uint64_t j = std::min(plan.passes(), (reach - 1) / (arm7 ? per : k));
    if (j == 0) return false;

    uint64_t q0 = slice_length(t);
    CoreState after;
    uint32_t mem_addr = 0, mem_value = 0;
    plan.state_after(j, &after, &mem_addr, &mem_value);
    for (int i = 0; i < 15; i++)
        if (after.r[i] != s.r[i]) uc_reg_write(uc_, kIds[i], &after.r[i]);
    if (after.cpsr != s.cpsr) uc_reg_write(uc_, UC_ARM_REG_APSR_NZCV, &after.cpsr);
    if (plan.writes_memory()) uc_mem_write(uc_, mem_addr, &mem_value, 4);
    uint64_t n = j * k;
    advance(n, j * per);
    for (unsigned i = 0; i < n_observers_; i++)
        if (observers_[i].passed) observers_[i].passed(plan.pass_addresses(), static_cast<uint32_t>(k), j, observers_[i].user);
    ff_instructions_ += n;
    ff_again_ = true;
    phase_left_ = n < q0 ? q0 - n : kQuantum - (n - q0) % kQuantum;
    return true;
}

void Cpu::run_slice(ns_t t, bool replay) {
    uint64_t q = (replay || step_pending_) ? 1 : slice_length(t);
    if (phase_left_ != 0) {
        if (!replay) q = std::min(q, phase_left_);
        phase_left_ = 0;
    }

    uint32_t cpsr0 = cpsr();
    // An interrupt waits on the core's own mask bit: short slices, so that the instruction
    // that clears the bit (which no register access reports) is soon followed by the entry.
    unmask_watch_ = (intc_.irq_line() && (cpsr0 & kPsrI)) || (intc_.fiq_line() && (cpsr0 & kPsrF));
    if (unmask_watch_) q = std::min(q, kMaskedQuantum);
    slice_q_ = q;
    loop_hint_ = false;
    slice_done_ = 0;
    blk_before_ = 0;
    bl_pairs_ = 0;
    blk_bl_pair_ = false;
    blk_addr_ = pc_;
    blk_size_ = 0;
    stopped_ = false;
    slice_seq_++;
    slice_cyc_done_ = 0;
    now_cycles_ = 0;
    cyc_before_ = 0;
    ins_before_ = 0;
    blk_cost_ = nullptr;
    blk_thumb_ = (cpsr0 & kPsrT) != 0;
    state_dirty_ = false;
    io_extra_ = 0;
    cycle_stop_ = false;
    // Under the cycle model the slice also ends at the first block entered once the cycles
    // reach the target (a replayed instruction or a debugger's step runs alone).
    budget_ = (timing_ == TimingModel::Arm7 && !replay && !step_pending_)
                  ? std::max<uint64_t>(units_to_reach(slice_target(t), kNsPerSecond), 1)
                  : ~0ull;
    // A replayed instruction, or the one a debugger resumes at, already passed its
    // breakpoint (and its watchpoint, when one stopped it).
    slice_pc_ = pc_;
    bool resumed_here = skip_armed_ && skip_pc_ == pc_;
    skip_bp_now_ = replay || resumed_here;
    skip_watch_now_ = replay || (resumed_here && skip_watch_);
    skip_armed_ = false;
    slice_resumed_ = resumed_here;
    if (resumed_here && !replay)
        if (SwBreakpoint* b = sw_breakpoint_at(pc_)) {
            unpatch(*b);
            lifted_ = true;
            lifted_addr_ = b->addr;
            q = slice_q_ = 1;
        }
    running_ = true;
    ran_since_map_ = true;
    uc_err e = uc_emu_start(uc_, pc_ | ((cpsr0 & kPsrT) ? 1u : 0u), 0xFFFFFFFFu, 0, q);
    running_ = false;
    pc_ = reg(UC_ARM_REG_PC);
    if (entry_stopped_) after_entry_stop();
    if (undef_stopped_) pc_ = undef_pc_;
    if (cycle_stop_) {
        // Stopped on entering the block at cycle_stop_pc_, which did not run; Unicorn may
        // report the PC of the branch that led there.
        pc_ = cycle_stop_pc_;
        uint32_t v = pc_ | ((cpsr() & kPsrT) ? 1u : 0u);
        uc_reg_write(uc_, UC_ARM_REG_PC, &v);
    }
    // What of the slice ran, for the observer and the accounting below.
    uint64_t k_end, c_end;
    if (cycle_stop_ || debug_stopped_ || entry_stopped_ || undef_stopped_ || e != UC_ERR_OK) {
        k_end = std::min(executed_before(pc_), slice_cap());
        c_end = cycles_through(pc_, false);
    } else if (stopped_ || replay) {
        k_end = slice_done_;
        c_end = slice_cyc_done_;
    } else {
        k_end = full_slice_count();
        c_end = cycles_at_count(k_end);
    }
    if (timing_ == TimingModel::Fixed) c_end = k_end * cpi_;
    now_cycles_ = c_end;
    if (lifted_ && !stopped_) {  // the instruction under it is done (or will start again)
        lifted_ = false;
        if (SwBreakpoint* b = sw_breakpoint_at(lifted_addr_)) patch(*b);
    }
    for (unsigned i = 0; i < n_observers_; i++)
        if (observers_[i].stopped) observers_[i].stopped(pc_, observers_[i].user);
    if (reset_pending_) return;
    if (align_stopped_) {  // at an unaligned access of the instruction at align_pc_
        align_stopped_ = false;
        if (align_saved_len_)
            std::memcpy(mem_.sdram() + (align_saved_at_ - MemoryMap::kSdramBase), align_saved_, align_saved_len_);
        if (!debug_stopped_) {  // else it runs again when the debugger resumes
            pc_ = align_pc_;
            sync_to(pc_);
            emulate_unaligned();
            return;
        }
    }
    if (swp_stopped_) {  // before the SWP at pc_
        swp_stopped_ = false;
        sync_to(pc_);
        misaligned_swp();
        return;
    }
    if (debug_stopped_ || entry_stopped_ || undef_stopped_) {
        // Stopped before the instruction at pc_: what ran before it is accounted.
        account(k_end, c_end);
        entry_stopped_ = false;
        if (undef_stopped_ && !debug_stopped_) after_undef_stop();
        undef_stopped_ = false;
        return;
    }
    uint32_t cpsr = this->cpsr();
    uint32_t isz = (cpsr & kPsrT) ? 2 : 4;

    switch (e) {
    case UC_ERR_OK:
        // A full slice ran q instructions (under the cycle model, or those before the block
        // it stopped at); a stopped one is accounted up to the access, and the replayed
        // instruction was accounted when it stopped.
        if (!stopped_ && !replay) account(k_end, c_end);
        return;
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_READ_PROT:
    case UC_ERR_WRITE_PROT:
    case UC_ERR_READ_UNALIGNED:
    case UC_ERR_WRITE_UNALIGNED:
        sync_to(pc_);
        update_aborted_base();
        enter(kModeAbt, pc_ + 8, kVectorDataAbort);
        charge_entry();
        return;
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_FETCH_PROT:
    case UC_ERR_FETCH_UNALIGNED: {
        // The blocks entered so far ran to their end; the fetch at pc_ failed.
        uint64_t k = std::min(through_block(), slice_cap() + blk_bl_pair_);
        uint64_t c = blk_cost_ ? cyc_before_ + blk_cost_->total() : cyc_before_;
        account(k, c + static_cast<uint64_t>(std::max<int64_t>(io_extra_, -static_cast<int64_t>(c))));
        enter(kModeAbt, pc_ + 4, kVectorPrefetchAbort);
        charge_entry();
        return;
    }
    case UC_ERR_INSN_INVALID:
        if (SwBreakpoint* b = sw_breakpoint_at(pc_)) {
            account(k_end, c_end);
            debug_ = DebugEvent{DebugEvent::Kind::Breakpoint, b->addr, 0, Watch::Write, true};
            debug_stopped_ = true;
            return;
        }
        sync_to(pc_);
        if ((cpsr & kPsrT) && lone_bl_prefix()) return;
        enter(kModeUnd, pc_ + isz, kVectorUndef);
        return;
    default:
        log(LogCat::GuestError, "cpu: %s at pc 0x%08x; taken as an undefined instruction", uc_strerror(e), pc_);
        sync_to(pc_);
        enter(kModeUnd, pc_ + isz, kVectorUndef);
        return;
    }
}

void Cpu::take_interrupt() {
    uint32_t cpsr = this->cpsr();
    if (intc_.fiq_line() && !(cpsr & kPsrF)) {
        int bit = intc_.acknowledge_fiq();
        if (bit >= 0) {
            enter(kModeFiq, pc_ + 4, kVectorFiq, bit);
            charge_entry();
        }
        return;
    }
    if (intc_.irq_line() && !(cpsr & kPsrI)) {
        int bit = intc_.acknowledge_irq();
        if (bit < 0) return;
        enter(kModeIrq, pc_ + 4, intc_.irq_vector(static_cast<unsigned>(bit)), bit);
        charge_entry();
    }
}

// Under the cycle model an IRQ, FIQ or abort entry takes cycles of its own (no instruction);
// with a fixed CPI the entry is free, as it always was.
void Cpu::charge_entry() {
    if (timing_ == TimingModel::Arm7) advance(0, model_.exception_entry());
}

// Exception entry, in the order Unicorn needs: CPSR (switches the banks), SPSR, LR, PC.
void Cpu::enter(uint32_t mode, uint32_t lr, uint32_t vector, int source) {
    uint32_t old = cpsr();
    for (unsigned i = 0; i < n_observers_; i++)
        if (observers_[i].exception) observers_[i].exception(Exception{mode, vector, lr, old, source}, observers_[i].user);
    uint32_t n = (old & ~(kModeMask | kPsrT)) | mode | kPsrI;
    if (mode == kModeFiq) n |= kPsrF;
    set_reg(UC_ARM_REG_CPSR, n);
    set_reg(UC_ARM_REG_SPSR, old);
    set_reg(UC_ARM_REG_LR, lr);
    set_reg(UC_ARM_REG_PC, vector);
}

bool Cpu::observe_blocks(const BlockObserver& o) {
    if (n_observers_ == kMaxObservers) return false;
    observers_[n_observers_++] = o;
    return true;
}

bool Cpu::check_stuck() {
    uint32_t cpsr = this->cpsr();
    uint32_t mode = cpsr & kModeMask;
    if (mode == kModeUsr || mode == kModeSys || !(cpsr & kPsrI)) return false;
    if (!(cpsr & kPsrF) && intc_.fiq_possible()) return false;
    if (cpsr & kPsrT) return mem_.peek16(pc_) == 0xE7FE;  // b .
    return (pc_ & 3) == 0 && mem_.peek32(pc_) == 0xEAFFFFFE;  // b .
}

// ---- callbacks ------------------------------------------------------------------------

// A word (a halfword) of the code the core runs, at a block's every entry: SDRAM's read in
// place, anything else's through the memory map.
static inline uint32_t code_word(const MemoryMap& m, uint32_t addr) {
    uint32_t off = (addr - MemoryMap::kSdramBase) & ~3u;
    if (off > MemoryMap::kSdramSize - 4) return m.peek32(addr);
    uint32_t v;
    std::memcpy(&v, m.sdram() + off, 4);
    return v;
}
static inline uint16_t code_half(const MemoryMap& m, uint32_t addr) {
    return static_cast<uint16_t>(code_word(m, addr) >> ((addr & 2) * 8));
}

void Cpu::block_cb(uc_struct*, uint64_t addr, uint32_t size, void* user) {
    Cpu* c = static_cast<Cpu*>(user);
    c->blk_before_ += c->blk_size_;
    c->bl_pairs_ += c->blk_bl_pair_;
    if (c->timing_ == TimingModel::Arm7) {
        // The block entered before this one ran to its end: its cycles, its last branch
        // decided by where the core went. The slice ends here once the target is reached.
        if (c->blk_cost_) {
            c->cyc_before_ += c->blk_cost_->cost_then(static_cast<uint32_t>(addr));
            c->ins_before_ += c->blk_cost_->n;
            if (c->blk_cost_->state_change_last) c->state_dirty_ = true;
        }
        if (c->state_dirty_) {
            c->blk_thumb_ = (c->cpsr() & kPsrT) != 0;
            c->state_dirty_ = false;
        }
        int64_t now = static_cast<int64_t>(c->cyc_before_) + c->io_extra_;
        c->now_cycles_ = now > 0 ? static_cast<uint64_t>(now) : 0;
        if (!c->cycle_stop_ && c->now_cycles_ >= c->budget_) {
            c->cycle_stop_ = true;
            c->cycle_stop_pc_ = static_cast<uint32_t>(addr);
            uc_emu_stop(c->uc_);
        }
        c->blk_cost_ = &c->model_.block(static_cast<uint32_t>(addr), size, c->blk_thumb_, c->mem_);
        c->blk_bl_pair_ = c->blk_cost_->bl_last;
    } else {
        // The block before ran to its end, in its state; this one is in the other state only
        // when that one ended in an instruction that may switch (or an exception came).
        c->ins_before_ += c->blk_size_ >> (c->blk_thumb_ ? 1 : 2);
        if (c->state_dirty_) {
            c->blk_thumb_ = (c->cpsr() & kPsrT) != 0;
            c->state_dirty_ = false;
        }
        if (c->n_observers_)  // (only an observer reads it, through cycles_now())
            c->now_cycles_ = c->ins_before_ * c->cpi_;
        uint32_t end = static_cast<uint32_t>(addr) + size;
        if (c->blk_thumb_) {
            uint16_t last = code_half(c->mem_, end - 2);
            c->blk_bl_pair_ = thumb_block_ends_in_bl(static_cast<uint32_t>(addr), size, code_half(c->mem_, end - 4), last);
            c->state_dirty_ = thumb_may_switch_state(last);
        } else {
            c->state_dirty_ = arm_may_switch_state(code_word(c->mem_, end - 4));
        }
    }
    c->blk_addr_ = static_cast<uint32_t>(addr);
    c->blk_size_ = size;
    // A block entered again within a few blocks: the core may be going round a loop.
    uint32_t a = static_cast<uint32_t>(addr);
    if (a == c->recent_[0] || a == c->recent_[1] || a == c->recent_[2] || a == c->recent_[3]) c->loop_hint_ = true;
    c->recent_[c->recent_n_++ & 3] = a;
    for (unsigned i = 0; i < c->n_observers_; i++)
        if (c->observers_[i].enter) c->observers_[i].enter(a, size, c->observers_[i].user);
    // What the ARM7TDMI does not have is looked for once, at a block's first entry; and an
    // interrupt that waits on the mask bit is taken at the first block after the unmasking
    // instruction (Unicorn ends a block after every CPSR write).
    if (!c->scan_.seen(a, size)) c->scan_block(a, size);
    if (c->unmask_watch_ && !c->stopped_ && !c->entry_stopped_ && !c->first_of_slice(a)) {
        uint32_t cpsr = c->cpsr();
        if ((c->intc_.irq_line() && !(cpsr & kPsrI)) || (c->intc_.fiq_line() && !(cpsr & kPsrF))) c->entry_stop(a);
    }
}

uint64_t Cpu::mmio_read_cb(uc_struct*, uint64_t off, unsigned size, void* user) {
    auto* w = static_cast<MmioWindow*>(user);
    return w->cpu->io_read(w->base + static_cast<uint32_t>(off), size);
}

void Cpu::mmio_write_cb(uc_struct*, uint64_t off, unsigned size, uint64_t value, void* user) {
    auto* w = static_cast<MmioWindow*>(user);
    w->cpu->io_write(w->base + static_cast<uint32_t>(off), static_cast<uint32_t>(value), size);
}

// The register accesses of the instruction executing now, kept so that a replay of it after
// a stop can be recognised access by access (a load or store multiple makes several).
void Cpu::note_access(uint32_t pc, uint64_t before, uint32_t addr, bool write, uint32_t value) {
    uint64_t exec = (slice_seq_ << 32) | before;
    if (exec != cur_exec_ || pc != cur_pc_) {
        cur_exec_ = exec;
        cur_pc_ = pc;
        cur_n_ = 0;
    }
    if (cur_n_ < kMaxAccesses) cur_[cur_n_++] = Access{addr, write, value};
}

// The access is one the instruction made before it was stopped: not repeated; a read gives
// the value it gave then. (Only asked while a replay is armed.)
bool Cpu::replayed(uint32_t pc, uint32_t addr, bool write, uint32_t* value) {
    if (pc != replay_.pc || replay_.pos >= replay_.n) return false;
    const Access& a = replay_.acc[replay_.pos];
    if (a.addr != addr || a.write != write) {
        replay_.armed = false;
        return false;
    }
    replay_.pos++;
    *value = a.value;
    note_access(pc, executed_before(pc), addr, write, a.value);
    return true;
}

uint64_t Cpu::io_read(uint32_t addr, unsigned size) {
    uint32_t pc = reg(UC_ARM_REG_PC);
    uint32_t v;
    if (replay_.armed && replayed(pc, addr, false, &v)) return v;
    if (timing_ == TimingModel::Arm7) io_extra_ += model_.io_delta(addr, size);
    uint64_t before = executed_before(pc);
    sync_to(pc, before);
    if (reset_pending_) {  // the board was reset meanwhile: the access does not happen
        uc_emu_stop(uc_);
        return 0;
    }
    v = mem_.io_read(addr, size);
    note_access(pc, before, addr, false, v);
    if (must_stop()) after_access(pc);
    return v;
}

void Cpu::io_write(uint32_t addr, uint32_t value, unsigned size) {
    uint32_t pc = reg(UC_ARM_REG_PC);
    uint32_t old;
    if (replay_.armed && replayed(pc, addr, true, &old)) return;
    if (timing_ == TimingModel::Arm7) io_extra_ += model_.io_delta(addr, size);
    uint64_t before = executed_before(pc);
    sync_to(pc, before);
    if (reset_pending_) {
        uc_emu_stop(uc_);
        return;
    }
    mem_.io_write(addr, value, size);
    if (addr - sysregs::kMemconBase < sysregs::kMemconSize) model_.memory_controller_written();
    note_access(pc, before, addr, true, value);
    if (must_stop()) after_access(pc);
}

// Whether after_access() has anything to look at: a reset, the IDLE bit, an interrupt line.
bool Cpu::must_stop() const {
    return reset_pending_ || clk_.idle_requested() || intc_.irq_line() || intc_.fiq_line();
}

// Stops the slice right after this access when the core must not run on: the IDLE bit
// was written, an interrupt it will take is waiting, or a model reset the board.
void Cpu::after_access(uint32_t pc) {
    bool stop = reset_pending_;
    if (clk_.idle_requested()) {
        clk_.take_idle_request();
        set_idle(true);
        stop = true;
    }
    if (!stop && (intc_.irq_line() || intc_.fiq_line())) {
        // Taken now if the core lets it in; if only the core's mask bit holds it back, the
        // rest of the slice is run in short slices.
        uint32_t cpsr = this->cpsr();
        stop = (intc_.irq_line() && !(cpsr & kPsrI)) || (intc_.fiq_line() && !(cpsr & kPsrF)) ||
               slice_q_ > kMaskedQuantum;
        unmask_watch_ = true;
    }
    if (!stop) return;
    replay_.armed = true;
    replay_.pc = pc;
    replay_.n = cur_pc_ == pc ? cur_n_ : 0;
    replay_.pos = 0;
    std::copy(cur_, cur_ + replay_.n, replay_.acc);
    stopped_ = true;
    uc_emu_stop(uc_);
}

void Cpu::intr_cb(uc_struct*, uint32_t intno, void* user) {
    Cpu* c = static_cast<Cpu*>(user);
    uint32_t pc = c->reg(UC_ARM_REG_PC);
    uint32_t cpsr = c->cpsr();
    c->state_dirty_ = true;  // the exception enters ARM state
    if (intno == kIntrSwi) {  // PC is already past the instruction
        c->enter(kModeSvc, pc, kVectorSwi);
        return;
    }
    if (intno == kIntrDataAbort && !(cpsr & kPsrT)) {  // a misaligned SWP: done after the slice
        c->swp_stopped_ = true;
        uc_emu_stop(c->uc_);
        return;
    }
    if (intno == kIntrUndef && c->sw_breakpoint_at(pc)) {
        c->debug_stop(DebugEvent{DebugEvent::Kind::Breakpoint, pc, 0, Watch::Write, true});
        return;
    }
    // Anything else the translator raises is an undefined instruction at PC.
    if (intno != kIntrUndef) log(LogCat::Unimp, "cpu: exception %u at pc 0x%08x taken as an undefined instruction", intno, pc);
    c->enter(kModeUnd, pc + ((cpsr & kPsrT) ? 2 : 4), kVectorUndef);
}

bool Cpu::invalid_cb(uc_struct*, void*) { return false; }  // ends the run; run_slice enters UND

// ---- debugging -------------------------------------------------------------------------

Cpu::Result Cpu::step_done() {
    step_pending_ = false;
    debug_ = DebugEvent{DebugEvent::Kind::Step, pc_, 0, Watch::Write};
    return Result::Debug;
}

// The instruction at pc is the first the current slice runs (no block entered before it).
bool Cpu::first_of_slice(uint32_t pc) const { return pc == slice_pc_ && blk_before_ == 0; }

void Cpu::debug_stop(const DebugEvent& e) {
    if (debug_stopped_) return;  // the first hit of the instruction is the one reported
    debug_ = e;
    debug_stopped_ = true;
    uc_emu_stop(uc_);
}

void Cpu::breakpoint_cb(uc_struct*, uint64_t addr, uint32_t, void* user) {
    Cpu* c = static_cast<Cpu*>(user);
    uint32_t pc = static_cast<uint32_t>(addr);
    if (c->skip_bp_now_ && c->first_of_slice(pc)) return;
    c->debug_stop(DebugEvent{DebugEvent::Kind::Breakpoint, pc, 0, Watch::Write});
}

void Cpu::watch_cb(uc_struct*, int, uint64_t addr, int size, int64_t, void* user) {
    auto* w = static_cast<Watchpoint*>(user);
    Cpu* c = w->cpu;
    // The hook's range starts 3 bytes early so that a wider access reaching in is seen.
    uint64_t lo = std::max<uint64_t>(addr, w->addr);
    uint64_t hi = std::min<uint64_t>(addr + static_cast<uint64_t>(size), uint64_t(w->addr) + w->len);
    if (lo >= hi) return;
    uint32_t pc = c->reg(UC_ARM_REG_PC);
    if (c->skip_watch_now_ && c->first_of_slice(pc)) return;
    c->debug_stop(DebugEvent{DebugEvent::Kind::Watchpoint, pc, static_cast<uint32_t>(lo), w->kind});
}

void Cpu::add_breakpoint(uint32_t addr) {
    for (const auto& b : breakpoints_)
        if (b.addr == addr) return;
    uc_hook h;
    check(uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(breakpoint_cb), this, addr, addr), "breakpoint");
    breakpoints_.push_back({addr, h});
    // Code translated before the hook existed may not call it at a block's first instruction.
    code_changed(addr & ~3u, 4);
}

void Cpu::remove_breakpoint(uint32_t addr) {
    for (auto it = breakpoints_.begin(); it != breakpoints_.end(); ++it)
        if (it->addr == addr) {
            uc_hook_del(uc_, it->hook);
            breakpoints_.erase(it);
            return;
        }
}

bool Cpu::add_watchpoint(uint32_t addr, uint32_t len, Watch kind) {
    uint64_t end = uint64_t(addr) + len;
    if (len == 0 || addr < MemoryMap::kSdramBase || end > uint64_t(MemoryMap::kSdramBase) + MemoryMap::kSdramSize)
        return false;
    for (const auto& w : watchpoints_)
        if (w->addr == addr && w->len == len && w->kind == kind) return true;
    auto w = std::make_unique<Watchpoint>(Watchpoint{this, addr, len, kind, {0, 0}});
    uint64_t from = addr >= MemoryMap::kSdramBase + 3 ? addr - 3 : MemoryMap::kSdramBase;
    if (kind != Watch::Read) {
        uc_hook h;
        check(uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(watch_cb), w.get(), from, end - 1),
              "write watchpoint");
        w->hooks[0] = h;
    }
    if (kind != Watch::Write) {
        uc_hook h;
        check(uc_hook_add(uc_, &h, UC_HOOK_MEM_READ, reinterpret_cast<void*>(watch_cb), w.get(), from, end - 1),
              "read watchpoint");
        w->hooks[1] = h;
    }
    watchpoints_.push_back(std::move(w));
    return true;
}

void Cpu::remove_watchpoint(uint32_t addr, uint32_t len, Watch kind) {
    for (auto it = watchpoints_.begin(); it != watchpoints_.end(); ++it) {
        Watchpoint& w = **it;
        if (w.addr != addr || w.len != len || w.kind != kind) continue;
        for (size_t h : w.hooks)
            if (h) uc_hook_del(uc_, h);
        watchpoints_.erase(it);
        return;
    }
}

void Cpu::clear_debug_points() {
    while (!breakpoints_.empty()) remove_breakpoint(breakpoints_.back().addr);
    while (!sw_breakpoints_.empty()) remove_sw_breakpoint(sw_breakpoints_.back().addr);
    while (!watchpoints_.empty()) {
        const Watchpoint& w = *watchpoints_.back();
        remove_watchpoint(w.addr, w.len, w.kind);
    }
    step_pending_ = false;
    skip_armed_ = false;
}

// Undefined in ARM and in Thumb state (the encodings GDB uses for ARM breakpoints).
constexpr uint8_t kUndefArm[4] = {0xFE, 0xDE, 0xFF, 0xE7};  // 0xE7FFDEFE
constexpr uint8_t kUndefThumb[2] = {0xFE, 0xDE};           // 0xDEFE

uint8_t* Cpu::code_bytes(uint32_t addr, unsigned size) {
    if (uint64_t(addr) + size <= uint64_t(MemoryMap::kRomBase) + MemoryMap::kRomSize) return mem_.rom() + addr;
    if (addr >= MemoryMap::kSdramBase && uint64_t(addr) + size <= uint64_t(MemoryMap::kSdramBase) + MemoryMap::kSdramSize)
        return mem_.sdram() + (addr - MemoryMap::kSdramBase);
    return nullptr;
}

Cpu::SwBreakpoint* Cpu::sw_breakpoint_at(uint32_t pc) {
    for (auto& b : sw_breakpoints_)
        if (b.addr == pc) return &b;
    return nullptr;
}

void Cpu::patch(SwBreakpoint& b) {
    uint8_t* p = code_bytes(b.addr, b.size);
    const uint8_t* undef = b.size == 4 ? kUndefArm : kUndefThumb;
    if (std::memcmp(p, undef, b.size) != 0) {  // else still in (the ROM keeps it over a reset)
        std::memcpy(b.orig, p, b.size);
        std::memcpy(p, undef, b.size);
    }
    code_changed(b.addr, b.size);
}

void Cpu::unpatch(const SwBreakpoint& b) {
    std::memcpy(code_bytes(b.addr, b.size), b.orig, b.size);
    code_changed(b.addr, b.size);
}

bool Cpu::add_sw_breakpoint(uint32_t addr, unsigned size) {
    if ((size != 2 && size != 4) || (addr & (size - 1)) || !code_bytes(addr, size)) return false;
    if (sw_breakpoint_at(addr)) return true;
    sw_breakpoints_.push_back({addr, size, {}});
    patch(sw_breakpoints_.back());
    return true;
}

void Cpu::remove_sw_breakpoint(uint32_t addr) {
    for (auto it = sw_breakpoints_.begin(); it != sw_breakpoints_.end(); ++it)
        if (it->addr == addr) {
            unpatch(*it);
            sw_breakpoints_.erase(it);
            return;
        }
}

void Cpu::hide_sw_breakpoints(uint32_t addr, uint8_t* buf, size_t len) const {
    uint64_t end = uint64_t(addr) + len;
    for (const auto& b : sw_breakpoints_)
        for (unsigned i = 0; i < b.size; i++)
            if (b.addr + i >= addr && b.addr + i < end) buf[b.addr + i - addr] = b.orig[i];
}

void Cpu::debugger_wrote(uint32_t addr, uint32_t len) {
    uint64_t end = uint64_t(addr) + len;
    for (auto& b : sw_breakpoints_) {
        uint8_t* p = code_bytes(b.addr, b.size);
        bool touched = false;
        for (unsigned i = 0; i < b.size; i++)
            if (b.addr + i >= addr && b.addr + i < end) {
                b.orig[i] = p[i];
                touched = true;
            }
        if (!touched) continue;
        std::memcpy(p, b.size == 4 ? kUndefArm : kUndefThumb, b.size);
    }
    code_changed(addr, len);
}

void Cpu::resume_from_debug() {
    skip_armed_ = true;
    skip_pc_ = pc_;
    skip_watch_ = debug_.kind == DebugEvent::Kind::Watchpoint && debug_.pc == pc_;
    debug_ = DebugEvent{};
}

void Cpu::code_changed(uint32_t addr, uint32_t len) {
    if (!len) return;
    uc_ctl_remove_cache(uc_, addr, uint64_t(addr) + len);
    scan_.forget(addr, len);
    model_.code_changed();
}

}  // namespace sim
