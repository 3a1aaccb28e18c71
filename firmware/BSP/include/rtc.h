// The real-time clock: BCD date and time registers and the periodic tick interrupt.
#pragma once

#include "common_types.h"

typedef struct {
    uint8 sec;
    uint8 min;
    uint8 hour;
    uint8 mday;
    uint8 wday;  // 1 = Sunday ... 7 = Saturday
    uint8 mon;
    uint8 year;  // two digits
} rtc_time_t;

static_assert(sizeof(rtc_time_t) == 7, "rtc_time_t is seven bytes");

void rtc_init(void);
void rtc_puttime(rtc_time_t* rtc_time);
void rtc_gettime(rtc_time_t* rtc_time);
void rtc_open(pisr_t isr, uint8 tick_count);
void rtc_close(void);
