/*
 * Keeps a calendar clock in BCD registers with one event a second: each firing counts the fields,
 * compares the alarm and books the next firing. A separate chain of events requests the periodic
 * tick interrupt at a period taken from TICNT. Guest accesses arrive through the register table,
 * whose handlers gate the time and alarm registers on RTCCON's enable and start or stop the tick.
 * The pending events capture this object, so reset and the destructor cancel them.
 */
#include "chip/rtc.h"

namespace sim {

namespace {

// Implemented bits of each BCD register.
constexpr uint8_t kFieldMask[Rtc::kFields] = {0x7F, 0x7F, 0x3F, 0x3F, 0x07, 0x1F, 0xFF};

bool valid_bcd(uint32_t v) { return (v & 0x0F) <= 9 && (v >> 4) <= 9; }
unsigned from_bcd(uint32_t v) { return (v >> 4) * 10u + (v & 0x0Fu); }
uint32_t to_bcd(unsigned v) { return ((v / 10) << 4) | (v % 10); }

// One count of a BCD field that runs lo..hi; true when it wrapped (carry into the next).
bool count_field(uint32_t& v, unsigned lo, unsigned hi) {
    // The test is "at or above hi", so an out-of-range code wraps as well. With hi = 59, 0x59
    // gives lo and a carry, while 0x19 decodes to 19 and becomes 0x20. A value below lo, such as
    // day 0, just counts up without a carry.
    if (!valid_bcd(v) || from_bcd(v) >= hi) {
        v = to_bcd(lo);
        return true;
    }
    v = to_bcd(from_bcd(v) + 1);
    return false;
}

unsigned days_in_month(uint32_t mon_bcd, uint32_t year_bcd) {
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // An unusable month gets the longest length, so the day can still run to 31 before it carries.
    if (!valid_bcd(mon_bcd)) return 31;
    unsigned m = from_bcd(mon_bcd);
    if (m < 1 || m > 12) return 31;
    // An invalid year code counts as a common year, leaving February at 28.
    if (m == 2 && valid_bcd(year_bcd) && from_bcd(year_bcd) % 4 == 0) return 29;
    return kDays[m - 1];
}

}  // namespace

// The BCD and alarm registers are gated by RTCCON's enable. At reset the clock reads
// 00-01-01, a Saturday, 00:00:00.
#define GATED(reg, member, reset, mask)                                                            \
    {reg, #reg, Access::RW, reset, mask, REG_FIELD(Rtc, member),                                  \
     [](Rtc& m) { return m.read_gated(reg, m.s.member); },                                        \
     [](Rtc& m, uint32_t v) { m.write_gated(reg, m.s.member, v); }}

// Register widths are the chip's (kFieldMask for the BCD registers).
const Reg<Rtc> Rtc::kRegs[] = {
    {RTCCON, "RTCCON", Access::RW, 0, RTCCON_RTCEN | RTCCON_TEST, REG_FIELD(Rtc, rtccon), nullptr,
     [](Rtc& m, uint32_t v) { m.write_rtccon(v); }},
    {RTCALM, "RTCALM", Access::RW, 0, 0x7F, REG_FIELD(Rtc, rtcalm)},
    GATED(ALMSEC, alm[0], 0, 0xFF),
    GATED(ALMMIN, alm[1], 0, 0xFF),
    GATED(ALMHOUR, alm[2], 0, 0xFF),
    GATED(ALMDAY, alm[3], 0, 0xFF),
    GATED(ALMMON, alm[4], 0, 0xFF),
    GATED(ALMYEAR, alm[5], 0, 0xFF),
    {RTCRST, "RTCRST", Access::RW, 0, 0x0F, REG_FIELD(Rtc, rtcrst), nullptr,
     [](Rtc& m, uint32_t v) {
         m.s.rtcrst = v;
         if (v & RTCRST_SRSTEN) m.unimplemented("round reset is stored but not applied");
     }},
    GATED(BCDSEC, bcd[Sec], 0x00, kFieldMask[Sec]),
    GATED(BCDMIN, bcd[Min], 0x00, kFieldMask[Min]),
    GATED(BCDHOUR, bcd[Hour], 0x00, kFieldMask[Hour]),
    GATED(BCDDAY, bcd[Day], 0x01, kFieldMask[Day]),
    GATED(BCDDATE, bcd[Date], 0x07, kFieldMask[Date]),
    GATED(BCDMON, bcd[Mon], 0x01, kFieldMask[Mon]),
    GATED(BCDYEAR, bcd[Year], 0x00, kFieldMask[Year]),
    {TICNT, "TICNT", Access::RW, 0, TICNT_ENABLE | TICNT_COUNT.mask(), REG_FIELD(Rtc, ticnt), nullptr,
     [](Rtc& m, uint32_t v) { m.write_ticnt(v); }},
};
#undef GATED

Rtc::Rtc(EventQueue& events, IrqSink& irq) : RegisterDevice(kRegs), events_(events), irq_(irq) { reset(); }

Rtc::~Rtc() {
    events_.cancel(second_ev_);
    events_.cancel(tick_ev_);
}

void Rtc::reset() {
    events_.cancel(second_ev_);
    events_.cancel(tick_ev_);
    second_ev_ = tick_ev_ = 0;
    s = State{};
    reset_registers();
    ticks_ = 0;
    rtccon_writes_ = 0;
    next_second_ = events_.now() + NS_PER_S;
    schedule_second();
}

uint32_t Rtc::read_gated(uint32_t offset, uint32_t value) const {
    if (!(s.rtccon & RTCCON_RTCEN)) {
        guest_error("read at offset 0x%x with RTCCON's read/write enable clear (reads 0)", offset);
        return 0;
    }
    return value;
}

// The field comes by reference, so one check serves both the alarm and the BCD arrays.
void Rtc::write_gated(uint32_t offset, uint32_t& field, uint32_t v) {
    if (!(s.rtccon & RTCCON_RTCEN)) {
        guest_error("write of 0x%x at offset 0x%x with RTCCON's read/write enable clear (ignored)", v, offset);
        return;
    }
    field = v;
}

void Rtc::write_rtccon(uint32_t v) {
    s.rtccon = v;
    rtccon_writes_++;
    if (v & RTCCON_TEST) unimplemented("RTCCON test bits 0x%x are stored but have no effect", v & RTCCON_TEST);
}

ns_t Rtc::until_midnight() const {
    auto dec = [](uint8_t b, int max) {
        int v = (b >> 4) * 10 + (b & 15);
        // A bad tens digit needs no test of its own: it makes v at least 100, above every max
        // passed here.
        return (b & 15) > 9 || v > max ? -1 : v;
    };
    int sec = dec(s.bcd[Sec], 59), min = dec(s.bcd[Min], 59), hour = dec(s.bcd[Hour], 23);
    // A count that is already due gives 0 instead of a negative difference.
    ns_t to_next = next_second_ > events_.now() ? next_second_ - events_.now() : 0;
    if (sec < 0 || min < 0 || hour < 0) return 24 * 3600 * NS_PER_S;
    // At the next count the clock reads one second more; midnight is that many counts on.
    ns_t counts = 24 * 3600 - (hour * 3600 + min * 60 + sec);
    // The first count comes after to_next, the others a full second apart. At 23:59:58 with 0.25 s
    // to go, counts is 2 and the result is 1.25 s.
    return to_next + (counts - 1) * NS_PER_S;
}

void Rtc::count_second() {
    auto& b = s.bcd;
    // Each field counts only when the one below it wrapped, so the first field without a carry
    // ends the work.
    if (!count_field(b[Sec], 0, 59)) return;
    if (!count_field(b[Min], 0, 59)) return;
    if (!count_field(b[Hour], 0, 23)) return;
    // The weekday wraps on its own; its carry is dropped because the day of the month drives the
    // month.
    count_field(b[Date], 1, 7);
    // The length is taken before the month counts, so it is that of the month ending: day 0x28,
    // month 0x02, year 0x23 gives 28 days and moves on to 1 March.
    if (!count_field(b[Day], 1, days_in_month(b[Mon], b[Year]))) return;
    if (!count_field(b[Mon], 1, 12)) return;
    count_field(b[Year], 0, 99);
}

void Rtc::check_alarm() {
    if (!(s.rtcalm & RTCALM_ALMEN)) return;
    // ALMSEC.. ALMYEAR against BCDSEC, BCDMIN, BCDHOUR, BCDDAY, BCDMON, BCDYEAR.
    static constexpr Field kCompared[kAlarmFields] = {Sec, Min, Hour, Day, Mon, Year};
    // Codes are compared raw, not decoded. The mapping table is needed because the BCD order has
    // the weekday between day and month, and the alarm registers do not.
    for (int i = 0; i < kAlarmFields; i++)
        if ((s.rtcalm >> i) & 1u && s.alm[size_t(i)] != s.bcd[kCompared[i]]) return;
    irq_.request(irq::RTC);
}

void Rtc::schedule_second() {
    second_ev_ = events_.schedule_at(next_second_, [this] {
        // Count first, so the alarm sees the new time. The next due time is added to the previous
        // one, not to now, which keeps the grid free of drift.
        count_second();
        check_alarm();
        next_second_ += NS_PER_S;
        schedule_second();
    });
}

ns_t Rtc::tick_period_ns() const {
    // (n + 1)/128 s; 10^9 / 128 = 7 812 500 ns exactly.
    return (TICNT_COUNT.get(s.ticnt) + 1) * (NS_PER_S / 128);
}

void Rtc::write_ticnt(uint32_t v) {
    bool was_on = s.ticnt & TICNT_ENABLE;
    s.ticnt = v;
    if (!(s.ticnt & TICNT_ENABLE)) {
        events_.cancel(tick_ev_);
        tick_ev_ = 0;
        return;
    }
    if (was_on && !ticnt_restart_) return;
    // Without this cancel, a restart would leave the old countdown running beside the new one and
    // double the ticks.
    events_.cancel(tick_ev_);
    schedule_tick();
}

void Rtc::schedule_tick() { tick_ev_ = events_.schedule_in(tick_period_ns(), [this] { on_tick(); }); }

void Rtc::on_tick() {
    ticks_++;
    irq_.request(irq::TICK);
    // The period is read afresh here, which is how a count rewritten during a countdown takes
    // effect at the reload.
    schedule_tick();
}

}  // namespace sim
