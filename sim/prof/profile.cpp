/*
 * Turns the core's callbacks into costs by charging late: block() only notes the block it is
 * given, and a later callback pays for it once the cycle count has moved. A charge lands on one
 * function, on the total and on the clock of the newest context; calls and task runs are priced as
 * differences of that clock. So pending work has to be charged before the stacks change. Popping a
 * frame or context is what books its inclusive cost, task run or source figures.
 */
#include "prof/profile.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

#include "chip/irq.h"
#include "core/arm.h"
#include "core/memory.h"

namespace sim::prof {

namespace {

// Pseudo-functions for code outside the image's symbols.
constexpr uint32_t kUnknown = 0;
constexpr uint32_t kMonitor = 1;
constexpr uint32_t kTaskSize = 16;  // sizeof(task_t) on the board

// Compares the demangled name, so a kernel built as C ("scheduler") or as C++ ("_Z9schedulerv")
// matches alike.
bool named(const std::string& symbol, const char* plain) { return display_name(symbol) == plain; }

}  // namespace

std::string display_name(const std::string& symbol) {
    std::string name = symbol;
    int status = -1;
    char* d = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
    if (status == 0 && d) name = d;
    std::free(d);
    // "lcd_clear()" -> "lcd_clear"; an operator's own parentheses stay.
    size_t open = name.find('(');
    // A name that opens with a parenthesis, such as "(anonymous namespace)::f()", is kept whole,
    // as the cut would leave nothing.
    if (open != std::string::npos && open > 0 && name.compare(0, 8, "operator") != 0) name.erase(open);
    return name;
}

Profiler::Profiler(const cov::ImageDebug& image, Probe& probe, uint64_t cpi)
    : image_(image), probe_(probe), cpi_(cpi) {
    // The order of these two fixes the indices kUnknown and kMonitor; the image's functions start
    // at 2, which is why f > kMonitor tests for a real one.
    funcs_.push_back(FunctionStats{"[unknown]", 0, 0, 0, {}, {}, {}});
    funcs_.push_back(FunctionStats{"[monitor]", MemoryMap::kRomBase, MemoryMap::kRomSize, 0, {}, {}, {}});
    lo_ = image.code_lo;
    by_addr_.assign(image.code_hi > image.code_lo ? (image.code_hi - image.code_lo + 1) / 2 : 0, 0);
    for (const auto& f : image.functions) {
        uint32_t idx = static_cast<uint32_t>(funcs_.size());
        funcs_.push_back(FunctionStats{f.name, f.addr, f.size, 0, {}, {}, {}});
        // One entry per halfword: with lo_ at 0x8000, address 0x8006 is entry 3. Where symbols
        // overlap, the first one listed keeps the entry.
        for (uint32_t a = f.addr; a < f.addr + f.size && a >= lo_ && (a - lo_) / 2 < by_addr_.size(); a += 2)
            if (by_addr_[(a - lo_) / 2] == 0) by_addr_[(a - lo_) / 2] = idx + 1;
        if (named(f.name, "dispacher")) dispatcher_fn_ = idx;
        if (named(f.name, "scheduler")) tick_fn_ = idx;
    }
    for (const auto& o : image.objects)
        if (display_name(o.name) == "tasks" && o.size >= kTaskSize && o.size % kTaskSize == 0) {
            table_addr_ = o.addr;
            table_slots_ = o.size / kTaskSize;
        }
    for (const auto& o : image.objects)
        if (display_name(o.name) == "uncounted" && o.size >= 4) uncounted_addr_ = o.addr;
    active_.assign(funcs_.size(), 0);
    task_index_.assign(funcs_.size(), -1);
    // The context the core starts in. It is never popped, so ctxs_.back() is always valid.
    ctxs_.emplace_back();
}

uint32_t Profiler::fn_of(uint32_t addr) const {
    if (addr >= lo_ && (addr - lo_) / 2 < by_addr_.size()) {
        uint32_t v = by_addr_[(addr - lo_) / 2];
        if (v) return v - 1;
    }
    return addr < MemoryMap::kRomBase + MemoryMap::kRomSize ? kMonitor : kUnknown;
}

unsigned Profiler::insn_size(uint32_t addr) const {
    if (addr >= lo_ && addr < image_.code_hi) return image_.insn_size(addr);
    return 4;
}

// Takes all cycles since the last charge, whoever ran them: a count gone from 500 to 530 gives 30.
// It also moves the newest context's clock, so it must run before a context is pushed or popped.
void Profiler::charge(uint32_t fn, uint64_t insns) {
    uint64_t now = probe_.cycles_now();
    // (The count starts again from zero at power-on.)
    Cost c{insns, now >= last_cycles_ ? now - last_cycles_ : now};
    last_cycles_ = now;
    funcs_[fn].exclusive += c;
    total_ += c;
    ctxs_.back().clock += c;
}

void Profiler::flush_pending() {
    if (!pending_.valid) return;
    pending_.valid = false;
    // The first address decides the instruction size for the whole block: 12 bytes are 3 ARM or 6
    // Thumb instructions.
    charge(pending_.fn, pending_.size / insn_size(pending_.addr));
}

void Profiler::block(uint32_t addr, uint32_t size) {
    // The block before this one belongs to the caller's side of any call or return, so it is
    // charged before transition() reads the clock.
    flush_pending();
    if (addr == 0)
        reset_stacks();
    else
        transition(addr);
    pending_ = Pending{true, addr, size, fn_of(addr)};
    // Cycles with no block of their own (an exception's entry) belong to this one's context.
    if (probe_.cycles_now() != last_cycles_) charge(pending_.fn, 0);
}

void Profiler::stopped(uint32_t pc) {
    if (!pending_.valid) return;
    // The instruction at pc has not run: an ARM block at 0x100 stopped at 0x108 is charged 2
    // instructions. A pc outside the block means it ran to its end.
    if (pc >= pending_.addr && pc - pending_.addr < pending_.size) {
        pending_.valid = false;
        charge(pending_.fn, (pc - pending_.addr) / insn_size(pending_.addr));
        return;
    }
    flush_pending();
}

// Each address stands for one instruction, so 3 addresses over 1000 passes charge 3000. Only the
// first charge finds the cycle count moved.
void Profiler::passed(const uint32_t* addrs, uint32_t n, uint64_t passes) {
    flush_pending();
    // The stretch's cycles go with its first instruction's function (a loop lies in one).
    for (uint32_t i = 0; i < n; i++) charge(fn_of(addrs[i]), passes);
}

bool Profiler::takes_pass(const uint32_t* addrs, uint32_t n) {
    if (n == 0) return true;
    uint32_t f = fn_of(addrs[0]);
    bool at_first = false;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t a = addrs[i];
        if (fn_of(a) != f) return false;  // a call, or a return, inside the pass
        at_first |= f > kMonitor && a == funcs_[f].addr;
        // A call to the same function (BL; Thumb: its first half).
        uint32_t w = probe_.peek32(a & ~3u);
        if (insn_size(a) == 2) {
            // Memory is read by the word, so the Thumb instruction at 0x8002 is the upper half of
            // the word at 0x8000.
            if ((((a & 2) ? w >> 16 : w) & 0xF800) == 0xF000) return false;
        } else if ((w & 0x0F000000) == 0x0B000000 && (w >> 28) != 0xF) {
            return false;
        }
    }
    if (!at_first) return true;
    // Back to the first instruction: the same call only with the frame's return address and
    // stack pointer, seen where the pass starts there.
    const std::vector<Frame>& fr = ctxs_.back().frames;
    return addrs[0] == funcs_[f].addr && !fr.empty() && fr.back().fn == f && probe_.lr() == fr.back().ret &&
           probe_.sp() == fr.back().sp;
}

