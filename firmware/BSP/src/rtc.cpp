// Placeholder bodies until this module is built.
#include "rtc.h"

void rtc_init(void) {}
void rtc_puttime(rtc_time_t*) {}
void rtc_gettime(rtc_time_t*) {}
void rtc_open(pisr_t, uint8) {}
void rtc_close(void) {}
