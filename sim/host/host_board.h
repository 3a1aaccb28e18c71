// The board for host-compiled firmware: the firmware's register layer (hw::Bus) bound to
// the chip's models, so drivers and even main run natively against the same models that
// boardsim gives the ARM image.
//
// There is no CPU to count instructions, so virtual time advances by fixed costs:
// kCyclesPerAccess MCLK cycles per register access (a polling loop's load, test and branch
// at boardsim's fixed 2 cycles an instruction) and kCyclesPerDelayPass per pass of a software
// delay loop (its load, test, decrement, store and branch). Events due by then fire first.
//
// Interrupts: a pending, unmasked IRQ is taken at the next register access (before the
// access is done) or at idle(): the controller acknowledges it and the handler in the
// source's slot of the handler table is called (pISR_IRQ in non-vectored mode, pISR_FIQ
// for an FIQ). Handlers do not nest, as on the core, whose I bit is set in IRQ mode. The
// firmware's CPSR primitives do nothing on the host, so IRQs count as enabled in the core.
//
// What the host cannot do ends the run with HostStop, thrown from the access, delay pass
// or idle() where it happened: a time limit reached (set_time_limit), an idle that no
// interrupt ends within the idle limit (set_idle_limit, 60 s of virtual time by default:
// with every source masked the processor would sleep for ever), an interrupt whose slot is empty, an access where the core would take a
// data abort, and a reset by the watchdog (unless on_watchdog_reset is set).
//
// The board's parts are fitted as on the S3CEV40: the LEDs on port B and the SEGS latch,
// the keypad on its latch window with its key line on EINT1, the touch panel on port E's
// drive lines, ADC inputs AIN0/AIN1 and its touch line on EINT2. UART0's output is kept in
// uart0_output(); bytes for its receiver are sent with type().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/event_queue.h"
#include "hwreg.h"

namespace sim {

class Intc;
class ClkPower;
class Ports;
class Watchdog;
class Timers;
class Uart;
class Rtc;
class Adc;
class MemoryMap;
class BoardIndicators;
class KeypadMatrix;
class TouchPanel;

struct HostStop : std::runtime_error {
    HostStop(const std::string& why, ns_t at) : std::runtime_error(why), at(at) {}
    ns_t at;  // virtual time when it happened
};

class HostBoard : public hw::Bus {
public:
    static constexpr uint64_t kCyclesPerAccess = 8;
    static constexpr uint64_t kCyclesPerDelayPass = 10;

    // Builds and resets every model and binds itself as the firmware's bus.
    HostBoard();
    // Unbinds.
    ~HostBoard() override;
    HostBoard(const HostBoard&) = delete;
    HostBoard& operator=(const HostBoard&) = delete;

    // hw::Bus
    uint32 read(uint32 addr, unsigned size) override;
    void write(uint32 addr, uint32 value, unsigned size) override;
    void delay_pass() override;
    void idle() override;

    EventQueue& events() { return events_; }
    ns_t now() const { return events_.now(); }
    // Lets virtual time pass with the firmware doing nothing (events fire; no handler is
    // called, as no firmware runs meanwhile).
    void advance(ns_t dt);
    // Any access, delay pass or idle at or beyond this virtual time throws HostStop.
    void set_time_limit(ns_t t) { limit_ = t; }
    // An idle() that no interrupt ends within this much virtual time throws HostStop.
    void set_idle_limit(ns_t dt) { idle_limit_ = dt; }

    // UART0's line: what has left the transmitter, and bytes to receive at line rate
    // starting now (each arrives one frame after the previous).
    const std::string& uart0_output() const { return uart0_out_; }
    void type(const std::string& bytes);

    // Called instead of the default (HostStop) when the watchdog resets the board.
    std::function<void()> on_watchdog_reset;

    uint64_t interrupts_taken() const { return taken_; }

    Intc& intc();
    ClkPower& clk();
    Ports& ports();
    Watchdog& watchdog();
    Timers& timers();
    Uart& uart0();
    Uart& uart1();
    Rtc& rtc();
    Adc& adc();
    MemoryMap& memory();
    BoardIndicators& indicators();
    KeypadMatrix& keypad();
    TouchPanel& touch();

private:
    struct Models;
    void spend(uint64_t cycles);
    void take_interrupt();
    [[noreturn]] void stop(const std::string& why);

    EventQueue events_;
    std::unique_ptr<Models> m_;
    std::string uart0_out_;
    ns_t limit_ = ~ns_t{0};
    ns_t idle_limit_ = 60 * NS_PER_S;
    uint64_t cycle_rem_ = 0;  // cycles * 1e9 not yet turned into whole nanoseconds
    bool in_handler_ = false;
    uint64_t taken_ = 0;
};

}  // namespace sim
