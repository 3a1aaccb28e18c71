/*
 * Ties a Profiler to a board: attach() registers callbacks that forward the core's blocks and
 * exceptions to the profiler, which reads registers, memory and the cycle count back through
 * BoardProbe. The time figures are kept apart, as marks set by attach() and clear() that report()
 * subtracts from the board's counters.
 */
#include "prof/board_profile.h"

#include <unicorn/unicorn.h>

#include "board/board.h"
#include "chip/clkpower.h"
#include "chip/uart.h"
#include "core/arm.h"
#include "core/memory.h"
#include "cpu/cpu.h"

namespace sim::prof {

class BoardProfile::BoardProbe : public Probe {
public:
    explicit BoardProbe(Board& b) : b_(b) {}
    uint32_t sp() override { return b_.cpu().reg(UC_ARM_REG_SP); }
    uint32_t lr() override { return b_.cpu().reg(UC_ARM_REG_LR); }
    uint32_t mode() override { return b_.cpu().cpsr() & kModeMask; }
    uint32_t peek32(uint32_t addr) override { return b_.memory().peek32(addr); }
    uint64_t uart_tx_bytes() override { return b_.uart0().tx_written(); }
    uint64_t cycles_now() override { return b_.cpu().cycles_now(); }

private:
    Board& b_;
};

// The header declares probe_ ahead of profiler_, and members are built in that order; the Profiler
// needs *probe_ to exist already.
BoardProfile::BoardProfile(Board& board, const cov::ImageDebug& image)
    : board_(board), probe_(std::make_unique<BoardProbe>(board)),
      profiler_(std::make_unique<Profiler>(image, *probe_, board.cpu().cpi())) {}

// Must be defined where BoardProbe is complete, or its unique_ptr could not delete it.
BoardProfile::~BoardProfile() = default;

bool BoardProfile::attach() {
    // These lambdas capture nothing, so the profiler travels in o.user and each casts it back.
    // This object owns the profiler and must outlive the callbacks.
    Cpu::BlockObserver o;
    o.enter = [](uint32_t addr, uint32_t size, void* u) { static_cast<Profiler*>(u)->block(addr, size); };
    o.stopped = [](uint32_t pc, void* u) { static_cast<Profiler*>(u)->stopped(pc); };
    o.passed = [](const uint32_t* addrs, uint32_t n, uint64_t passes, void* u) {
        static_cast<Profiler*>(u)->passed(addrs, n, passes);
    };
    o.takes_pass = [](const uint32_t* addrs, uint32_t n, void* u) {
        return static_cast<Profiler*>(u)->takes_pass(addrs, n);
    };
    o.exception = [](const Cpu::Exception& e, void* u) {
        static_cast<Profiler*>(u)->exception(e.mode, e.vector, e.lr, e.old_cpsr, e.source);
    };
    o.user = profiler_.get();
    from_ns_ = board_.now();
    from_awake_ = board_.cpu().awake_ns();
    return board_.cpu().observe_blocks(o);
}

void BoardProfile::clear() {
    profiler_->clear();
    from_ns_ = board_.now();
    from_awake_ = board_.cpu().awake_ns();
}

Report BoardProfile::report() {
    Report r = make_report(*profiler_);
    r.mclk_hz = board_.clk().mclk_hz();
    r.fast_forward = board_.cpu().fast_forward();
    r.timing = board_.cpu().timing() == TimingModel::Arm7 ? "arm7" : "fixed";
    r.virtual_ns = board_.now() - from_ns_;
    uint64_t awake = board_.cpu().awake_ns();
    // A count below its mark gives 0, since the unsigned difference would wrap to a huge value.
    r.awake_ns = awake >= from_awake_ ? awake - from_awake_ : 0;
    r.awake_fraction = r.virtual_ns ? static_cast<double>(r.awake_ns) / static_cast<double>(r.virtual_ns) : 0;
    return r;
}

}  // namespace sim::prof