void Profiler::exception(uint32_t mode, uint32_t vector, uint32_t lr, uint32_t old_cpsr, int source) {
    if (pending_.valid) {
        // Entered from inside a block (a software interrupt): the block ran to its end.
        flush_pending();
    } else if (mode == kModeUnd || (mode == kModeAbt && vector == kVectorDataAbort)) {
        // The core stopped at the faulting instruction, which it counts as executed.
        uint32_t at = lr - (mode == kModeUnd ? ((old_cpsr & kPsrT) ? 2 : 4) : 8);
        charge(fn_of(at), 1);
    }
    std::string name;
    // Where the handler's return will land: lr itself for SWI and UND, lr - 4 for interrupts and
    // prefetch aborts, lr - 8 for data aborts, which run the faulting instruction again.
    uint32_t ret = lr;
    switch (mode) {
    case kModeIrq:
    case kModeFiq:
        name = std::string(mode == kModeIrq ? "IRQ " : "FIQ ") + irq::name(static_cast<unsigned>(source));
        ret = lr - 4;
        break;
    case kModeSvc: name = "SWI"; break;
    case kModeUnd: name = "UND"; break;
    default:
        name = "ABT";
        ret = lr - (vector == kVectorDataAbort ? 8 : 4);
        break;
    }
    Context c;
    c.ret = ret;
    c.ret_mode = old_cpsr & kModeMask;
    c.source = source_index(name);
    ctxs_.push_back(std::move(c));
}

