// The I/O ports as the start-up configures them: LEDs on port B pins 9 and 10, the
// keypad and touch lines on EINT1/EINT2 (falling edge), the push buttons on EINT6/EINT7.
#include <gtest/gtest.h>

#include "chip/ports.h"
#include "core/event_queue.h"
#include "irq_recorder.h"

namespace sim {
namespace {

constexpr int kPortB = Ports::B, kPortE = Ports::E, kPortG = Ports::G;
using P = Ports;
constexpr uint32_t PCONB = P::PCONB, PDATB = P::PDATB, PCONE = P::PCONE, PDATE = P::PDATE, PCONG = P::PCONG,
                   PDATG = P::PDATG, EXTINT = P::EXTINT, EXTINTPND = P::EXTINTPND;
constexpr unsigned kEint0Bit = irq::EINT0, kEint1Bit = irq::EINT1, kEint2Bit = irq::EINT2,
                   kEint4567Bit = irq::EINT4567;

struct PortsTest : ::testing::Test {
    EventQueue q;
    test::IrqRecorder irq{q};
    Ports p{irq};
    int changes = 0;

    PortsTest() { p.on_output_change = [this] { ++changes; }; }
    uint32_t rd(uint32_t off) { return p.read(off, 4); }
    void wr(uint32_t off, uint32_t v) { p.write(off, v, 4); }
    // The start-up's port table: data, configuration, pull-ups per port, then SPUCR, EXTINT.
    void port_init() {
        const uint32_t table[][2] = {
            {P::PDATA, 0xFFFFFFFF}, {P::PCONA, 0xFE},       {P::PDATB, 0xFFFFFFFF}, {P::PCONB, 0x14F},
            {P::PDATC, 0xFFFFFFFF}, {P::PCONC, 0x5FF555FF}, {P::PUPC, 0x94FB},      {P::PDATD, 0xFFFFFFFF},
            {P::PCOND, 0xAAAA},     {P::PUPD, 0xFF},        {P::PDATE, 0xFFFFFFFF}, {P::PCONE, 0x255A9},
            {P::PUPE, 0xFB},        {P::PDATF, 0xFFFFFFFF}, {P::PCONF, 0x251A},     {P::PUPF, 0x74},
            {P::PDATG, 0xFFFFFFFF}, {P::PCONG, 0xF5FF},     {P::PUPG, 0x30},        {P::SPUCR, 7},
            {P::EXTINT, 0x22000220},
        };
        for (const auto& w : table) wr(w[0], w[1]);
    }
};

TEST_F(PortsTest, LedPinsAreOutputsThatStartHigh) {
    port_init();
    EXPECT_EQ(p.output_mask(kPortB) & 0x600u, 0x600u);
    EXPECT_EQ(p.data_out(kPortB) & 0x600u, 0x600u);  // both LEDs dark
    changes = 0;
    wr(PDATB, rd(PDATB) & ~0x200u);  // left LED on
    EXPECT_EQ(p.data_out(kPortB) & 0x600u, 0x400u);
    EXPECT_EQ(changes, 1);
    wr(PDATB, rd(PDATB) & ~0x400u);  // right LED on, left kept
    EXPECT_EQ(p.data_out(kPortB) & 0x600u, 0u);
    EXPECT_EQ(rd(PDATB) & 0x600u, 0u);
    wr(PDATB, rd(PDATB));  // a write that changes nothing tells nobody
    EXPECT_EQ(changes, 2);
    wr(PDATB, rd(PDATB) | 0x600u);
    EXPECT_EQ(p.data_out(kPortB) & 0x600u, 0x600u);
}

TEST_F(PortsTest, PinsNotConfiguredAsOutputsDriveHigh) {
    wr(PDATB, 0);
    EXPECT_EQ(p.data_out(kPortB), 0xFFFFFFFFu);  // port B resets to its functions
    wr(PCONB, 0x14F);
    EXPECT_EQ(p.data_out(kPortB), ~0x7FFu | 0x14Fu);
    // Port E (two bits a pin): pins 4..7 as outputs, the touch panel's drive lines.
    wr(PCONE, 0x5500);
    wr(PDATE, 0xA0);
    EXPECT_EQ(p.data_out(kPortE) & 0xF0u, 0xA0u);
    EXPECT_EQ(p.data_out(kPortE) & 0x0Fu, 0x0Fu);
}

TEST_F(PortsTest, DataReadsLatchForOutputsAndPinLevelForInputs) {
    port_init();
    EXPECT_EQ(rd(PDATG), 0xFFu);  // nothing pressed: every line high
    p.set_input(kPortG, 1, false);
    p.set_input(kPortG, 4, false);  // pin 4 is an output: its latch wins
    EXPECT_EQ(rd(PDATG), 0xFDu);
    wr(PDATG, 0xCF);
    EXPECT_EQ(rd(PDATG), 0xCDu);
    p.release_input(kPortG, 1);
    EXPECT_EQ(rd(PDATG) & 2u, 2u);
}

TEST_F(PortsTest, FallingEdgeOnKeypadAndTouchLinesRequestsOncePerEdge) {
    port_init();
    EXPECT_TRUE(irq.log.empty());
    p.set_input(kPortG, 1, false);  // key down
    p.set_input(kPortG, 1, false);  // still down: no new edge
    EXPECT_EQ(irq.count(kEint1Bit), 1u);
    p.set_input(kPortG, 1, true);  // key up: rising, not requested
    EXPECT_EQ(irq.count(kEint1Bit), 1u);
    p.set_input(kPortG, 1, false);
    EXPECT_EQ(irq.count(kEint1Bit), 2u);

    p.set_input(kPortG, 2, false);  // touch
    EXPECT_EQ(irq.count(kEint2Bit), 1u);
    p.release_input(kPortG, 2);
    EXPECT_EQ(irq.count(kEint2Bit), 1u);
    EXPECT_EQ(irq.log.size(), 3u);  // nothing else was requested
}

TEST_F(PortsTest, Eint4To7SetTheirPendingFlagAndTheSharedSource) {
    port_init();
    p.set_input(kPortG, 6, false);  // push button on EINT6
    EXPECT_EQ(rd(EXTINTPND), 0x4u);
    EXPECT_EQ(irq.count(kEint4567Bit), 1u);
    p.set_input(kPortG, 7, false);
    EXPECT_EQ(rd(EXTINTPND), 0xCu);
    wr(EXTINTPND, 0x4);  // write 1 to clear
    EXPECT_EQ(rd(EXTINTPND), 0x8u);
    wr(EXTINTPND, 0xF);
    EXPECT_EQ(rd(EXTINTPND), 0u);
}

TEST_F(PortsTest, PinThatIsNotAnExternalInterruptRequestsNothing) {
    port_init();
    wr(PCONG, 0xF5F3);  // pin 1 back to a plain input
    p.set_input(kPortG, 1, false);
    EXPECT_EQ(irq.count(kEint1Bit), 0u);
    EXPECT_EQ(rd(PDATG) & 2u, 0u);
}

struct TriggerCase {
    const char* what;
    uint32_t mode;
    bool levels[4];  // pin levels set one after the other, starting from high
    size_t requests;
};
constexpr TriggerCase kTriggers[] = {
    {"low level", 0, {false, true, false, true}, 2},
    {"high level", 1, {false, true, false, true}, 3},  // the EXTINT write finds the line high
    {"falling edge", 2, {false, true, false, true}, 2},
    {"falling edge (3)", 3, {true, true, false, false}, 1},
    {"rising edge", 4, {false, true, true, true}, 1},
    {"rising edge (5)", 5, {false, false, false, false}, 0},
    {"both edges", 6, {false, true, false, true}, 4},
    {"both edges (7)", 7, {true, false, false, true}, 2},
};

struct EintTrigger : PortsTest, ::testing::WithParamInterface<TriggerCase> {};

TEST_P(EintTrigger, ModeDecidesWhichChangesRequest) {
    const TriggerCase& c = GetParam();
    wr(PCONG, 0x3);  // pin 0 is EINT0
    wr(EXTINT, c.mode);
    for (bool level : c.levels) p.set_input(kPortG, 0, level);
    EXPECT_EQ(irq.count(kEint0Bit), c.requests) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Modes, EintTrigger, ::testing::ValuesIn(kTriggers));

TEST_F(PortsTest, LevelModeRequestsWhenConfiguredWhileActive) {
    p.set_input(kPortG, 0, false);
    wr(PCONG, 0x3);  // EXTINT is 0: low level, and the pin is low
    EXPECT_EQ(irq.count(kEint0Bit), 1u);
    wr(EXTINT, 2);  // falling edge: no request for a level
    EXPECT_EQ(irq.count(kEint0Bit), 1u);
}

TEST_F(PortsTest, ResetRestoresConfigurationButKeepsOutsideLevels) {
    port_init();
    p.set_input(kPortG, 1, false);
    p.reset();
    EXPECT_EQ(rd(PCONG), 0u);
    EXPECT_EQ(rd(EXTINT), 0u);
    EXPECT_EQ(rd(PCONB), 0x7FFu);
    EXPECT_EQ(rd(PDATG) & 2u, 0u);  // the key is still held
}

// What an input pin reads by its pull-up, the outside drive and the floating variant.
struct IdleCase {
    const char* what;
    uint32_t pup_off;  // PUPx bits set: those pull-ups off
    bool driven_low;
    bool floating_high;
    uint32_t reads;  // bit 1 of PDATG (the key line)
};
const IdleCase kIdle[] = {
    {"pull-up on, undriven: high", 0x00, false, false, 1},
    {"pull-up on, undriven, float=high: high", 0x00, false, true, 1},
    {"pull-up off, undriven: floats low", 0x02, false, false, 0},
    {"pull-up off, undriven, float=high: high", 0x02, false, true, 1},
    {"pull-up on, pulled low: low", 0x00, true, false, 0},
    {"pull-up off, pulled low, float=high: low", 0x02, true, true, 0},
    {"another pin's pull-up off: this one stays high", 0xFD, false, false, 1},
};
void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.what; }
struct PinIdleLevel : PortsTest, ::testing::WithParamInterface<IdleCase> {};
TEST_P(PinIdleLevel, IsThePullUpsOrTheFloatingLevel) {
    const IdleCase& c = GetParam();
    p.set_floating_high(c.floating_high);
    wr(P::PUPG, c.pup_off);  // port G at reset: every pin an input
    if (c.driven_low) p.set_input(kPortG, 1, false);
    EXPECT_EQ((rd(PDATG) >> 1) & 1u, c.reads) << c.what;
}
INSTANTIATE_TEST_SUITE_P(Cases, PinIdleLevel, ::testing::ValuesIn(kIdle));

TEST_F(PortsTest, PortCPinsFloatWithoutTheirPullUp) {
    wr(P::PCONC, 0);  // every pin an input
    wr(P::PUPC, 0x94FB);
    EXPECT_EQ(rd(P::PDATC), 0xFFFFu & ~0x94FBu) << "the start-up's PUPC: pulled-up pins read 1, the others 0";
    p.set_floating_high(true);
    EXPECT_EQ(rd(P::PDATC), 0xFFFFu);
}

TEST_F(PortsTest, TurningAPullUpOffOnAnIdleLineIsAnEdge) {
    port_init();  // EINT1 on a falling edge, its pull-up on
    wr(P::PUPG, 0x30 | 0x02);
    EXPECT_EQ(irq.count(kEint1Bit), 1u) << "the line fell to its floating level";
    wr(P::PUPG, 0x30);
    EXPECT_EQ(irq.count(kEint1Bit), 1u) << "rising: no request";
    // A key held down: the pull-up does not matter.
    p.set_input(kPortG, 1, false);
    EXPECT_EQ(irq.count(kEint1Bit), 2u);
    wr(P::PUPG, 0x30 | 0x02);
    EXPECT_EQ(irq.count(kEint1Bit), 2u);
    p.release_input(kPortG, 1);  // let go: the line stays at its floating low, no edge
    EXPECT_EQ(rd(PDATG) & 2u, 0u);
    EXPECT_EQ(irq.count(kEint1Bit), 2u);
}

}  // namespace
}  // namespace sim
