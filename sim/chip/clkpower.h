// Clock and power management of the S3C44B0X (0x01D80000): PLLCON, CLKCON, CLKSLOW,
// LOCKTIME, and the master clock MCLK derived from them.
//
// MCLK = (MDIV + 8) * CLKIN / ((PDIV + 2) * 2^SDIV) with PLLCON = MDIV[19:12] PDIV[9:4]
// SDIV[1:0], from the board's 8 MHz CLKIN. In slow mode (CLKSLOW bit 4) MCLK is
// CLKIN / (2 * SLOW_VAL), or CLKIN when SLOW_VAL (bits 3..0) is 0.
//
// Model choices, where the chip leaves room:
// - Reset values: PLLCON 0x38080 (MDIV 0x38, PDIV 8, SDIV 0: 51.2 MHz), CLKCON 0x7FF8,
//   CLKSLOW 0x9, LOCKTIME 0xFFF.
// - A new PLL setting takes effect at once; the lock time is stored but the core does not
//   stall for it.
// - PLL_OFF (CLKSLOW bit 5) outside slow mode would leave no clock; it is logged as a
//   guest error and the PLL keeps running.
// Power modes, by a write of CLKCON:
// - IDLE (bit 2): the core stops until the interrupt controller raises its IRQ or FIQ
//   line; every peripheral whose clock is on runs on. Every write with the bit set enters
//   the mode. Whether the bit clears itself at the wake-up the documentation at hand does
//   not settle, so it is a variant (--chip idle_bit=...):
//     clears  (default) IDLE and STOP read 0 after the wake-up;
//     stays   they read as written until the firmware clears them, so a later
//             read-modify-write of CLKCON (to switch a clock) idles (or stops) again.
// - SL_IDLE (bit 1 with bit 2; the chip asks for CLKCON 0x46, the LCD controller's clock
//   alone, and a write with SL_IDLE and other clocks on is a guest error): the core and
//   every peripheral clock but the LCD controller's stop, whatever their enable bits say;
//   it ends as IDLE does (the real-time clock and the external interrupts still request).
//   Bit 1 alone is only the option and does nothing; IDLE reads 0 after the wake-up, the
//   option stays as written.
// - STOP (bit 0): every clock stops, the LCD controller's and the watchdog's included; the
//   real-time clock runs on (its own crystal). Only a request of an external interrupt
//   (EINT0..7) or of the clock's alarm ends it, masked or not (the wake-up does not pass
//   through the controller's masks); the core then goes on after the write, taking the
//   interrupt if it is unmasked, once the PLL has locked again: LOCKTIME + 1 periods of
//   the 8 MHz CLKIN after the request (512 us at the firmware's 0xFFF; without an event
//   queue, set_events(), at once). The bit then reads 0.
// - In every mode all state survives: registers, SDRAM, the counts of stopped blocks.
//
// Peripheral clock enables (bits 3..14: PWM timers, ZDMA, SIO, LCDC, BDMA, UART0, UART1,
// GPIO, RTC, ADC, IIC, IIS; all on at reset). A block whose clock is off stops where it is
// (timers and the watchdog hold their counts, a byte on UART0's line waits, a conversion
// waits, the LCD controller fetches nothing and the glass is blank), and its bus interface
// has no clock: a read of its registers gives 0 and a write is lost, each spell's first
// access logged as a guest error (board_models.cpp lists which registers need which
// enables). The BDMA clock also clocks the bridge to the peripheral bus, so without it no
// peripheral-bus block (UARTs, timers, watchdog, ADC, RTC, ports) can be reached. The RTC
// enable gates only the clock's registers: its counting and its tick run on. Without the
// GPIO enable EINT4..7 request nothing (EINT0..3 go straight to the controller).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/clock.h"
#include "core/device.h"
#include "core/event_queue.h"

namespace sim {

class ClkPower final : public RegisterDevice<ClkPower>, public MclkSource {
public:
    static constexpr uint32_t kBase = 0x01D80000;
    static constexpr uint32_t kSize = 0x10;
    static constexpr uint32_t kClkin = 8000000;

