// Stay, refund and touch-zone arithmetic of the meter.
#include "proyecto.h"

namespace {

bool inside(const screen_box& b, uint16 x, uint16 y) {
    return x >= b.left && x <= b.right && y >= b.top && y <= b.bottom;
}

}  // namespace

uint8 getlanguage(uint16 X, uint16 Y) {
    // A press inside a drawn button, its outline included, is that button's language.
    if (inside(kSpanishButton, X, Y)) return 1;
    if (inside(kEnglishButton, X, Y)) return 2;
    // Elsewhere, two zones split at X 188/189; signed and truncating toward zero, they reach
    // 29 pixels left of and 59 above the buttons.
    int32 col = (static_cast<int32>(X) - 29) / 160;
    int32 row = (static_cast<int32>(Y) - 119) / 60;
    if (row != 0 || col < 0 || col > 1) return 0;
    return static_cast<uint8>(row * 2 + col + 1);
}

uint8 getparking_space(uint16 X, uint16 Y) {
    int32 col = X / 80;
    int32 row = (static_cast<int32>(Y) - 99) / 60;
    if (row < 0 || row > 1 || col < 0 || col > 3) return 0;
    return static_cast<uint8>(row * 4 + col + 1);
}

const char* getwday(int wday) {
    switch (wday) {
        case 1: return current_language->sunday_m;
        case 2: return current_language->monday_m;
        case 3: return current_language->tuesday_m;
        case 4: return current_language->wednesday_m;
        case 5: return current_language->thursday_m;
        case 6: return current_language->friday_m;
        case 7: return current_language->saturday_m;
        default: return "";  // no weekday: callers print nothing
    }
}

void calculate_fin_hour(uint16 time_reserved, uint8 i) {
    rtc_time_t& end = parking[i - 1].end_time;
    end.hour = static_cast<uint8>(rtc_time.hour + time_reserved / 60);
    end.min = static_cast<uint8>(rtc_time.min + time_reserved % 60);
    if (end.min >= 60) {
        end.min = static_cast<uint8>(end.min - 60);
        end.hour = static_cast<uint8>(end.hour + 1);
    }
}

uint16 calculate_change(void) {
    const rtc_time_t& e = parking[parking_space - 1].end_time;
    const rtc_time_t& c = week[rtc_time.wday - 1].close_time;
    if (c.hour < e.hour || (c.hour == e.hour && c.min <= e.min)) {
        uint16 minutes_endtime = static_cast<uint16>(e.hour * 60 + e.min);
        uint16 minutes_closetime = static_cast<uint16>(c.hour * 60 + c.min);
        uint16 minutes = static_cast<uint16>(minutes_endtime - minutes_closetime);
        // A stay wholly after closing time at a high tariff passes 16 bits; the refund is
        // worked out in 32 and saturates, so the caller's cap at the credit sees it whole
        // instead of a wrapped remainder.
        uint32 refund = static_cast<uint32>(minutes) * rate_x_min;
        return refund > 0xFFFF ? static_cast<uint16>(0xFFFF) : static_cast<uint16>(refund);
    }
    return 0;
}
