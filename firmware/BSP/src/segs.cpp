// Placeholder bodies until this module is built.
#include "segs.h"

void segs_init(void) {}
void segs_off(void) {}
void segs_putchar(uint8) {}
uint8 segs_status(void) { return SEGS_OFF; }
