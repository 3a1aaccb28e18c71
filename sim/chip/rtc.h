// The S3C44B0X's real-time clock (RTCCON at 0x01D70040 up to TICNT at 0x01D7008C).
//
// Date and time are BCD registers that count by themselves once a second of virtual time,
// with the calendar's carries: seconds, minutes, hours, then the day of the month together
// with the day of the week (BCDDATE 1..7, 7 wraps to 1), the month and the two-digit year
// (99 wraps to 00). Months have their lengths; February has 29 days in every year divisible
// by 4 (00 included, as 2000 was). The seconds count on a fixed one-second grid from reset;
// writing the registers does not move that grid.
//
// Register widths are the chip's: BCDSEC and BCDMIN 7 bits, BCDHOUR and BCDDAY 6, BCDDATE 3,
// BCDMON 5, BCDYEAR 8; a write keeps only those bits. A field that holds a code outside its
// range (a non-decimal digit, 60 seconds, month 13, ...) rolls over to its first value at its
// next count and carries into the next field, so the clock is valid again after one count.
//
// The BCD registers and the alarm time (ALMSEC..ALMYEAR) are reachable only while RTCCON
// bit 0 is set. Without it a read returns 0 and a write is ignored; both are logged as guest
// errors. RTCCON, RTCALM, RTCRST and TICNT are always reachable.
//
// The tick: with TICNT bit 7 set, irq::TICK is requested every (n + 1)/128 s, n = bits 6..0.
// The countdown starts when bit 7 goes from 0 to 1; clearing bit 7 stops the tick. Whether
// rewriting TICNT while the tick runs restarts the countdown, the chip's documentation does
// not say, so it is a variant (--chip ticnt=...):
//   keep     (default) the running countdown goes on; a new count takes effect when it
//            reloads, at the next tick;
//   restart  every write with bit 7 set starts a fresh countdown of the count written, so a
//            firmware that rewrites TICNT more often than its period never gets a tick.
//
// The alarm: with RTCALM bit 6 set, each count of a second compares the fields whose enable
// is set in RTCALM (bit 0 seconds, 1 minutes, 2 hours, 3 day of the month, 4 month, 5
// year) with ALMSEC..ALMYEAR; when they all match, irq::RTC is requested (it also ends a
// STOP). With the global enable and no field enabled it matches at every second (our
// reading: the comparison of no field holds). Round reset (RTCRST) is stored and read back,
// its effect not modelled (logged as unimplemented when enabled).
#pragma once

#include <array>
#include <cstdint>

#include "chip/irq.h"
#include "core/device.h"
#include "core/event_queue.h"

namespace sim {

class Rtc : public RegisterDevice<Rtc> {
public:
    static constexpr uint32_t kBase = 0x01D70040;
    static constexpr uint32_t kSize = 0x50;

    // Register offsets from kBase.
    static constexpr uint32_t RTCCON = 0x00, RTCALM = 0x10, ALMSEC = 0x14, ALMMIN = 0x18, ALMHOUR = 0x1C,
                              ALMDAY = 0x20, ALMMON = 0x24, ALMYEAR = 0x28, RTCRST = 0x2C, BCDSEC = 0x30,
                              BCDMIN = 0x34, BCDHOUR = 0x38, BCDDAY = 0x3C, BCDDATE = 0x40, BCDMON = 0x44,
                              BCDYEAR = 0x48, TICNT = 0x4C;

    // RTCCON bits: the read/write enable of the BCD and alarm registers; the rest are test bits.
    static constexpr uint32_t RTCCON_RTCEN = 1u << 0;
    static constexpr uint32_t RTCCON_TEST = 0x0E;
    static constexpr uint32_t RTCALM_ALMEN = 1u << 6;  // the alarm's global enable; bits 5..0 the fields
    static constexpr uint32_t RTCRST_SRSTEN = 1u << 3;  // round reset enable
    // TICNT: the tick's enable and its count.
    static constexpr uint32_t TICNT_ENABLE = 1u << 7;
    static constexpr BitField TICNT_COUNT{0, 7};

    // The BCD fields, in the order of the registers.
    enum Field { Sec, Min, Hour, Day, Date, Mon, Year, kFields };
    // The alarm fields, in the order of the registers.
    static constexpr int kAlarmFields = 6;  // ALMSEC, ALMMIN, ALMHOUR, ALMDAY, ALMMON, ALMYEAR

    struct State {
        uint32_t rtccon = 0;
        uint32_t rtcalm = 0;
        uint32_t rtcrst = 0;
        uint32_t ticnt = 0;
        std::array<uint32_t, kAlarmFields> alm{};
        std::array<uint32_t, kFields> bcd{};  // BCD, as the registers hold them
    };

    Rtc(EventQueue& events, IrqSink& irq);
    ~Rtc() override;

    const char* name() const override { return "rtc"; }
    void reset() override;

    const State& state() const { return s; }
    // The ticnt variant: a write of TICNT with bit 7 set restarts the countdown. A property
    // of the chip, kept across reset().
    void set_ticnt_restart(bool restart) { ticnt_restart_ = restart; }
    // Period of the tick at the current TICNT count, in virtual nanoseconds.
    ns_t tick_period_ns() const;
    uint64_t ticks() const { return ticks_; }
    // Writes of RTCCON since reset (a read of the time sets and clears its enable), for tests.
    uint64_t rtccon_writes() const { return rtccon_writes_; }
    // When the clock next counts a second (virtual time).
    ns_t next_second() const { return next_second_; }
    // Virtual time from now until the clock next reads 00:00:00; 24 hours when the time it
    // holds is no time of day (a code outside BCD or its range).
    ns_t until_midnight() const;

private:
    static const Reg<Rtc> kRegs[];
    uint32_t read_gated(uint32_t offset, uint32_t value) const;
    void write_gated(uint32_t offset, uint32_t& field, uint32_t v);
    void write_ticnt(uint32_t v);
    void write_rtccon(uint32_t v);
    void count_second();
    void check_alarm();
    void schedule_second();
    void schedule_tick();
    void on_tick();

    State s;
    EventQueue& events_;
    IrqSink& irq_;
    ns_t next_second_ = 0;
    EventQueue::Id second_ev_ = 0;
    EventQueue::Id tick_ev_ = 0;
    uint64_t ticks_ = 0;
    uint64_t rtccon_writes_ = 0;
    bool ticnt_restart_ = false;
};

}  // namespace sim
