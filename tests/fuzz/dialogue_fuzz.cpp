// The operator dialogue on arbitrary bytes typed on the console, then an endless run of
// "1" answers (which ends any block): whatever was typed, every field it stores is in range.
#include <cstdint>
#include <string_view>

#include "feed_bus.h"
#include "proyecto.h"

namespace {

// Days of a month in the two-digit years the clock keeps (every fourth a leap year).
unsigned month_days(unsigned mon, unsigned year) {
    static const unsigned days[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return mon == 2 && year % 4 == 0 ? 29 : days[mon];
}

bool time_of_day_ok(const rtc_time_t& t) { return t.hour <= 23 && t.min <= 59; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FeedBus bus("1\n");
    bus.feed(std::string_view(reinterpret_cast<const char*>(data), size));
    setup();
    // The "1" answers alone end the dialogue within a few dozen lines.
    FUZZ_CHECK(bus.past_end() < 400);

    for (int d = 0; d < NUMDAYS; d++) {
        const week_day_t& day = week[d];
        FUZZ_CHECK(day.is_free == TRUE || day.is_free == FALSE);
        if (!day.is_free) {
            FUZZ_CHECK(time_of_day_ok(day.open_time));
            FUZZ_CHECK(time_of_day_ok(day.close_time));
        }
    }
    FUZZ_CHECK(rate_x_min != 0 && rate_x_min <= 255);
    FUZZ_CHECK(max_time != 0 && max_time <= 255);
    FUZZ_CHECK(min_time <= max_time);
    FUZZ_CHECK(n_places >= 1 && n_places <= MAXPLACES);
    for (int i = 0; i < n_places; i++) FUZZ_CHECK(parking[i].is_occupied == FALSE);
    const rtc_time_t& t = rtc_time;
    FUZZ_CHECK(t.wday >= 1 && t.wday <= 7);
    FUZZ_CHECK(t.mon >= 1 && t.mon <= 12);
    FUZZ_CHECK(t.year <= 99);
    FUZZ_CHECK(t.mday >= 1 && t.mday <= month_days(t.mon, t.year));
    FUZZ_CHECK(t.hour <= 23 && t.min <= 59 && t.sec <= 59);
    return 0;
}
