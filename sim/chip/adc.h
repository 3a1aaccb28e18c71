// The S3C44B0X's 10-bit analogue-to-digital converter (ADCCON, ADCPSR, ADCDAT).
//
// Timing: the converter runs on an ADC clock of MCLK / (2 × (ADCPSR + 1)). A conversion
// begins one ADC clock after it is requested (ADCCON bit 0 reads 1 until then, and the
// end flag, bit 6, clears as it begins), samples the selected input at that moment and
// ends 16 ADC clocks later: the result is in ADCDAT, the end flag is set and the
// end-of-conversion interrupt (irq::ADC) is requested. So a conversion takes
//     t = 16 × 2 × (ADCPSR + 1) / MCLK     (10 µs at ADCPSR = 19, MCLK = 64 MHz).
//
// A request made while the converter sleeps (bit 5) waits until it is woken; putting it to
// sleep stops a conversion in progress (its result is lost and the flag stays clear). With
// bit 1 set, every read of ADCDAT requests the next conversion.
//
// The analogue inputs are whatever the board connects: a function giving the voltage of
// input 0..7 now. Readings are code = floor(V / AVREF × 1024), clipped to 0..1023;
// an unconnected input reads 0 V.
#pragma once

#include <cstdint>
#include <functional>

#include "chip/irq.h"
#include "core/clock.h"
#include "core/device.h"
#include "core/event_queue.h"

namespace sim {

class Adc : public RegisterDevice<Adc> {
public:
    static constexpr uint32_t kBase = 0x01D40000;
    static constexpr uint32_t kSize = 0x0C;
    static constexpr double AVREF = 3.3;  // volts

    // Register offsets from kBase.
    static constexpr uint32_t ADCCON = 0x00, ADCPSR = 0x04, ADCDAT = 0x08;
    // ADCCON bits.
    static constexpr uint32_t CON_START = 1u << 0;
    static constexpr uint32_t CON_READ_START = 1u << 1;
    static constexpr BitField CON_SEL{2, 3};  // the input converted, AIN0..AIN7
    static constexpr uint32_t CON_SLEEP = 1u << 5;
    static constexpr uint32_t CON_FLAG = 1u << 6;  // end of conversion, read only
    static constexpr uint32_t CON_WRITABLE = 0x3F;
    static constexpr uint32_t DAT_MASK = 0x3FF;

    using InputFn = std::function<double(int ain)>;

    struct State {
        uint32_t adccon = 0;  // bits 5..0 as written, bit 0 the pending request
        uint32_t adcpsr = 0;
        uint32_t adcdat = 0;
        bool flag = false;        // end of conversion (ADCCON bit 6)
        bool converting = false;  // a conversion has begun and not yet ended
        uint16_t sample = 0;      // the code sampled when the conversion in progress began
    };

    Adc(EventQueue& events, const MclkSource& mclk, IrqSink& irq);

    const char* name() const override { return "adc"; }
    void reset() override;
    // ADCCON and ADCPSR (a read of ADCDAT may start a conversion).
    bool steady(uint32_t offset) const override;

    void set_inputs(InputFn fn) { inputs_ = std::move(fn); }
    // The code input `ain` would convert to now.
    uint16_t code_of(int ain) const;
    // One ADC clock and one whole conversion at the current ADCPSR and MCLK.
    ns_t adc_clock_ns() const;
    ns_t conversion_ns() const { return 16 * adc_clock_ns(); }
    uint64_t conversions() const { return conversions_; }
    // The converter's clock (CLKCON's enable, the power mode): while it is off a request or
    // a conversion waits where it is and goes on when the clock is back.
    void set_clock(bool on);

    const State& state() const { return s; }

private:
    static const Reg<Adc> kRegs[];
    State s;
    EventQueue& events_;
    const MclkSource& mclk_;
    IrqSink& irq_;
    InputFn inputs_;
    EventQueue::Id begin_ev_ = 0;
    EventQueue::Id end_ev_ = 0;
    ns_t begin_due_ = 0, end_due_ = 0;    // when those events fire
    ns_t begin_left_ = 0, end_left_ = 0;  // while the clock is off: what they still need
    bool begin_paused_ = false, end_paused_ = false;
    bool clock_on_ = true;
    uint64_t conversions_ = 0;

    void write_con(uint32_t v);
    uint32_t read_con() const;
    uint32_t read_dat();
    void request();
    void begin();
    void end();
    void cancel_events();
};

}  // namespace sim
