// The resistive touch panel over the LCD: calibration, detection and blocking reads.
#pragma once

#include "common_types.h"

#define TS_ON 0
#define TS_OFF 1
#define TS_OK 1
#define TS_TIMEOUT 0xfe
#define PX_ERROR 5

void ts_init(void);
void ts_on(void);
void ts_off(void);
uint8 ts_status(void);
uint8 ts_pressed(void);
void ts_getpos(uint16* x, uint16* y);
void ts_getpostime(uint16* x, uint16* y, uint16* ms);
uint8 ts_timeout_getpos(uint16* x, uint16* y, uint16 ms);
void ts_open(pisr_t isr);
void ts_close(void);