int Profiler::source_index(const std::string& name) {
    for (size_t i = 0; i < sources_.size(); i++)
        if (sources_[i].name == name) return static_cast<int>(i);
    sources_.push_back(SourceStats{name, 0, {}, {~0ull, ~0ull}, {}});
    return static_cast<int>(sources_.size() - 1);
}

void Profiler::transition(uint32_t a) {
    // Back from exceptions: at the return address, in the mode each one interrupted.
    while (ctxs_.size() > 1 && a == ctxs_.back().ret && probe_.mode() == ctxs_.back().ret_mode) pop_context();
    std::vector<Frame>& fr = ctxs_.back().frames;
    if (!fr.empty() && a == fr.back().ret) {
        uint32_t sp = probe_.sp();
        // The stack grows down. If two recursive frames share a return address with sp 0x0FF0 and
        // 0x1000, coming back at 0x0FF0 pops the inner one only.
        if (sp >= fr.back().sp) {
            pop_frame();
            while (!fr.empty() && a == fr.back().ret && sp >= fr.back().sp) pop_frame();
            return;
        }
    }
    // Tested after the returns above, so that an interrupt taken just before a function's first
    // instruction still leads to a call here once its context is popped.
    uint32_t f = fn_of(a);
    if (f > kMonitor && funcs_[f].addr == a) {
        call(f);
        return;
    }
    if (fr.empty() || fr.back().fn == f) return;
    // Elsewhere: a return to a frame deeper down, or back into a function on the stack.
    uint32_t sp = probe_.sp();
    for (size_t i = fr.size(); i-- > 0;)
        if (fr[i].ret == a && sp >= fr[i].sp) {
            pop_to(i);
            return;
        }
    for (size_t i = fr.size(); i-- > 0;)
        if (fr[i].fn == f) {
            // Control is inside frame i, so it stays; the loop above drops frame i too, because
            // control has left it.
            pop_to(i + 1);
            return;
        }
}

void Profiler::call(uint32_t f) {
    Context& c = ctxs_.back();
    uint32_t lr = probe_.lr(), sp = probe_.sp();
    Frame n;
    n.fn = f;
    n.ret = lr;
    n.sp = sp;
    n.start = c.clock;
    if (!c.frames.empty()) {
        Frame& top = c.frames.back();
        if (lr == top.ret && sp == top.sp) {
            if (top.fn == f) return;  // back to its own first instruction: the same call
            // A tail call: the callee takes the caller's frame, and a task run goes on in it.
            n.task = top.task;
            n.run_start = top.run_start;
            n.run_whole = top.run_whole;
            n.uart0 = top.uart0;
            // Cleared so that pop_frame() books no run here; the run is booked once, when the
            // callee's frame goes.
            top.task = -1;
            pop_frame();
        } else if (top.fn == dispatcher_fn_) {
            // Whatever the dispatcher calls becomes a task, whether or not the table has a slot
            // for it.
            n.task = task_of(f);
            n.run_start = c.clock;
            n.uart0 = probe_.uart_tx_bytes();
        }
    }
    push(n);
}

void Profiler::push(const Frame& n) {
    ctxs_.back().frames.push_back(n);
    FunctionStats& fs = funcs_[n.fn];
    fs.calls++;
    active_[n.fn]++;
    if (n.fn == tick_fn_) snapshot_table();
}

void Profiler::pop_frame() {
    Context& c = ctxs_.back();
    Frame f = c.frames.back();
    c.frames.pop_back();
    FunctionStats& fs = funcs_[f.fn];
    Cost spent = c.clock - f.start;
    // Only the outermost call adds its cost: entered at clock 100 and again at 140, left at 200
    // and 260, the function gains 160. Frames in all contexts count, so a handler's call to a
    // function already open below adds nothing.
    if (--active_[f.fn] == 0) fs.inclusive += spent;
    // Ranked by instructions; the cycles stored are those of that same call, not necessarily the
    // highest.
    if (f.whole && spent.insns > fs.max_call.insns) fs.max_call = spent;
    if (f.task >= 0 && f.run_whole)
        tasks_[f.task].runs.push_back(TaskRun{c.clock - f.run_start, probe_.uart_tx_bytes() - f.uart0});
    if (f.fn == tick_fn_) compare_table();
}

void Profiler::pop_to(size_t n) {
    while (ctxs_.back().frames.size() > n) pop_frame();
}

void Profiler::pop_context() {
    // The handler's open frames are closed against this context's clock while it still exists.
    pop_to(0);
    Context& c = ctxs_.back();
    if (c.whole && c.source >= 0) {
        SourceStats& s = sources_[c.source];
        s.runs++;
        s.total += c.clock;
        if (c.clock.insns < s.min.insns) s.min = c.clock;
        if (c.clock.insns > s.max.insns) s.max = c.clock;
    }
    ctxs_.pop_back();
}

