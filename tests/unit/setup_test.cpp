// The operator dialogue on the console: its texts byte for byte, the answers it keeps (low
// 8 bits), the questions and blocks it asks again, and what setup leaves behind.
#include <gtest/gtest.h>

#include <string>

#include "console_fixture.h"
#include "proyecto.h"

namespace {

// The expected texts are spelled out in pieces that the tests join in the order of the dialogue. A
// change to a prompt, even to a blank or a newline, has to be made here too.
const std::string kHeading =
    "\n- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - "
    "\n        AJUSTES DEL SISTEMA\n"
    "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - \n"
    "\nEstablece el horario de funcionamiento...\n";
// Asked once for each day. The answer 0 makes the day free and skips its times; 1 leads on to the
// opening and closing times.
const std::string kFreeQuestion = "\nDesea hacer gratuito el acceso al parking hoy? (Si: 0/No: 1): \n";
// "Hora: " and "Minuto: " stand side by side because the console does not echo what is typed, so
// the answers leave no trace in the transcript.
const std::string kOpening = "Introduzca la hora de apertura: \nHora: Minuto: ";
const std::string kClosing = "Introduzca la hora de cierre: \nHora: Minuto: ";
// The three prompts form one block: an answer out of range in one of them brings back all of it,
// from the first line on.
const std::string kTariff =
    "\nEstablece la tarifa del sistema...\n"
    "Precio por minuto (en centimos): Estancia minima (en minutos): Estancia maxima (en minutos): ";
const std::string kPlaces = "\nIntroduce el numero de plazas disponibles (max 8): ";
// The \xF1 is a single Latin-1 byte, and the escape ends there because the "o" after it is not a
// hex digit. Date and time prompts are one block, repeated together.
const std::string kDate =
    "\nIntroduzca una fecha\n"
    "  - Dia de la semana (1 (dom) - 7 (sab):   - Dia:   - Mes:   - A\xF1o (2 digitos): "
    "Introduzca una hora\n"
    "  - Hora:   - Minuto:   - Segundo: ";

// The operator's answers, block by block; each test changes the block it is about.
struct Answers {
    // One entry a day, Sunday first. A free day is just "0"; an open one is "1" and then opening
    // hour, opening minute, closing hour and closing minute, so Monday runs from 8:05 to 20:30.
    // Five days are open by default, a number the repeat counts below rest on.
    std::string days[NUMDAYS] = {"0\n", "1\n8\n5\n20\n30\n", "1\n9\n0\n14\n0\n", "1\n9\n0\n14\n0\n",
                                 "1\n9\n0\n14\n0\n", "1\n9\n0\n14\n0\n", "0\n"};
    // Price per minute, minimum stay and maximum stay, in that order.
    std::string tariff = "10\n5\n60\n";
    std::string places = "3\n";
    std::string date = "3\n5\n3\n24\n9\n5\n7\n";  // Tuesday 5/3/24 09:05:07
    // The answers are a plain stream of lines with nothing to tie them to a question, so the
    // blocks must be joined in the order setup() asks for them.
    std::string text() const {
        std::string s;
        for (const auto& d : days) s += d;
        return s + tariff + places + date;
    }
};

// Runs the whole dialogue against a recorded register bus. The console is built on the bus, so bus
// has to be declared first.
struct Setup : ::testing::Test {
    RecordingBus bus;
    Console console{bus};
    std::string run(const Answers& a) {
        // Everything is typed beforehand because setup() returns only when the dialogue is over.
        // The answers must therefore be enough to finish it, rejected tries included.
        console.type(a.text());
        setup();
        // Answers left over mean that a question was skipped or a block was accepted too early.
        // The check does not stop the test, so the output is still returned for comparison.
        EXPECT_TRUE(console.all_read()) << "the dialogue ended before every answer was read";
        return console.output();
    }
};

// With the default answers Sunday and Saturday are free, so their question is followed directly by
// the next day or by the tariff block; the five days between also show both time prompts.
TEST_F(Setup, TranscriptByteForByte) {
    std::string expected = kHeading;
    expected += "dom- dia 1" + kFreeQuestion;
    expected += "lun- dia 2" + kFreeQuestion + kOpening + kClosing;
    expected += "mar- dia 3" + kFreeQuestion + kOpening + kClosing;
    expected += "mie- dia 4" + kFreeQuestion + kOpening + kClosing;
    expected += "jue- dia 5" + kFreeQuestion + kOpening + kClosing;
    expected += "vie- dia 6" + kFreeQuestion + kOpening + kClosing;
    expected += "sab- dia 7" + kFreeQuestion;
    expected += kTariff + kPlaces + kDate;
    EXPECT_EQ(run(Answers{}), expected);
}

TEST_F(Setup, StoresTheAnswersAndLoadsTheClock) {
    // Every space, message and flag is made dirty first, so that the checks below see setup()
    // reset them and not values that were clear from the start.
    for (auto& p : parking) p.is_occupied = TRUE;
    coinAcceptorMsg = {TRUE, 50};
    tsPressedMsg = {TRUE, 10, 20};
    coinsMoverMsg = {TRUE, TRUE};
    printTicketFlag = TRUE;

    run(Answers{});

    EXPECT_TRUE(week[0].is_free);
    EXPECT_TRUE(week[6].is_free);
    EXPECT_FALSE(week[1].is_free);
    EXPECT_EQ(week[1].open_time.hour, 8);
    EXPECT_EQ(week[1].open_time.min, 5);
    EXPECT_EQ(week[1].close_time.hour, 20);
    EXPECT_EQ(week[1].close_time.min, 30);
    EXPECT_EQ(week[0].open_time.hour, 0);  // a free day's times are not asked
    // The three tariff answers 10, 5 and 60 land in price, minimum and maximum; all differ, so a
    // swap would show.
    EXPECT_EQ(rate_x_min, 10);
    EXPECT_EQ(min_time, 5);
    EXPECT_EQ(max_time, 60);
    EXPECT_EQ(n_places, 3);
    EXPECT_EQ(rtc_time.wday, 3);
    EXPECT_EQ(rtc_time.mday, 5);
    EXPECT_EQ(rtc_time.mon, 3);
    EXPECT_EQ(rtc_time.year, 24);
    EXPECT_EQ(rtc_time.hour, 9);
    EXPECT_EQ(rtc_time.min, 5);
    EXPECT_EQ(rtc_time.sec, 7);
    // With 3 spaces only the first three are set free.
    for (int i = 0; i < MAXPLACES; i++) EXPECT_EQ(parking[i].is_occupied, i < 3 ? FALSE : TRUE) << i;
    // Both the flags and the data of the messages must be cleared, so that nothing from before the
    // dialogue is taken for a new event.
    EXPECT_EQ(coinAcceptorMsg.flag, 0);
    EXPECT_EQ(coinAcceptorMsg.cents, 0);
    EXPECT_EQ(tsPressedMsg.flag, 0);
    EXPECT_EQ(tsPressedMsg.x, 0);
    EXPECT_EQ(tsPressedMsg.y, 0);
    EXPECT_EQ(coinsMoverMsg.flag, 0);
    EXPECT_EQ(coinsMoverMsg.accept, 0);
    EXPECT_EQ(printTicketFlag, 0);
    // The clock is loaded with the entered date and time, in BCD.
    auto last = [&](uint32_t addr) { auto w = bus.writes_to(addr); return w.empty() ? ~0u : w.back().value; };
    // Only the final write to each register counts. A register never written gives ~0u, which
    // matches none of the expected values. Weekday 3 goes to BCDDATE and day 5 to BCDDAY.
    EXPECT_EQ(last(BCDYEAR.address), 0x24u);
    EXPECT_EQ(last(BCDMON.address), 0x03u);
    EXPECT_EQ(last(BCDDAY.address), 0x05u);
    EXPECT_EQ(last(BCDDATE.address), 0x03u);
    EXPECT_EQ(last(BCDHOUR.address), 0x09u);
    EXPECT_EQ(last(BCDMIN.address), 0x05u);
    EXPECT_EQ(last(BCDSEC.address), 0x07u);
}

TEST_F(Setup, FreeMondayAsksNoTimes) {
    Answers a;
    a.days[1] = "0\n";
    std::string out = run(a);
    // Tuesday's heading must come straight after Monday's question, with no time prompt between
    // them.
    EXPECT_NE(out.find("lun- dia 2" + kFreeQuestion + "mar- dia 3"), std::string::npos);
    EXPECT_TRUE(week[1].is_free);
}

// One block answered with out-of-range values first: how often its prompt appears, and what
// is kept in the end.
enum class Block { Sunday, Monday, Tariff, Places, Date };
// The answers replace one block of the defaults and hold the rejected tries as well as the one
// that is accepted.
struct Repeat {
    const char* name;
    Block block;
    const char* answers;
    const char* prompt;  // counted in the whole transcript
    // The defaults already show some prompts more than once: the free question seven times, once a
    // day, and each time prompt five times, once for each open day. One repeat therefore gives 8
    // or 6, while for the tariff, places and date it gives 2.
    int times;
    // A plain function pointer, which a lambda without captures converts to; this lets the table
    // be constexpr.
    bool (*kept)();
};
// GoogleTest finds this by argument lookup and shows the case's name when it prints the parameter,
// in place of the raw bytes of the struct.
void PrintTo(const Repeat& r, std::ostream* os) { *os << r.name; }
// A block is read to its end before it is judged, so a rejected try still needs all its answers:
// in Price300Repeats, 300, 5 and 60 are read, then 10, 5 and 60. Opening and closing times are
// separate blocks: after closing hour 24 only the closing time is asked again. Many rows reject
// the first value past a limit and then accept the limit itself, as with minute 60 and then 59. A
// minimum stay equal to the maximum is accepted, and so is a minimum of 0, but not a price of 0.
constexpr Repeat kRepeats[] = {
    // Only a plain number from 0 to 255 is an answer (blanks around it are ignored); anything
    // else brings its question or block back like an answer out of range.
    {"FreeAnswer256Repeats", Block::Sunday, "256\n0\n", "(Si: 0/No: 1)", 8, [] { return week[0].is_free == TRUE; }},
    {"FreeAnswerEmptyRepeats", Block::Sunday, "\n1\n8\n0\n20\n0\n", "(Si: 0/No: 1)", 8,
     [] { return week[0].is_free == FALSE; }},
    {"FreeAnswerWithBlanksIsKept", Block::Sunday, " 1 \n8\n0\n20\n0\n", "(Si: 0/No: 1)", 7,
     [] { return week[0].is_free == FALSE && week[0].open_time.hour == 8; }},
    {"FreeAnswer2Repeats", Block::Sunday, "2\n1\n8\n0\n20\n0\n", "(Si: 0/No: 1)", 8,
     [] { return week[0].is_free == FALSE && week[0].open_time.hour == 8; }},
    {"FreeAnswerMinus1Repeats", Block::Sunday, "-1\n0\n", "(Si: 0/No: 1)", 8, [] { return week[0].is_free == TRUE; }},
    {"OpeningMinuteWithLetterRepeatsTheBlock", Block::Monday, "1\n8\n0O\n8\n0\n20\n0\n",
     "Introduzca la hora de apertura: \nHora: Minuto: ", 6,
     [] { return week[1].open_time.hour == 8 && week[1].open_time.min == 0; }},
    {"OpeningHour24", Block::Monday, "1\n24\n30\n8\n0\n20\n0\n", "Introduzca la hora de apertura: \nHora: Minuto: ", 6,
     [] { return week[1].open_time.hour == 8 && week[1].open_time.min == 0; }},
    {"OpeningMinute60", Block::Monday, "1\n8\n60\n8\n59\n20\n0\n", "Introduzca la hora de apertura: \nHora: Minuto: ", 6,
     [] { return week[1].open_time.hour == 8 && week[1].open_time.min == 59; }},
    {"ClosingHour24", Block::Monday, "1\n8\n0\n24\n0\n23\n59\n", "Introduzca la hora de cierre: \nHora: Minuto: ", 6,
     [] { return week[1].close_time.hour == 23 && week[1].close_time.min == 59; }},
    {"Price300Repeats", Block::Tariff, "300\n5\n60\n10\n5\n60\n", "tarifa del sistema", 2, [] { return rate_x_min == 10; }},
    {"PriceWithBlankBeforeIsKept", Block::Tariff, " 5\n5\n60\n", "tarifa del sistema", 1, [] { return rate_x_min == 5; }},
    {"PriceWithBlankAfterIsKept", Block::Tariff, "5 \n5\n60\n", "tarifa del sistema", 1, [] { return rate_x_min == 5; }},
    {"PriceWithLetterORepeats", Block::Tariff, "1O\n5\n60\n10\n5\n60\n", "tarifa del sistema", 2,
     [] { return rate_x_min == 10; }},
    {"MaxStayWithBlanksAroundIsKept", Block::Tariff, "10\n5\n 42 \n", "tarifa del sistema", 1,
     [] { return max_time == 42; }},
    {"MaxStayMinus1Repeats", Block::Tariff, "10\n5\n-1\n10\n5\n60\n", "tarifa del sistema", 2,
     [] { return max_time == 60; }},
    {"MaxStay256IsZeroAndRepeats", Block::Tariff, "10\n5\n256\n10\n5\n255\n", "tarifa del sistema", 2,
     [] { return max_time == 255; }},
    {"PriceZeroRepeats", Block::Tariff, "0\n5\n60\n256\n0\n1\n1\n0\n60\n", "tarifa del sistema", 3,
     [] { return rate_x_min == 1 && min_time == 0 && max_time == 60; }},
    {"MinimumAboveMaximumRepeats", Block::Tariff, "10\n61\n60\n10\n60\n60\n", "tarifa del sistema", 2,
     [] { return min_time == 60 && max_time == 60; }},
    {"NinePlacesRepeat", Block::Places, "9\n0\n8\n", "(max 8)", 3, [] { return n_places == 8; }},
    {"Places264Repeats", Block::Places, "264\n8\n", "(max 8)", 2, [] { return n_places == 8; }},
    {"PlacesWithSignRepeats", Block::Places, "+4\n-252\n4\n", "(max 8)", 3, [] { return n_places == 4; }},
    {"DayWithBlankInsideRepeats", Block::Date, "3\n7 2\n3\n24\n9\n5\n7\n3\n15\n3\n24\n9\n5\n7\n",
     "\nIntroduzca una fecha\n", 2, [] { return rtc_time.mday == 15; }},
    {"Weekday8Repeats", Block::Date, "8\n5\n3\n24\n9\n5\n7\n1\n5\n3\n24\n9\n5\n7\n", "  - Segundo: ", 2,
     [] { return rtc_time.wday == 1; }},
    {"Day32Repeats", Block::Date, "3\n32\n3\n24\n9\n5\n7\n3\n31\n3\n24\n9\n5\n7\n", "\nIntroduzca una fecha\n", 2,
     [] { return rtc_time.mday == 31; }},
    {"Month13Repeats", Block::Date, "3\n5\n13\n24\n9\n5\n7\n3\n5\n12\n24\n9\n5\n7\n", "\nIntroduzca una fecha\n", 2,
     [] { return rtc_time.mon == 12; }},
    {"Hour24Repeats", Block::Date, "3\n5\n3\n24\n24\n5\n7\n3\n5\n3\n24\n23\n5\n7\n", "  - Segundo: ", 2,
     [] { return rtc_time.hour == 23; }},
    {"Feb31Repeats", Block::Date, "3\n31\n2\n24\n9\n5\n7\n3\n29\n2\n24\n9\n5\n7\n", "\nIntroduzca una fecha\n", 2,
     [] { return rtc_time.mday == 29 && rtc_time.mon == 2; }},
    {"Feb29OutsideLeapYearRepeats", Block::Date, "3\n29\n2\n23\n9\n5\n7\n3\n28\n2\n23\n9\n5\n7\n",
     "\nIntroduzca una fecha\n", 2, [] { return rtc_time.mday == 28; }},
    {"Feb29InYear00IsKept", Block::Date, "3\n29\n2\n0\n9\n5\n7\n", "\nIntroduzca una fecha\n", 1,
     [] { return rtc_time.mday == 29 && rtc_time.year == 0; }},
    {"April31Repeats", Block::Date, "3\n31\n4\n24\n9\n5\n7\n3\n30\n4\n24\n9\n5\n7\n", "\nIntroduzca una fecha\n", 2,
     [] { return rtc_time.mday == 30 && rtc_time.mon == 4; }},
    {"Minute75Repeats", Block::Date, "3\n5\n3\n24\n9\n75\n7\n3\n5\n3\n24\n9\n59\n7\n", "  - Segundo: ", 2,
     [] { return rtc_time.min == 59; }},
    {"Second99Repeats", Block::Date, "3\n5\n3\n24\n9\n5\n99\n3\n5\n3\n24\n9\n5\n59\n", "  - Segundo: ", 2,
     [] { return rtc_time.sec == 59; }},
    {"Year100Repeats", Block::Date, "3\n5\n3\n100\n9\n5\n7\n3\n5\n3\n99\n9\n5\n7\n", "  - Segundo: ", 2,
     [] { return rtc_time.year == 99; }},
    {"Day0Repeats", Block::Date, "3\n0\n3\n24\n9\n5\n7\n3\n1\n3\n24\n9\n5\n7\n", "  - Segundo: ", 2,
     [] { return rtc_time.mday == 1; }},
};

class SetupRepeat : public ::testing::TestWithParam<Repeat> {};
// Each case passes only if the prompt count and the stored value both fit: the count alone would
// not show which try was kept, nor the value alone how often the block was asked.
TEST_P(SetupRepeat, AsksAgainUntilInRange) {
    const Repeat& r = GetParam();
    RecordingBus bus;
    Console console{bus};
    Answers a;
    // Just one block changes; the others keep their valid defaults, so each adds a known number of
    // prompts to the count.
    switch (r.block) {
        case Block::Sunday: a.days[0] = r.answers; break;
        case Block::Monday: a.days[1] = r.answers; break;
        case Block::Tariff: a.tariff = r.answers; break;
        case Block::Places: a.places = r.answers; break;
        case Block::Date: a.date = r.answers; break;
    }
    console.type(a.text());
    setup();
    // Catches a block that ends too soon, whose remaining answers would otherwise go to later
    // questions or stay unread.
    EXPECT_TRUE(console.all_read());
    EXPECT_EQ(count_of(console.output(), r.prompt), r.times);
    EXPECT_TRUE(r.kept());
}
// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, SetupRepeat, ::testing::ValuesIn(kRepeats),
                         [](const auto& info) { return std::string(info.param.name); });

// A repeated date block starts again from its first prompt, the time prompts included.
TEST_F(Setup, RepeatedDateBlockIsWhole) {
    Answers a;
    // The first seven answers fail only on hour 24, the fifth of them; the next seven give
    // 09:05:07 and are accepted.
    a.date = "3\n5\n3\n24\n24\n5\n7\n3\n5\n3\n24\n9\n5\n7\n";
    std::string out = run(a);
    // The date block ends the dialogue, so the output must close with two full copies of it. A
    // repeat that asked for the time alone would break the match.
    EXPECT_EQ(out.substr(out.size() - 2 * kDate.size()), kDate + kDate);
}

}  // namespace
