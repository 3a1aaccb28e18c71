// The real-time clock: date and time in BCD registers that count by themselves, and the
// periodic tick interrupt. The rest of the system sees plain binary values (rtc_time_t).
// The BCD and alarm registers are reachable only while RTCCON's read/write enable is set;
// it is set for the length of each access and clear between calls. Alarm and round reset
// are switched off.
#include "rtc.h"

#include "s3cev40.h"
#include "system.h"

namespace {

// v in 0..99 gives two BCD digits. Larger values are converted by the same rule and kept
// to the register's 8 bits; the clock rolls such a field over at its next count.
uint8 to_bcd(uint8 v) { return static_cast<uint8>(((v / 10) << 4) | (v % 10)); }

// (r & 0x0F) + (r >> 4) * 10, written as r - 6 * (r >> 4): the same for every byte, one
// instruction fewer.
uint8 from_bcd(uint32 r) {
    r &= 0xFF;
    return static_cast<uint8>(r - 6 * (r >> 4));
}

// Inline in rtc_gettime, which the clock task calls ten times a second: no call, no frame.
__attribute__((always_inline)) inline void read_all(rtc_time_t* t) {
    t->year = from_bcd(BCDYEAR);
    t->mon = from_bcd(BCDMON);
    t->mday = from_bcd(BCDDAY);
    t->wday = from_bcd(BCDDATE);
    t->hour = from_bcd(BCDHOUR);
    t->min = from_bcd(BCDMIN);
    t->sec = from_bcd(BCDSEC);
}

}  // namespace

void rtc_init(void) {
    TICNT = TICNT_ENABLE;  // tick on at the clock; its source stays masked in INTMSK
    RTCALM = 0;
    RTCRST = 0;
    RTCCON |= RTCCON_RWEN;
    // Where the clock starts until the operator sets it (BCD): Sunday 03/01/13, 00:59:00.
    BCDYEAR = 0x13;
    BCDMON = 0x01;
    BCDDAY = 0x03;
    BCDDATE = 0x01;
    BCDHOUR = 0x00;
    BCDMIN = 0x59;
    BCDSEC = 0x00;
    ALMYEAR = 0;
    ALMMON = 0;
    ALMDAY = 0;
    ALMHOUR = 0;
    ALMMIN = 0;
    ALMSEC = 0;
    RTCCON &= ~RTCCON_RWEN;
}

void rtc_puttime(rtc_time_t* t) {
    RTCCON |= RTCCON_RWEN;
    BCDYEAR = to_bcd(t->year);
    BCDMON = to_bcd(t->mon);
    BCDDAY = to_bcd(t->mday);
    BCDDATE = to_bcd(t->wday);
    BCDHOUR = to_bcd(t->hour);
    BCDMIN = to_bcd(t->min);
    BCDSEC = to_bcd(t->sec);
    RTCCON &= ~RTCCON_RWEN;
}

// The seconds are read last. If they read 0 the minute may have carried between the reads of
// the other fields, so everything is read once more.
void rtc_gettime(rtc_time_t* t) {
    RTCCON |= RTCCON_RWEN;
    read_all(t);
    if (t->sec == 0) read_all(t);
    RTCCON &= ~RTCCON_RWEN;
}

void rtc_open(pisr_t isr, uint8 tick_count) {
    irq_attach(pISR_TICK, BIT_TICK, isr);
    TICNT = TICNT_ENABLE | (tick_count & TICNT_COUNT_MASK);
}

void rtc_close(void) {
    TICNT = 0;
    irq_detach(pISR_TICK, BIT_TICK);
}