void Profiler::reset_stacks() {
    // What was under way does not complete: its figures so far stay, no run is counted.
    for (auto& c : ctxs_) {
        c.whole = false;
        for (auto& f : c.frames) f.whole = f.run_whole = false;
    }
    while (ctxs_.size() > 1) pop_context();
    pop_to(0);
    snapped_ = false;
}

void Profiler::clear() {
    // The block under way so far belongs to the old figures, so it is charged before they are
    // wiped.
    flush_pending();
    for (auto& f : funcs_) {
        f.calls = 0;
        f.exclusive = f.inclusive = f.max_call = Cost{};
    }
    for (auto& t : tasks_) {
        t.activations = t.dropped = 0;
        t.runs.clear();
    }
    // Zeroed in place, names kept, because open contexts hold indices into sources_; tasks_ is
    // kept for the same reason.
    for (auto& s : sources_) s = SourceStats{s.name, 0, {}, {~0ull, ~0ull}, {}};
    total_ = Cost{};
    last_cycles_ = probe_.cycles_now();
    for (auto& c : ctxs_) {
        c.clock = Cost{};
        c.whole = false;
        for (auto& f : c.frames) {
            // Has to go with the clock's reset: a start of 900 against a clock back at 5 would
            // wrap the unsigned difference.
            f.start = f.run_start = Cost{};
            f.whole = f.run_whole = false;
        }
    }
}

std::vector<Cost> Profiler::open_inclusive() const {
    std::vector<Cost> open(funcs_.size());
    std::vector<bool> seen(funcs_.size(), false);
    for (const auto& c : ctxs_)
        for (const auto& f : c.frames) {
            // Contexts are walked oldest first and frames from the bottom, so the first sight of a
            // function is its outermost open call.
            if (seen[f.fn]) continue;
            seen[f.fn] = true;
            open[f.fn] = c.clock - f.start;
        }
    return open;
}

int Profiler::task_of(uint32_t fn) {
    if (task_index_[fn] < 0) {
        task_index_[fn] = static_cast<int>(tasks_.size());
        TaskStats t;
        t.fn = fn;
        tasks_.push_back(t);
    }
    TaskStats& t = tasks_[task_index_[fn]];
    // The period is read afresh on each lookup, so a change in the table is picked up; with no
    // matching slot the last value stays, 0 at first.
    for (unsigned i = 0; i < table_slots_; i++) {
        Slot s = read_slot(i);
        if (s.pfunction == funcs_[fn].addr) t.period_ticks = s.period;
    }
    return task_index_[fn];
}

Profiler::Slot Profiler::read_slot(unsigned i) {
    uint32_t a = table_addr_ + i * kTaskSize;
    // Slot 2 starts 32 bytes into the table; only the low byte of its fourth word is the ready
    // flag.
    return Slot{probe_.peek32(a), probe_.peek32(a + 4), probe_.peek32(a + 8), (probe_.peek32(a + 12) & 0xFF) != 0};
}

void Profiler::snapshot_table() {
    before_.resize(table_slots_);
    for (unsigned i = 0; i < table_slots_; i++) before_[i] = read_slot(i);
    // Without a table this stays false, and compare_table() does nothing.
    snapped_ = table_slots_ > 0;
}

void Profiler::compare_table() {
    if (!snapped_) return;
    snapped_ = false;
    bool lazy = uncounted_addr_ != 0;
    if (lazy && probe_.peek32(uncounted_addr_) != 0) return;  // the slots were not counted
    for (unsigned i = 0; i < table_slots_; i++) {
        const Slot& b = before_[i];
        Slot a = read_slot(i);
        // Skips slots that were empty or whose task changed while the handler ran.
        if (b.pfunction == 0 || a.pfunction != b.pfunction) continue;
        // Marked due: the ticks reached the period and went back to zero (counted now: a
        // slot left at 0 reached its period in this count).
        if (!(a.ticks == 0 && a.ready && (lazy || b.ticks + 1 == b.period))) continue;
        // Bit 0 of a function pointer marks Thumb code and is no part of the address. The pointer
        // must name a function's first instruction to count.
        uint32_t fn = fn_of(b.pfunction & ~1u);
        if (fn <= kMonitor || funcs_[fn].addr != (b.pfunction & ~1u)) continue;
        TaskStats& t = tasks_[task_of(fn)];
        t.activations++;
        // With period 10, ticks going from 9 to 0 with ready set is an activation; if ready was
        // already set before, it is a dropped one as well.
        if (b.ready) t.dropped++;
    }
}

}  // namespace sim::prof
