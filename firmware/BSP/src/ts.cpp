// Placeholder bodies until this module is built.
#include "ts.h"

void ts_init(void) {}
void ts_on(void) {}
void ts_off(void) {}
uint8 ts_status(void) { return TS_OFF; }
uint8 ts_pressed(void) { return 0; }
void ts_getpos(uint16*, uint16*) {}
void ts_getpostime(uint16*, uint16*, uint16*) {}
uint8 ts_timeout_getpos(uint16*, uint16*, uint16) { return TS_TIMEOUT; }
void ts_open(pisr_t) {}
void ts_close(void) {}
