// The ticket on the console, byte for byte, and the amounts in euros.
#include <gtest/gtest.h>

#include <string>

#include "console_fixture.h"
#include "proyecto.h"

namespace {

// Printed ahead of the ticket text. The comparison adds it in front, so the rows hold only what
// differs between cases.
const char kDashes[] = "\n- - - - - - - - - - - - - - - - - - - - - - - - - -\n";

// One sale and the text it must give. Spaces count from 1, weekdays run from 1 for Sunday to 7 for
// Saturday, and money is in cents. The cost has no field because it is payment less change: 300 -
// 40 = 260 prints as 2,60.
struct Ticket {
    const char* name;
    const strings_t* language;
    uint8_t space, wday, mday, mon, year, end_hour, end_min;
    uint16_t payment, change;
    const char* expected;  // after the dash line
};
// GoogleTest finds this by argument lookup and prints the case name instead of the struct's raw
// bytes.
void PrintTo(const Ticket& t, std::ostream* os) { *os << t.name; }

const Ticket kTickets[] = {
    {"SpanishTuesday", &spanish, 3, 3, 5, 3, 24, 14, 35, 200, 0,
     "Plaza 3\nFin de estacionamiento: \nmar ,05/03/24 14:35\nPago: 2,00 euros\nCambio: 0,00 euros\nCoste: 2,00 euros\n"},
    {"EnglishSunday", &english, 8, 1, 1, 1, 25, 9, 5, 300, 40,
     "Place 8\nEnd of parking: \nsun ,01/01/25 09:05\nPayment: 3,00 euros\nChange: 0,40 euros\nCost: 2,60 euros\n"},
    {"EndHour25PrintsAs01", &spanish, 1, 7, 31, 12, 99, 25, 0, 1000, 7,
     "Plaza 1\nFin de estacionamiento: \nsab ,31/12/99 01:00\nPago: 10,00 euros\nCambio: 0,07 euros\nCoste: 9,93 euros\n"},
    {"WholeCreditRefunded", &english, 2, 4, 10, 6, 0, 20, 0, 150, 150,
     "Place 2\nEnd of parking: \nwed ,10/06/00 20:00\nPayment: 1,50 euros\nChange: 1,50 euros\nCost: 0,00 euros\n"},
};

class TicketText : public ::testing::TestWithParam<Ticket> {};
TEST_P(TicketText, IsPrintedByteForByte) {
    const Ticket& t = GetParam();
    RecordingBus bus;
    Console console{bus};
    current_language = t.language;
    parking_space = t.space;
    // The date of the sale is kept with the space; the clock may already be a day on.
    rtc_time = {};
    // Shifts the clock's date fields away from the sale's while keeping them in range, so a ticket
    // that used the clock would fail. For 31/12/99 on weekday 7 the clock gets weekday 1, day 31 %
    // 28 + 1 = 4 and month 1.
    rtc_time.wday = static_cast<uint8_t>(t.wday % 7 + 1);
    rtc_time.mday = static_cast<uint8_t>(t.mday % 28 + 1);
    rtc_time.mon = static_cast<uint8_t>(t.mon % 12 + 1);
    rtc_time.year = static_cast<uint8_t>(t.year + 1);
    // Spaces are numbered from 1 and the array from 0, so space must never be 0 in a row.
    parking[t.space - 1].end_time = {};
    parking[t.space - 1].end_time.wday = t.wday;
    parking[t.space - 1].end_time.mday = t.mday;
    parking[t.space - 1].end_time.mon = t.mon;
    parking[t.space - 1].end_time.year = t.year;
    // May go past 23: the hour 25 row expects 01:00 with the date unchanged.
    parking[t.space - 1].end_time.hour = t.end_hour;
    parking[t.space - 1].end_time.min = t.end_min;
    payment = t.payment;
    change = t.change;
    printTicketFlag = TRUE;

    ticketPrinterTask();

    EXPECT_EQ(console.output(), std::string(kDashes) + t.expected);
    // The task clears the flag itself; if it did not, the second run below would print the ticket
    // again.
    EXPECT_EQ(printTicketFlag, FALSE);
    // Printed once: the next run writes nothing.
    bus.clear();
    ticketPrinterTask();
    EXPECT_TRUE(bus.writes_to(UTXH0.address).empty());
}
INSTANTIATE_TEST_SUITE_P(Cases, TicketText, ::testing::ValuesIn(kTickets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TicketPrinter, WritesNothingWithoutTheFlag) {
    RecordingBus bus;
    Console console{bus};
    parking_space = 1;
    // The flag is a global, so it is set here rather than trusted to be clear after other tests.
    printTicketFlag = FALSE;
    ticketPrinterTask();
    EXPECT_TRUE(bus.log.empty());
}

struct Price {
    uint16_t cents;
    const char* text;
};
class PriceText : public ::testing::TestWithParam<Price> {};
TEST_P(PriceText, ReadsAsEurosAndCents) {
    RecordingBus bus;
    Console console{bus};
    show_price_uart0(GetParam().cents);
    EXPECT_EQ(console.output(), GetParam().text);
}
// Cents below 10 need a leading zero (5 gives 0,05), 10 is the first amount without one, and 65535
// is the largest a uint16_t holds.
constexpr Price kPrices[] = {
    {0, "0,00 euros"},     {5, "0,05 euros"},      {7, "0,07 euros"},       {9, "0,09 euros"},
    {10, "0,10 euros"},    {150, "1,50 euros"},    {200, "2,00 euros"},     {1000, "10,00 euros"},
    {26000, "260,00 euros"}, {65535, "655,35 euros"},
};
INSTANTIATE_TEST_SUITE_P(Amounts, PriceText, ::testing::ValuesIn(kPrices));

}  // namespace
