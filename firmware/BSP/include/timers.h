// The six PWM timers: timer 0 as an interrupt source, timer 3 as a polled time base, and a
// software delay loop calibrated against timer 3. Assumes MCLK = 64 MHz.
#pragma once

#include "common_types.h"

#define TIMER_ONE_SHOT 0
#define TIMER_INTERVAL 1

void timers_init(void);
void sw_delay_ms(uint16 n);
void sw_delay_s(uint16 n);
void timer3_delay_ms(uint16 n);
void timer3_delay_s(uint16 n);
void timer3_start(void);
uint16 timer3_stop(void);
void timer3_start_timeout(uint16 n);
uint16 timer3_timeout(void);
void timer0_open_tick(pisr_t isr, uint16 tps);
void timer0_open_ms(pisr_t isr, uint16 ms, uint8 mode);
void timer0_close(void);
