// The touch panel and the keypad matrix, as the touch and keypad drivers see them through
// port E, port G, the ADC inputs and the keypad latch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "board/board_models.h"
#include "board/keypad_matrix.h"
#include "board/touch_panel.h"
#include "chip/adc.h"

namespace sim {
namespace {

// The drive lines 3..0.
constexpr uint32_t STANDBY = 0xB, MEASURE_X = 0x6, MEASURE_Y = 0x9;
using Axis = TouchPanel::Axis;

struct Panel : ::testing::Test {
    uint32_t lines = STANDBY | 0xF0;  // only the four drive lines count
    bool line = true;
    TouchPanel panel{[this] { return lines; }, [this](bool l) { line = l; }};
    void drive(uint32_t d) {
        lines = d;
        panel.drive_changed();
    }
    int code(Axis a) { return static_cast<int>(std::floor(panel.voltage(a) / Adc::AVREF * 1024.0)); }
};

TEST_F(Panel, TouchLineIsLowWhilePressedInStandbyOnly) {
    panel.drive_changed();
    EXPECT_TRUE(line);
    panel.press(10, 10);
    EXPECT_FALSE(line);
    drive(MEASURE_X);
    EXPECT_TRUE(line);
    drive(STANDBY);
    EXPECT_FALSE(line);
    panel.release();
    EXPECT_TRUE(line);
}

struct ReadingCase {
    int x, y;
    int ain1_in_x;  // AIN1 in the X drive
    int ain0_in_y;  // AIN0 in the Y drive
    friend std::ostream& operator<<(std::ostream& o, const ReadingCase& c) { return o << "(" << c.x << "," << c.y << ")"; }
};
class PanelReadings : public Panel, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(PanelReadings, XGrowsToTheRightAndYUpwardsWithMargins) {
    const ReadingCase& c = GetParam();
    panel.press(c.x, c.y);
    drive(MEASURE_X);
    EXPECT_EQ(code(Axis::X), c.ain1_in_x);
    EXPECT_EQ(code(Axis::Y), 0);
    drive(MEASURE_Y);
    EXPECT_EQ(code(Axis::Y), c.ain0_in_y);
    EXPECT_EQ(code(Axis::X), 0);
    drive(STANDBY);
    EXPECT_EQ(code(Axis::X), 0);
    EXPECT_EQ(code(Axis::Y), 0);
}

INSTANTIATE_TEST_SUITE_P(Corners, PanelReadings,
                         ::testing::Values(ReadingCase{0, 0, 80, 900}, ReadingCase{319, 239, 940, 100},
                                           ReadingCase{160, 120, 511, 498},
                                           ReadingCase{-5, 400, 80, 100}));  // off screen: the nearest edge

TEST_F(Panel, NothingReadsWithoutAPress) {
    for (uint32_t d : {MEASURE_X, MEASURE_Y}) {
        drive(d);
        EXPECT_EQ(panel.voltage(Axis::X), 0.0);
        EXPECT_EQ(panel.voltage(Axis::Y), 0.0);
    }
}

TEST_F(Panel, NoiseIsBoundedAndRepeatable) {
    auto run = [this](uint64_t seed) {
        panel.set_noise(seed, 3);
        std::vector<int> v;
        for (int i = 0; i < 200; i++) v.push_back(code(Axis::X));
        return v;
    };
    panel.press(160, 120);
    drive(MEASURE_X);
    std::vector<int> a = run(42), b = run(42), c = run(43);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    int lo = *std::min_element(a.begin(), a.end()), hi = *std::max_element(a.begin(), a.end());
    EXPECT_GE(lo, 511 - 3);
    EXPECT_LE(hi, 511 + 3);
    EXPECT_LT(lo, hi);
}

// The panel as the board wires it: drive lines on port E pins 7..4, X on AIN1, Y on AIN0,
// the touch line on EINT2 (port G pin 2).
struct BoardPanelCase {
    uint32_t pdate;  // port E pins 7..4 = the drive
    int ain;
    uint32_t code;
};
constexpr BoardPanelCase kBoardPanel[] = {
    {MEASURE_X << 4, 1, 940}, {MEASURE_X << 4, 0, 0}, {MEASURE_Y << 4, 0, 900}, {MEASURE_Y << 4, 1, 0},
    {STANDBY << 4, 1, 0},     {MEASURE_X << 4, 2, 0},
};
class BoardPanel : public ::testing::TestWithParam<BoardPanelCase> {};

TEST_P(BoardPanel, TheAdcConvertsThePanelOnItsInputs) {
    const BoardPanelCase& c = GetParam();
    EventQueue eq;
    BoardModels b(eq);
    MemoryMap mem;
    b.wire(mem);
    b.ports.write(Ports::PCONE, 0x5500, 4);  // pins 7..4 outputs
    b.ports.write(Ports::PDATE, c.pdate, 4);
    b.touch_panel.press(319, 0);
    eq.run_until(10 * NS_PER_MS);  // the reading settles, as the driver waits for it
    b.adc.write(Adc::ADCCON, Adc::CON_SEL.put(static_cast<uint32_t>(c.ain)) | Adc::CON_START, 4);
    eq.run_until(11 * NS_PER_MS);
    EXPECT_EQ(b.adc.read(Adc::ADCDAT, 4), c.code) << "drive 0x" << std::hex << c.pdate << " AIN" << c.ain;
    // The touch line reaches port G pin 2 only in the standby drive.
    EXPECT_EQ((b.ports.read(Ports::PDATG, 4) >> 2) & 1u, c.pdate == (STANDBY << 4) ? 0u : 1u);
}
INSTANTIATE_TEST_SUITE_P(Drives, BoardPanel, ::testing::ValuesIn(kBoardPanel));

// The readings settle as an RC with a 0.5 ms time constant after the drive changes: a
// driver that converts at once reads a value on its way (from the standby's 0 V up, from
// the X plate's level down), one that waits the driver's 10 ms reads the press's code.
struct SettleCase {
    const char* what;
    ns_t wait;       // from the drive's change to the conversion
    uint32_t first;  // drive before (port E pins 7..4 = the drive)
    int ain;
    uint32_t code;
};
const SettleCase kSettle[] = {
    {"X at once after standby: still near 0 V", 0, STANDBY << 4, 1, 0},
    {"X 0.5 ms after standby: 63 % of the way", 500 * NS_PER_US, STANDBY << 4, 1, 594},
    {"X 2 ms after standby", 2 * NS_PER_MS, STANDBY << 4, 1, 923},
    {"X 4 ms after standby: within half a code", 4 * NS_PER_MS, STANDBY << 4, 1, 940},
    {"X 10 ms after standby: the press's code", 10 * NS_PER_MS, STANDBY << 4, 1, 940},
    {"Y 0.5 ms after X: AIN0 still rising", 500 * NS_PER_US, MEASURE_X << 4, 0, 569},
    {"AIN1 0.5 ms after switching X to Y: still falling from X", 500 * NS_PER_US, MEASURE_X << 4, 1, 346},
};
void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.what; }
class PanelSettling : public ::testing::TestWithParam<SettleCase> {};
TEST_P(PanelSettling, AConversionTooSoonReadsTheLevelOnItsWay) {
    const SettleCase& c = GetParam();
    EventQueue eq;
    BoardModels b(eq);
    MemoryMap mem;
    b.wire(mem);
    b.ports.write(Ports::PCONE, 0x5500, 4);
    b.ports.write(Ports::PDATE, c.first, 4);
    b.touch_panel.press(319, 0);  // X 940, Y 900
    eq.run_until(20 * NS_PER_MS);  // settled in the first drive
    uint32_t next = c.first == (STANDBY << 4) ? MEASURE_X : MEASURE_Y;
    b.ports.write(Ports::PDATE, next << 4, 4);
    eq.run_until(eq.now() + c.wait);
    b.adc.write(Adc::ADCCON, Adc::CON_SEL.put(static_cast<uint32_t>(c.ain)) | Adc::CON_START, 4);
    eq.run_until(eq.now() + NS_PER_MS);
    EXPECT_EQ(b.adc.read(Adc::ADCDAT, 4), c.code) << c.what;
}
INSTANTIATE_TEST_SUITE_P(Cases, PanelSettling, ::testing::ValuesIn(kSettle));

// Bounce: a press and a release each give five changes of the contact within 2 ms.
struct Bounce : ::testing::Test {
    EventQueue eq;
    BoardModels b{eq};
    MemoryMap mem;
    Bounce() {
        b.wire(mem);
        b.ports.write(Ports::PCONE, 0x5500, 4);
        b.ports.write(Ports::PDATE, STANDBY << 4, 4);
        b.ports.write(Ports::PCONG, 0xF5FF, 4);
        b.ports.write(Ports::EXTINT, 0x22000220, 4);  // EINT1, EINT2 on a falling edge
        b.touch_panel.set_bounce(true);
        b.keypad_matrix.set_bounce(true);
    }
    // The level of port G pin `pin` at each of the offsets from now (letting time pass).
    std::vector<int> line(int pin, std::initializer_list<ns_t> at) {
        std::vector<int> got;
        ns_t t0 = eq.now();
        for (ns_t t : at) {
            eq.run_until(t0 + t);
            got.push_back((b.ports.read(Ports::PDATG, 4) >> pin) & 1);
        }
        return got;
    }
    unsigned requests(unsigned source) const { return b.intc.state().intpnd >> source & 1u; }
};

TEST_F(Bounce, AKeyChattersAtItsPressAndReleaseAndScansOnlyOnceSettled) {
    b.keypad_matrix.key(5, true);
    std::vector<uint8_t> row1;
    std::vector<int> levels;
    ns_t t0 = eq.now();
    for (ns_t t : {100 * NS_PER_US, 500 * NS_PER_US, 1000 * NS_PER_US, 1500 * NS_PER_US, 2500 * NS_PER_US,
                   30 * NS_PER_MS}) {
        eq.run_until(t0 + t);
        row1.push_back(b.keypad_matrix.latch_read(0x1A));
        levels.push_back((b.ports.read(Ports::PDATG, 4) >> 1) & 1);
    }
    // Down, up, down, up, then down for good: a scan 0.5 ms after the first edge finds no key.
    EXPECT_EQ(row1, (std::vector<uint8_t>{0xFB, 0xFF, 0xFB, 0xFF, 0xFB, 0xFB}));
    EXPECT_EQ(levels, (std::vector<int>{0, 1, 0, 1, 0, 0}));
    EXPECT_TRUE(b.keypad_matrix.down(5)) << "the finger is down throughout";
    b.keypad_matrix.key(5, false);
    EXPECT_EQ(line(1, {100 * NS_PER_US, 500 * NS_PER_US, 1000 * NS_PER_US, 1500 * NS_PER_US, 2500 * NS_PER_US}),
              (std::vector<int>{1, 0, 1, 0, 1}));
    EXPECT_EQ(b.keypad_matrix.latch_read(0x1A), 0xFF);
}

TEST_F(Bounce, TheTouchLineChattersAndEachFallingEdgeRequests) {
    b.touch_panel.press(100, 100);
    EXPECT_EQ(line(2, {100 * NS_PER_US, 500 * NS_PER_US, 1000 * NS_PER_US, 1500 * NS_PER_US, 2500 * NS_PER_US}),
              (std::vector<int>{0, 1, 0, 1, 0}));
    EXPECT_TRUE(b.touch_panel.pressed());
    EXPECT_EQ(requests(irq::EINT2), 1u);
    b.touch_panel.release();
    EXPECT_EQ(line(2, {100 * NS_PER_US, 500 * NS_PER_US, 1000 * NS_PER_US, 1500 * NS_PER_US, 2500 * NS_PER_US}),
              (std::vector<int>{1, 0, 1, 0, 1}));
}

TEST_F(Bounce, OffByDefaultTheEdgesAreClean) {
    b.touch_panel.set_bounce(false);
    b.keypad_matrix.set_bounce(false);
    b.keypad_matrix.key(5, true);
    b.touch_panel.press(100, 100);
    EXPECT_EQ(line(1, {0, 500 * NS_PER_US, 2500 * NS_PER_US}), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(line(2, {0, 500 * NS_PER_US, 2500 * NS_PER_US}), (std::vector<int>{0, 0, 0}));
}

struct Keypad : ::testing::Test {
    bool line = true;
    KeypadMatrix kp{[this](bool l) { line = l; }};
};

TEST_F(Keypad, EachKeyReadsOnItsRowAndBit) {
    const uint32_t rows[4] = {0x1C, 0x1A, 0x16, 0x0E};
    for (int k = 0; k < 16; k++) {
        kp.key(k, true);
        for (int r = 0; r < 4; r++) {
            uint32_t expect = r == k / 4 ? (0xFFu & ~(1u << (3 - k % 4))) : 0xFFu;
            EXPECT_EQ(kp.latch_read(rows[r]), expect) << "key " << k << " row " << r;
        }
        kp.key(k, false);
    }
}

TEST_F(Keypad, KeyLineIsLowWhileAnyKeyIsDown) {
    kp.key(5, true);
    EXPECT_FALSE(line);
    kp.key(14, true);
    kp.key(5, false);
    EXPECT_FALSE(line);
    kp.key(14, false);
    EXPECT_TRUE(line);
}

TEST_F(Keypad, SeveralKeysAndSeveralRowsShareTheColumns) {
    kp.key(0x5, true);
    kp.key(0x6, true);
    kp.key(0xE, true);
    EXPECT_EQ(kp.latch_read(0x1A), 0xF9u);  // 5 and 6 on row 1
    EXPECT_EQ(kp.latch_read(0x0E), 0xFDu);  // E on row 3
    EXPECT_EQ(kp.latch_read(0x0A), 0xF9u);  // rows 1 and 3 selected together
    EXPECT_EQ(kp.latch_read(0x1E), 0xFFu);  // no row selected
    EXPECT_EQ(kp.latch_read(0x1000 + 0x1A), 0xF9u) << "the latch decodes A1..A4 only";
}

TEST_F(Keypad, OutOfRangeKeysAreIgnored) {
    kp.key(16, true);
    kp.key(-1, true);
    EXPECT_TRUE(line);
    EXPECT_FALSE(kp.down(16));
    EXPECT_EQ(kp.latch_read(0x00), 0xFFu);
}

}  // namespace
}  // namespace sim
