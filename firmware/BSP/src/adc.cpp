// Placeholder bodies until this module is built.
#include "adc.h"

void adc_init(void) {}
void adc_on(void) {}
void adc_off(void) {}
uint8 adc_status(void) { return 0; }
uint16 adc_getSample(uint8) { return 0; }
void adc_open(pisr_t) {}
void adc_close(void) {}
