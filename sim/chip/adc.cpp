/*
 * Runs a conversion as two events on the queue: begin(), one ADC clock after a request, samples
 * the input, and end(), 16 ADC clocks later, publishes the code, sets the flag and raises the
 * interrupt. Requests come from ADCCON writes, from ADCDAT reads with read-start set, and from
 * end() itself if the start bit was set again meanwhile.
 */
#include "chip/adc.h"

#include <cmath>

namespace sim {

const Reg<Adc> Adc::kRegs[] = {
    {ADCCON, "ADCCON", Access::RW, CON_SLEEP, CON_WRITABLE, REG_FIELD(Adc, adccon), [](Adc& m) { return m.read_con(); },
     [](Adc& m, uint32_t v) { m.write_con(v); }},
    {ADCPSR, "ADCPSR", Access::RW, 0, 0xFF, REG_FIELD(Adc, adcpsr)},
    {ADCDAT, "ADCDAT", Access::RO, 0, 0, REG_FIELD(Adc, adcdat), [](Adc& m) { return m.read_dat(); }},
};

Adc::Adc(EventQueue& events, const MclkSource& mclk, IrqSink& irq)
    : RegisterDevice(kRegs), events_(events), mclk_(mclk), irq_(irq) {
    reset();
}

void Adc::cancel_events() {
    events_.cancel(begin_ev_);
    events_.cancel(end_ev_);
    begin_ev_ = end_ev_ = 0;
}

// Switching off turns due times into remaining times, switching on turns them back: a conversion
// due at 10000 ns and stopped at 4000 has 6000 left, so with the clock back at 50000 it ends at
// 56000.
void Adc::set_clock(bool on) {
    if (on == clock_on_) return;
    clock_on_ = on;
    if (!on) {
        if ((begin_paused_ = events_.pending(begin_ev_))) begin_left_ = begin_due_ - events_.now();
        if ((end_paused_ = events_.pending(end_ev_))) end_left_ = end_due_ - events_.now();
        cancel_events();
        return;
    }
    if (begin_paused_) {
        begin_due_ = events_.now() + begin_left_;
        begin_ev_ = events_.schedule_at(begin_due_, [this] {
            begin_ev_ = 0;
            begin();
        });
    }
    if (end_paused_) {
        end_due_ = events_.now() + end_left_;
        end_ev_ = events_.schedule_at(end_due_, [this] {
            end_ev_ = 0;
            end();
        });
    }
    begin_paused_ = end_paused_ = false;
}

void Adc::reset() {
    // Dropped so that a later set_clock(true) cannot revive work from before the reset.
    begin_paused_ = end_paused_ = false;
    cancel_events();
    s = State{};
    reset_registers();
    conversions_ = 0;
}

ns_t Adc::adc_clock_ns() const {
    uint64_t hz = mclk_.mclk_hz();
    if (hz == 0) hz = 1;
    // One ADC clock is 2 × (ADCPSR + 1) MCLK cycles; rounded up to a whole nanosecond.
    uint64_t cycles = 2 * (static_cast<uint64_t>(s.adcpsr) + 1);
    // ADCPSR = 19 gives 40 cycles, 625 ns at 64 MHz; conversion_ns() multiplies the rounded value
    // by 16.
    return (cycles * NS_PER_S + hz - 1) / hz;
}

uint16_t Adc::code_of(int ain) const {
    double v = inputs_ ? inputs_(ain) : 0.0;
    if (!(v > 0.0)) return 0;  // also NaN
    double c = std::floor(v / AVREF * 1024.0);
    // Clipped before the cast, as a double beyond the integer's range must not be converted: 1.65
    // V gives 512, 3.3 V gives 1024 and so 1023.
    return c >= 1023.0 ? 1023 : static_cast<uint16_t>(c);
}

uint32_t Adc::read_con() const { return (s.adccon & CON_WRITABLE) | (s.flag ? CON_FLAG : 0); }

void Adc::write_con(uint32_t v) {
    s.adccon = v;  // the table kept the writable bits
    bool asleep = s.adccon & CON_SLEEP;

    if (asleep && s.converting) {
        guest_error("put to sleep during a conversion; the conversion is lost");
        cancel_events();
        s.converting = false;
    }
    if (!(s.adccon & CON_START)) {
        // A request not yet begun is withdrawn by writing 0 to the start bit.
        events_.cancel(begin_ev_);
        begin_ev_ = 0;
        return;
    }
    // The start bit stays set in ADCCON, so a read-modify-write that only clears the sleep bit
    // carries it along and reaches request().
    if (asleep) {
        guest_error("conversion requested while asleep; it waits for the wake-up");
        events_.cancel(begin_ev_);
        begin_ev_ = 0;
        return;
    }
    request();
}

uint32_t Adc::read_dat() {
    uint32_t v = s.adcdat & DAT_MASK;
    if ((s.adccon & CON_READ_START) && !(s.adccon & CON_SLEEP)) {
        s.adccon |= CON_START;
        request();
    }
    return v;
}

// A request (start bit set): the conversion begins at the next ADC clock, or, while one is
// in progress, one ADC clock after it ends.
void Adc::request() {
    // During a conversion the start bit is the only record of the request, and end() acts on it.
    if (s.converting || events_.pending(begin_ev_)) return;
    begin_due_ = events_.now() + adc_clock_ns();
    begin_ev_ = events_.schedule_at(begin_due_, [this] {
        begin_ev_ = 0;
        begin();
    });
}

void Adc::begin() {
    s.adccon &= ~CON_START;
    s.flag = false;
    s.converting = true;
    s.sample = code_of(static_cast<int>(CON_SEL.get(s.adccon)));
    end_due_ = events_.now() + conversion_ns();
    end_ev_ = events_.schedule_at(end_due_, [this] {
        end_ev_ = 0;
        end();
    });
}

void Adc::end() {
    // Must be cleared before request() below, which returns at once while converting.
    s.converting = false;
    s.adcdat = s.sample;
    s.flag = true;
    conversions_++;
    irq_.request(irq::ADC);
    if (s.adccon & CON_START) request();  // requested again while converting
}

bool Adc::steady(uint32_t offset) const { return (offset & ~3u) == ADCCON || (offset & ~3u) == ADCPSR; }

}  // namespace sim
