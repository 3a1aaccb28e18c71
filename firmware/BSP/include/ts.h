// The resistive touch panel over the LCD: calibration, detection and blocking reads.
#pragma once

#include "common_types.h"
#include "s3cev40.h"

#define TS_ON 0
#define TS_OFF 1
#define TS_OK 1
#define TS_TIMEOUT 0xfe
#define PX_ERROR 5

void ts_init(void);
void ts_on(void);
void ts_off(void);
uint8 ts_status(void);
// Non-zero while the panel is touched (its line, EINT2, is low). Inline: the touch scanner
// asks twenty times a second.
inline uint8 ts_pressed(void) { return (PDATG & TS_LINE) ? 0 : 1; }
void ts_getpos(uint16* x, uint16* y);
void ts_getpostime(uint16* x, uint16* y, uint16* ms);
uint8 ts_timeout_getpos(uint16* x, uint16* y, uint16 ms);
void ts_open(pisr_t isr);
void ts_close(void);
