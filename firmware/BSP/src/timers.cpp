// Placeholder bodies until this module is built.
#include "timers.h"

void timers_init(void) {}
void sw_delay_ms(uint16) {}
void sw_delay_s(uint16) {}
void timer3_delay_ms(uint16) {}
void timer3_delay_s(uint16) {}
void timer3_start(void) {}
uint16 timer3_stop(void) { return 0; }
void timer3_start_timeout(uint16) {}
uint16 timer3_timeout(void) { return 1; }
void timer0_open_tick(pisr_t, uint16) {}
void timer0_open_ms(pisr_t, uint16, uint8) {}
void timer0_close(void) {}
