// The interrupt sources of the S3C44B0X, by their bit in the interrupt controller's
// registers (INTPND, INTMSK, INTMOD, I_ISPR, I_ISPC ...). One list for the models that
// request them, the controller and the host binding.
#pragma once

#include <cstdint>

namespace sim::irq {

enum Source : unsigned {
    ADC = 0, RTC, UTXD1, UTXD0, SIO, IIC, URXD1, URXD0,
    TIMER5, TIMER4, TIMER3, TIMER2, TIMER1, TIMER0,
    UERR01, WDT, BDMA1, BDMA0, ZDMA1, ZDMA0, TICK,
    EINT4567, EINT3, EINT2, EINT1, EINT0,
};
constexpr unsigned kSources = EINT0 + 1;
constexpr uint32_t kSourceMask = (1u << kSources) - 1;
// BIT_GLOBAL: in INTMSK, masks every source.
constexpr uint32_t kGlobal = 1u << kSources;

constexpr uint32_t bit(unsigned source) { return 1u << source; }

// The source's name as the chip's documentation gives it ("TIMER0"), "?" past the list.
constexpr const char* name(unsigned source) {
    constexpr const char* kNames[kSources] = {
        "ADC",    "RTC",    "UTXD1",  "UTXD0",  "SIO",    "IIC",    "URXD1",  "URXD0",    "TIMER5",
        "TIMER4", "TIMER3", "TIMER2", "TIMER1", "TIMER0", "UERR01", "WDT",    "BDMA1",    "BDMA0",
        "ZDMA1",  "ZDMA0",  "TICK",   "EINT4567", "EINT3", "EINT2", "EINT1", "EINT0",
    };
    return source < kSources ? kNames[source] : "?";
}

}  // namespace sim::irq
