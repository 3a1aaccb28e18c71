// Touch zones, weekday names, end of stay and the refund beyond closing time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "proyecto.h"

namespace {

struct Zone {
    uint16_t x, y;
    uint8_t expected;
};

class LanguageZone : public ::testing::TestWithParam<Zone> {};
TEST_P(LanguageZone, MapsPressToLanguage) {
    const Zone& z = GetParam();
    EXPECT_EQ(getlanguage(z.x, z.y), z.expected) << "(" << z.x << ", " << z.y << ")";
}
// A press inside a drawn button (29,119)-(139,179) or (159,119)-(269,179), its outline
// included, is that button's language. Outside both, truncation toward zero stretches the
// two zones, split at X 188/189, left and up beyond the buttons.
constexpr Zone kLanguageZones[] = {
    // Inside the buttons: corners, edges and the part of the English one left of X 189.
    {29, 119, 1},  {139, 179, 1}, {100, 179, 1}, {159, 119, 2}, {170, 150, 2}, {188, 179, 2},
    {269, 179, 2}, {200, 150, 2},
    // Outside both buttons.
    {100, 100, 1}, {28, 150, 1},  {140, 150, 1}, {158, 150, 1}, {188, 118, 1}, {189, 60, 2},
    {270, 150, 2}, {319, 178, 2}, {0, 60, 1},    {100, 59, 0},  {100, 180, 0}, {270, 179, 0},
    {28, 179, 0},  {0, 0, 0},     {319, 239, 0},
};
INSTANTIATE_TEST_SUITE_P(Zones, LanguageZone, ::testing::ValuesIn(kLanguageZones));

class SpaceZone : public ::testing::TestWithParam<Zone> {};
TEST_P(SpaceZone, MapsPressToSpace) {
    const Zone& z = GetParam();
    EXPECT_EQ(getparking_space(z.x, z.y), z.expected) << "(" << z.x << ", " << z.y << ")";
}
constexpr Zone kSpaceZones[] = {
    {10, 45, 1},  {319, 218, 8}, {100, 159, 6}, {100, 219, 0}, {100, 39, 0}, {79, 40, 1},
    {80, 158, 2}, {239, 100, 3}, {240, 100, 4}, {0, 159, 5},   {160, 200, 7},
};
INSTANTIATE_TEST_SUITE_P(Zones, SpaceZone, ::testing::ValuesIn(kSpaceZones));

struct Weekday {
    int wday;
    const char* es;
    const char* en;
};
class WeekdayName : public ::testing::TestWithParam<Weekday> {};
TEST_P(WeekdayName, ComesFromTheActiveTable) {
    const Weekday& w = GetParam();
    const strings_t* saved = current_language;
    current_language = &spanish;
    EXPECT_STREQ(getwday(w.wday), w.es);
    current_language = &english;
    EXPECT_STREQ(getwday(w.wday), w.en);
    current_language = saved;
}
constexpr Weekday kWeekdays[] = {
    {1, "dom", "sun"}, {2, "lun", "mon"}, {3, "mar", "tue"}, {4, "mie", "wed"},
    {5, "jue", "thu"}, {6, "vie", "fri"}, {7, "sab", "sat"},
    {0, "", ""},       {8, "", ""},       {-1, "", ""},  // outside 1..7: an empty text
};
INSTANTIATE_TEST_SUITE_P(Days, WeekdayName, ::testing::ValuesIn(kWeekdays));

TEST(Languages, SpanishIsActiveAtLoad) {
    EXPECT_EQ(current_language, &spanish);
    EXPECT_STREQ(getwday(1), "dom");
}

TEST(Languages, TextsAreLatin1AndKeepTheirBlanks) {
    EXPECT_STREQ(spanish.tariff_m, " TARIFA ");
    EXPECT_STREQ(english.tariff_m, "FEE");
    EXPECT_STREQ(english.excedeed_m1, "You have exceeded the maximum ");
    EXPECT_STREQ(english.occupied_m, "ocuppied");
    EXPECT_STREQ(spanish.excedeed_m, "Saldo max superadado");
    EXPECT_STREQ(spanish.excedeed_m1, "Has superdo el saldo maximo");
    EXPECT_STREQ(spanish.end_of_parking_m, "Fin de estacionamiento: ");
    EXPECT_STREQ(english.min_m, " minutes");
    // Every field is set in both tables.
    const char* const* es = reinterpret_cast<const char* const*>(&spanish);
    const char* const* en = reinterpret_cast<const char* const*>(&english);
    for (int i = 0; i < 32; i++) {
        ASSERT_NE(es[i], nullptr) << i;
        ASSERT_NE(en[i], nullptr) << i;
        EXPECT_GT(std::strlen(es[i]), 0u) << i;
        EXPECT_GT(std::strlen(en[i]), 0u) << i;
    }
}

struct FinHour {
    uint8_t now_h, now_m;
    uint16_t minutes;
    uint8_t end_h, end_m;
};
class EndOfStay : public ::testing::TestWithParam<FinHour> {};
TEST_P(EndOfStay, AddsTheMinutesBought) {
    const FinHour& c = GetParam();
    rtc_time = {};
    rtc_time.hour = c.now_h;
    rtc_time.min = c.now_m;
    parking[2] = {};
    parking[2].end_time.mday = 17;  // fields other than hour and min are left as they are
    parking[2].is_occupied = TRUE;
    calculate_fin_hour(c.minutes, 3);
    EXPECT_EQ(parking[2].end_time.hour, c.end_h);
    EXPECT_EQ(parking[2].end_time.min, c.end_m);
    EXPECT_EQ(parking[2].end_time.mday, 17);
    EXPECT_EQ(parking[2].is_occupied, TRUE);
}
constexpr FinHour kFinHours[] = {
    {10, 50, 15, 11, 5}, {10, 50, 10, 11, 0}, {10, 50, 75, 12, 5}, {10, 50, 0, 10, 50},
    {23, 30, 45, 24, 15}, {0, 0, 255, 4, 15}, {12, 59, 1, 13, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, EndOfStay, ::testing::ValuesIn(kFinHours));

struct Change {
    uint8_t close_h, close_m;
    uint8_t end_h, end_m;
    uint16_t rate;
    uint16_t expected;
};
class Refund : public ::testing::TestWithParam<Change> {};
TEST_P(Refund, CountsWholeMinutesBeyondClosing) {
    const Change& c = GetParam();
    rtc_time = {};
    rtc_time.wday = 3;
    week[2] = {};
    week[2].close_time.hour = c.close_h;
    week[2].close_time.min = c.close_m;
    parking_space = 2;
    parking[1] = {};
    parking[1].end_time.hour = c.end_h;
    parking[1].end_time.min = c.end_m;
    rate_x_min = c.rate;
    EXPECT_EQ(calculate_change(), c.expected);
}
constexpr Change kChanges[] = {
    {20, 0, 20, 20, 10, 200}, {20, 0, 20, 0, 10, 0},   {20, 0, 19, 59, 10, 0},
    {23, 50, 24, 10, 10, 200}, {20, 0, 21, 0, 255, 15300},
    // Past 16 bits the refund saturates instead of wrapping, so the dialogue's cap at the
    // credit gives everything back.
    {0, 0, 4, 17, 255, 65535},    // 257 minutes x 255 cents: exactly the largest value
    {0, 0, 4, 18, 255, 65535},    // 258 x 255 = 65790 would wrap to 254
    {8, 0, 22, 58, 73, 65535},    // 898 x 73 = 65554 would wrap to 18
    {0, 0, 255, 59, 255, 65535},  // 15359 x 255, the largest product
};
INSTANTIATE_TEST_SUITE_P(Cases, Refund, ::testing::ValuesIn(kChanges));

}  // namespace