    // Register offsets from kBase.
    static constexpr uint32_t PLLCON = 0x00, CLKCON = 0x04, CLKSLOW = 0x08, LOCKTIME = 0x0C;
    // PLLCON fields.
    static constexpr BitField PLL_MDIV{12, 8};
    static constexpr BitField PLL_PDIV{4, 6};
    static constexpr BitField PLL_SDIV{0, 2};
    // CLKCON bits: the power modes; bits 3..14 are the peripheral clock enables.
    static constexpr uint32_t CLKCON_STOP = 1u << 0;
    static constexpr uint32_t CLKCON_SL_IDLE = 1u << 1;
    static constexpr uint32_t CLKCON_IDLE = 1u << 2;
    static constexpr uint32_t CLKCON_MODES = CLKCON_STOP | CLKCON_SL_IDLE | CLKCON_IDLE;
    // The peripheral clock enables.
    static constexpr uint32_t CLK_PWMTIMER = 1u << 3, CLK_ZDMA = 1u << 4, CLK_SIO = 1u << 5, CLK_LCDC = 1u << 6,
                              CLK_BDMA = 1u << 7, CLK_UART0 = 1u << 8, CLK_UART1 = 1u << 9, CLK_GPIO = 1u << 10,
                              CLK_RTC = 1u << 11, CLK_ADC = 1u << 12, CLK_IIC = 1u << 13, CLK_IIS = 1u << 14;
    static constexpr uint32_t CLK_ALL = 0x7FF8;
    enum class Mode { Normal, Idle, SlIdle, Stop };
    // CLKSLOW fields.
    static constexpr BitField SLOW_VAL{0, 4};
    static constexpr uint32_t SLOW_BIT = 1u << 4;
    static constexpr uint32_t PLL_OFF = 1u << 5;

    struct State {
        uint32_t pllcon = 0;
        uint32_t clkcon = 0;
        uint32_t clkslow = 0;
        uint32_t locktime = 0;
    };
    const State& state() const { return s; }

    ClkPower();
    const char* name() const override { return "clkpower"; }
    void reset() override;

    uint32_t mclk_hz() const override { return mclk_; }
    // Called after MCLK changed (models that count clock cycles re-time themselves).
    void add_listener(std::function<void()> fn) { listeners_.push_back(std::move(fn)); }
    // The chip's open point: the mode bits stay set after the wake-up.
    void set_mode_bits_stay(bool stay) { mode_bits_stay_ = stay; }

    // The core was told to idle (set by a CLKCON write); the core consumes the request.
    bool idle_requested() const { return idle_request_; }
    void take_idle_request() { idle_request_ = false; }
    // Whether the idle core wakes now, `line` being the controller's IRQ or FIQ line.
    bool wake_due(bool line) const { return mode_ == Mode::Stop ? stop_woken_ : line; }
    // The core woke up: the mode bits read 0 again and the clocks run as enabled.
    void wake();
    Mode mode() const { return mode_; }
    // A request reached the interrupt controller (a STOP ends at an external interrupt's).
    void note_request(unsigned source);
    // The queue the PLL's relock after a STOP is timed on.
    void set_events(EventQueue* events) { events_ = events; }
    // LOCKTIME + 1 periods of CLKIN.
    ns_t lock_time_ns() const;

    // The clocks that run now: the enables, less what the power mode stops.
    uint32_t running_clocks() const;
    bool clocks_on(uint32_t enables) const { return (running_clocks() & enables) == enables; }
    // Called after running_clocks() changed.
    void add_gate_listener(std::function<void()> fn) { gate_listeners_.push_back(std::move(fn)); }
    // A count of the spells of gated clocks, for telling each spell's first bad access once.
    uint64_t gate_epoch() const { return gate_epoch_; }

private:
    static const Reg<ClkPower> kRegs[];
    State s;
    void write_pllcon(uint32_t v);
    void write_clkcon(uint32_t v);
    void write_clkslow(uint32_t v);
    void recompute();
    void set_mode(Mode m);
    void gates_changed(uint32_t before);  // tells the listeners if running_clocks() changed
    uint32_t mclk_ = 0;
    bool idle_request_ = false;
    Mode mode_ = Mode::Normal;
    bool stop_woken_ = false;
    EventQueue* events_ = nullptr;
    EventQueue::Id relock_ = 0;  // the end of the relock after a STOP's wake-up request
    bool mode_bits_stay_ = false;
    uint64_t gate_epoch_ = 0;
    std::vector<std::function<void()>> listeners_;
    std::vector<std::function<void()>> gate_listeners_;
};

// A block's bus interface behind its clock enables: while ClkPower::clocks_on(enables) is
// false a read gives 0 and a write is lost (each spell's first access a guest error).
class GatedDevice : public Device {
public:
    GatedDevice(Device& inner, const ClkPower& clk, uint32_t enables) : inner_(inner), clk_(clk), enables_(enables) {}
    const char* name() const override { return inner_.name(); }
    void reset() override { inner_.reset(); }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    bool steady(uint32_t offset) const override { return clk_.clocks_on(enables_) && inner_.steady(offset); }

private:
    bool open(uint32_t offset, const char* what);
    Device& inner_;
    const ClkPower& clk_;
    uint32_t enables_;
    uint64_t told_epoch_ = ~0ull;
};

}  // namespace sim
