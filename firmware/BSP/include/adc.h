// The on-chip 10-bit ADC: sleep and wake, and polled readings averaged over five conversions.
#pragma once

#include "common_types.h"

#define ADC_AIN0 0
#define ADC_AIN1 1
#define ADC_AIN2 2
#define ADC_AIN3 3
#define ADC_AIN4 4
#define ADC_AIN5 5
#define ADC_AIN6 6
#define ADC_AIN7 7

void adc_init(void);
void adc_on(void);
void adc_off(void);
uint8 adc_status(void);
uint16 adc_getSample(uint8 ch);
void adc_open(pisr_t isr);
void adc_close(void);
