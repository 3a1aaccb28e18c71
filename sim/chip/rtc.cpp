#include "chip/rtc.h"

namespace sim {

namespace {

// Implemented bits of each BCD register.
constexpr uint8_t kFieldMask[Rtc::kFields] = {0x7F, 0x7F, 0x3F, 0x3F, 0x07, 0x1F, 0xFF};

bool valid_bcd(uint8_t v) { return (v & 0x0F) <= 9 && (v >> 4) <= 9; }
unsigned from_bcd(uint8_t v) { return (v >> 4) * 10u + (v & 0x0Fu); }
uint8_t to_bcd(unsigned v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

// One count of a BCD field that runs lo..hi; true when it wrapped (carry into the next).
bool count_field(uint8_t& v, unsigned lo, unsigned hi) {
    if (!valid_bcd(v) || from_bcd(v) >= hi) {
        v = to_bcd(lo);
        return true;
    }
    v = to_bcd(from_bcd(v) + 1);
    return false;
}

unsigned days_in_month(uint8_t mon_bcd, uint8_t year_bcd) {
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (!valid_bcd(mon_bcd)) return 31;
    unsigned m = from_bcd(mon_bcd);
    if (m < 1 || m > 12) return 31;
    if (m == 2 && valid_bcd(year_bcd) && from_bcd(year_bcd) % 4 == 0) return 29;
    return kDays[m - 1];
}

}  // namespace

struct RtcRegs {
    template <uint32_t Off>
    static constexpr RegDesc<Rtc> gated(const char* name) {
        return {Off, name, Access::RW, 0, [](Rtc& m) { return m.read_gated(Off); },
                [](Rtc& m, uint32_t v) { m.write_gated(Off, v); }};
    }
    static const RegDesc<Rtc> table[];
};

constexpr RegDesc<Rtc> RtcRegs::table[] = {
    {Rtc::RTCCON, "RTCCON", Access::RW, 0, [](Rtc& m) { return m.s.rtccon; },
     [](Rtc& m, uint32_t v) { m.write_rtccon(v); }},
    {Rtc::RTCALM, "RTCALM", Access::RW, 0, [](Rtc& m) { return m.s.rtcalm; },
     [](Rtc& m, uint32_t v) {
         m.s.rtcalm = v & 0x7F;
         if (m.s.rtcalm & 0x40) log(LogCat::Unimp, "rtc: the alarm is stored but never fires");
     }},
    gated<Rtc::ALMSEC>("ALMSEC"),
    gated<Rtc::ALMMIN>("ALMMIN"),
    gated<Rtc::ALMHOUR>("ALMHOUR"),
    gated<Rtc::ALMDAY>("ALMDAY"),
    gated<Rtc::ALMMON>("ALMMON"),
    gated<Rtc::ALMYEAR>("ALMYEAR"),
    {Rtc::RTCRST, "RTCRST", Access::RW, 0, [](Rtc& m) { return m.s.rtcrst; },
     [](Rtc& m, uint32_t v) {
         m.s.rtcrst = v & 0x0F;
         if (m.s.rtcrst & 0x08) log(LogCat::Unimp, "rtc: round reset is stored but not applied");
     }},
    gated<Rtc::BCDSEC>("BCDSEC"),
    gated<Rtc::BCDMIN>("BCDMIN"),
    gated<Rtc::BCDHOUR>("BCDHOUR"),
    gated<Rtc::BCDDAY>("BCDDAY"),
    gated<Rtc::BCDDATE>("BCDDATE"),
    gated<Rtc::BCDMON>("BCDMON"),
    gated<Rtc::BCDYEAR>("BCDYEAR"),
    {Rtc::TICNT, "TICNT", Access::RW, 0, [](Rtc& m) { return m.s.ticnt; },
     [](Rtc& m, uint32_t v) { m.write_ticnt(v); }},
};

Rtc::Rtc(EventQueue& events, IrqSink& irq) : events_(events), irq_(irq) { reset(); }

Rtc::~Rtc() {
    events_.cancel(second_ev_);
    events_.cancel(tick_ev_);
}

void Rtc::reset() {
    events_.cancel(second_ev_);
    events_.cancel(tick_ev_);
    second_ev_ = tick_ev_ = 0;
    s = State{};
    ticks_ = 0;
    ticnt_writes_ = 0;
    next_second_ = events_.now() + NS_PER_S;
    schedule_second();
}

uint32_t Rtc::read(uint32_t offset, unsigned size) { return bank_read<Rtc>(*this, RtcRegs::table, offset, size); }

void Rtc::write(uint32_t offset, uint32_t value, unsigned size) {
    bank_write<Rtc>(*this, RtcRegs::table, offset, value, size);
}

uint32_t Rtc::read_gated(uint32_t offset) const {
    if (!(s.rtccon & 1)) {
        log(LogCat::GuestError, "rtc: read at offset 0x%x with RTCCON's read/write enable clear (reads 0)", offset);
        return 0;
    }
    if (offset >= BCDSEC) return s.bcd[(offset - BCDSEC) / 4];
    return s.alm[(offset - ALMSEC) / 4];
}

void Rtc::write_gated(uint32_t offset, uint32_t v) {
    if (!(s.rtccon & 1)) {
        log(LogCat::GuestError, "rtc: write of 0x%x at offset 0x%x with RTCCON's read/write enable clear (ignored)",
            v, offset);
        return;
    }
    if (offset >= BCDSEC) {
        int f = static_cast<int>((offset - BCDSEC) / 4);
        s.bcd[f] = static_cast<uint8_t>(v & kFieldMask[f]);
    } else {
        s.alm[(offset - ALMSEC) / 4] = static_cast<uint8_t>(v & 0xFF);
    }
}

void Rtc::write_rtccon(uint32_t v) {
    s.rtccon = v & 0x0F;
    if (s.rtccon & 0x0E) log(LogCat::Unimp, "rtc: RTCCON test bits 0x%x are stored but have no effect", v & 0x0E);
}

void Rtc::count_second() {
    auto& b = s.bcd;
    if (!count_field(b[Sec], 0, 59)) return;
    if (!count_field(b[Min], 0, 59)) return;
    if (!count_field(b[Hour], 0, 23)) return;
    count_field(b[Date], 1, 7);
    if (!count_field(b[Day], 1, days_in_month(b[Mon], b[Year]))) return;
    if (!count_field(b[Mon], 1, 12)) return;
    count_field(b[Year], 0, 99);
}

void Rtc::schedule_second() {
    second_ev_ = events_.schedule_at(next_second_, [this] {
        count_second();
        next_second_ += NS_PER_S;
        schedule_second();
    });
}

ns_t Rtc::tick_period_ns() const {
    // (n + 1)/128 s; 10^9 / 128 = 7 812 500 ns exactly.
    return ((s.ticnt & 0x7F) + 1) * (NS_PER_S / 128);
}

void Rtc::write_ticnt(uint32_t v) {
    bool was_on = s.ticnt & 0x80;
    s.ticnt = v & 0xFF;
    ticnt_writes_++;
    if (!(s.ticnt & 0x80)) {
        events_.cancel(tick_ev_);
        tick_ev_ = 0;
        return;
    }
    if (!was_on) schedule_tick();
}

void Rtc::schedule_tick() { tick_ev_ = events_.schedule_in(tick_period_ns(), [this] { on_tick(); }); }

void Rtc::on_tick() {
    ticks_++;
    irq_.request(kTickIrqBit);
    schedule_tick();
}

}  // namespace sim
