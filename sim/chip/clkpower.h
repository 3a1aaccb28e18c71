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
// - Writing CLKCON with the IDLE bit (2) stops the core until the interrupt controller
//   raises a request on its IRQ or FIQ line; the bit then reads 0 again. SL_IDLE (bit 1)
//   and STOP (bit 0) are not modelled as such: they idle the core the same way (logged as
//   unimplemented). The peripheral clock enables (bits 3..14) are stored only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/clock.h"
#include "core/device.h"

namespace sim {

class ClkPower : public RegisterDevice<ClkPower>, public MclkSource {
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

    // The core was told to idle (set by a CLKCON write); the core consumes the request.
    bool idle_requested() const { return idle_request_; }
    void take_idle_request() { idle_request_ = false; }
    // The core woke up: the IDLE bit reads 0 again.
    void wake();

private:
    static const Reg<ClkPower> kRegs[];
    State s;
    void write_pllcon(uint32_t v);
    void write_clkcon(uint32_t v);
    void write_clkslow(uint32_t v);
    void recompute();
    uint32_t mclk_ = 0;
    bool idle_request_ = false;
    std::vector<std::function<void()>> listeners_;
};

}  // namespace sim
