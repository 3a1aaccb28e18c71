// The single seven-segment digit behind the write-only latch SEGS (active-low segments).
#pragma once

#include "common_types.h"

#define SEGS_OFF 0xFF

void segs_init(void);
void segs_off(void);
void segs_putchar(uint8 n);
uint8 segs_status(void);
