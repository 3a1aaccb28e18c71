// The S3C44B0X's 10-bit ADC, polled. Each reading is the floor of the mean of five
// conversions taken after a 10 ms settling delay; the only user is the touch panel driver.
// The converter's clock is enabled by the system start-up.
#include "adc.h"

#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

static uint8 state;

// ADC clock MCLK / (2 x (19 + 1)).
static constexpr uint32 kPrescaler = 19;

void adc_init(void) {
    ADCPSR = kPrescaler;
    adc_off();
}

void adc_on(void) {
    ADCCON &= ~ADCCON_SLEEP;
    sw_delay_ms(10);  // wake-up time of the converter
    state = ON;
}

void adc_off(void) {
    ADCCON |= ADCCON_SLEEP;
    state = OFF;
}

uint8 adc_status(void) { return state; }

uint16 adc_getSample(uint8 ch) {
    // Selecting the input (two low bits only: AIN0..AIN3) also clears the sleep and
    // start-on-read bits; the conversion started here is never read. state is left as it
    // is, although the converter is now awake.
    ADCCON = (static_cast<uint32>(ch & 3u) << ADCCON_SEL_SHIFT) | ADCCON_ENABLE_START;
    sw_delay_ms(10);  // the input settles

    uint32 sum = 0;
    for (int i = 0; i < 5; i++) {
        ADCCON |= ADCCON_ENABLE_START;
        // Wait for this conversion to begin first, so the end flag looked at next is its
        // own and not the one left by the previous conversion.
        while (ADCCON & ADCCON_ENABLE_START) {
        }
        while (!(ADCCON & ADCCON_FLAG)) {
        }
        sum += ADCDAT & ADCDAT_MASK;
    }
    return static_cast<uint16>(sum / 5);
}

void adc_open(pisr_t isr) {
    irq_attach(pISR_ADC, BIT_ADC, isr);
}

void adc_close(void) {
    irq_detach(pISR_ADC, BIT_ADC);
}
