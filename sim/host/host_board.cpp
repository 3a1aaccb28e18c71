/*
 * Stands in for the CPU when firmware runs natively: each register access, delay pass and idle
 * first moves virtual time on in the event queue, then gives a pending interrupt its chance, and
 * only then touches the chip models. All the models share one queue, owned here, so timers, UART
 * and the rest see the same clock. A condition the host cannot carry on from leaves through stop()
 * as a HostStop exception, which unwinds the firmware itself. The constructor binds the board as
 * the global bus and the destructor unbinds it, so firmware registers work only between the two.
 */
#include "host/host_board.h"

#include <algorithm>
#include <cstdio>

#include "board/board_models.h"
#include "s3cev40.h"

namespace sim {
namespace {

std::string hex32(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", static_cast<unsigned>(v));
    return b;
}

}  // namespace

// The memory map is a member and so is built after the BoardModels base; that is why wiring the
// models to it waits for the HostBoard constructor.
struct HostBoard::Models : BoardModels {
    MemoryMap mem;
    explicit Models(EventQueue& ev) : BoardModels(ev) {}
};

// The models keep to events_, which the class declares before m_: the queue is built first and
// destroyed last.
HostBoard::HostBoard() : m_(std::make_unique<Models>(events_)) {
    Models& m = *m_;
    m.wire(m.mem);
    m.uart0.on_tx = [this](uint8_t b) { uart0_out_.push_back(static_cast<char>(b)); };
    m.watchdog.on_reset = [this] {
        if (on_watchdog_reset) on_watchdog_reset();
        else stop("the watchdog reset the board (it was left enabled)");
    };
    // Power-on: every model in its reset state.
    m.reset_chip();
    m.indicators.reset();
    // A board just powered: nothing in the handler table yet.
    for (uint32_t slot = ISR_TABLE_BASE; slot < pISR_USB.address + 4; slot += 4) hw::host_slot(slot) = nullptr;
    // Bound last, once the models are wired and reset, so no firmware access can reach a
    // half-built board.
    hw::set_bus(this);
}

HostBoard::~HostBoard() { hw::set_bus(nullptr); }

void HostBoard::stop(const std::string& why) { throw HostStop(why, events_.now()); }

void HostBoard::spend(uint64_t cycles) {
    uint64_t mclk = m_->clk.mclk_hz();
    if (mclk == 0) mclk = ClkPower::kClkin;
    // The remainder carries fractions of a nanosecond from call to call, so rounding never adds
    // up. At 60 MHz an access of 8 cycles is 133 ns with 20000000 left over; the third one in a
    // row comes to 134 ns with nothing left, 400 ns in all for 24 cycles. The product is formed in
    // 128 bits because cycles times 1e9 can outgrow 64.
    unsigned __int128 total = static_cast<unsigned __int128>(cycles) * NS_PER_S + cycle_rem_;
    ns_t target = events_.now() + static_cast<ns_t>(total / mclk);
    cycle_rem_ = static_cast<uint64_t>(total % mclk);
    if (target >= limit_) {
        // Events due up to the limit still fire before the run stops.
        events_.run_until(limit_);
        stop("the time limit of the run was reached");
    }
    events_.run_until(target);
}

// The handler table mirrors the exception vectors: the boot monitor's code at vector v jumps
// through the slot at ISR_TABLE_BASE + v, so the slot of an interrupt is found from the
// vector the core would enter.
void HostBoard::take_interrupt() {
    if (in_handler_) return;
    Intc& intc = m_->intc;
    uint32_t slot;
    int source;
    if (intc.fiq_line()) {
        source = intc.acknowledge_fiq();
        slot = ISR_TABLE_BASE + kVectorFiq;
    } else if (intc.irq_line()) {
        source = intc.acknowledge_irq();
        slot = ISR_TABLE_BASE + intc.irq_vector(static_cast<unsigned>(source));
    } else {
        return;
    }
    if (source < 0) return;
    pisr_t handler = hw::host_slot(slot);
    if (handler == nullptr)
        stop("interrupt of source " + std::to_string(source) + " (" + irq::name(static_cast<unsigned>(source)) +
             ") taken with no handler in the slot at " + hex32(slot));
    // Clears the flag however the handler ends, also when an access inside it throws HostStop.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{in_handler_};
    in_handler_ = true;
    taken_++;
    handler();
}

uint32 HostBoard::read(uint32 addr, unsigned size) {
    spend(kCyclesPerAccess);
    // The handler runs before the read, so the value returned already shows what it changed.
    take_interrupt();
    uint32_t v = 0;
    if (!m_->mem.read(addr, size, &v)) stop("data abort: read of " + std::to_string(size) + " bytes at " + hex32(addr));
    return v;
}

void HostBoard::write(uint32 addr, uint32 value, unsigned size) {
    spend(kCyclesPerAccess);
    take_interrupt();
    if (!m_->mem.write(addr, value, size))
        stop("data abort: write of " + hex32(value) + " (" + std::to_string(size) + " bytes) at " + hex32(addr));
}

void HostBoard::delay_pass() {
    spend(kCyclesPerDelayPass);
    take_interrupt();
}

void HostBoard::idle() {
    Intc& intc = m_->intc;
    ns_t give_up = events_.now() + std::min(idle_limit_, limit_ - events_.now());
    for (;;) {
        // Tested before any time passes: a request already pending ends the idle at once.
        if (m_->clk.wake_due(intc.irq_line() || intc.fiq_line())) {
            m_->clk.take_idle_request();
            m_->clk.wake();
            take_interrupt();  // not inside a handler: there the core only wakes
            return;
        }
        std::optional<ns_t> next = events_.next_time();
        if (!next || *next > give_up) {
            events_.run_until(give_up);
            if (give_up >= limit_) stop("the time limit of the run was reached");
            stop("idle with no interrupt to wake the processor within " +
                 std::to_string(idle_limit_ / NS_PER_MS) + " ms of virtual time");
        }
        events_.run_until(*next);
    }
}

void HostBoard::advance(ns_t dt) { events_.run_until(events_.now() + dt); }

void HostBoard::type(const std::string& bytes) {
    // The frame time is taken once, at the call: three bytes arrive at one, two and three frames
    // from now.
    ns_t frame = m_->uart0.byte_time_ns();
    ns_t at = events_.now();
    for (char c : bytes) {
        at += frame;
        events_.schedule_at(at, [this, c] { m_->uart0.line_receive(static_cast<uint8_t>(c)); });
    }
}

Intc& HostBoard::intc() { return m_->intc; }
ClkPower& HostBoard::clk() { return m_->clk; }
Ports& HostBoard::ports() { return m_->ports; }
Watchdog& HostBoard::watchdog() { return m_->watchdog; }
Timers& HostBoard::timers() { return m_->timers; }
Uart& HostBoard::uart0() { return m_->uart0; }
Uart& HostBoard::uart1() { return m_->uart1; }
Rtc& HostBoard::rtc() { return m_->rtc; }
Adc& HostBoard::adc() { return m_->adc; }
MemoryMap& HostBoard::memory() { return m_->mem; }
BoardIndicators& HostBoard::indicators() { return m_->indicators; }
KeypadMatrix& HostBoard::keypad() { return m_->keypad_matrix; }
TouchPanel& HostBoard::touch() { return m_->touch_panel; }

}  // namespace sim
