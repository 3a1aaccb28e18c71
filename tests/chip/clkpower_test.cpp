// Clock and power: MCLK from the PLL and slow-mode settings, IDLE requests.
#include <gtest/gtest.h>

#include "chip/clkpower.h"

namespace sim {
namespace {

constexpr uint32_t PLLCON = ClkPower::PLLCON, CLKCON = ClkPower::CLKCON, CLKSLOW = ClkPower::CLKSLOW,
                   LOCKTIME = ClkPower::LOCKTIME;

TEST(ClkPower, ResetValues) {
    ClkPower m;
    EXPECT_EQ(m.read(PLLCON, 4), 0x38080u);
    EXPECT_EQ(m.read(CLKCON, 4), 0x7FF8u);
    EXPECT_EQ(m.read(CLKSLOW, 4), 0x9u);
    EXPECT_EQ(m.read(LOCKTIME, 4), 0xFFFu);
    EXPECT_EQ(m.mclk_hz(), 51200000u);
}

struct PllCase {
    uint32_t pllcon;
    uint32_t mclk;
};
// MCLK = (MDIV + 8) * 8 MHz / ((PDIV + 2) * 2^SDIV)
constexpr PllCase kPllCases[] = {
    {0x38021, 64000000},  // the start-up's setting: MDIV 0x38, PDIV 2, SDIV 1
    {0x38080, 51200000},
    {0x48032, 32000000},  // (72 + 8) * 8 / (5 * 4)
    {0x00000, 32000000},  // (0 + 8) * 8 / (2 * 1)
    {0x20012, 26666666},  // (32 + 8) * 8 / (3 * 4), truncated
};

class ClkPowerPll : public ::testing::TestWithParam<PllCase> {};
TEST_P(ClkPowerPll, MclkFollowsPllcon) {
    ClkPower m;
    m.write(PLLCON, GetParam().pllcon, 4);
    EXPECT_EQ(m.mclk_hz(), GetParam().mclk);
}
INSTANTIATE_TEST_SUITE_P(Settings, ClkPowerPll, ::testing::ValuesIn(kPllCases));

TEST(ClkPower, SlowModeDividesClkinAndLeavingItReturnsToThePll) {
    ClkPower m;
    m.write(PLLCON, 0x38021, 4);
    m.write(CLKSLOW, 0x10 | 2, 4);
    EXPECT_EQ(m.mclk_hz(), 2000000u);  // 8 MHz / (2 * 2)
    m.write(CLKSLOW, 0x10, 4);
    EXPECT_EQ(m.mclk_hz(), 8000000u);  // SLOW_VAL 0: CLKIN itself
    m.write(CLKSLOW, 8, 4);  // the start-up's value: slow mode off
    EXPECT_EQ(m.mclk_hz(), 64000000u);
}

TEST(ClkPower, ListenersHearEveryChangeOfMclkOnly) {
    ClkPower m;
    int calls = 0;
    m.add_listener([&] { calls++; });
    m.write(PLLCON, 0x38021, 4);
    EXPECT_EQ(calls, 1);
    m.write(PLLCON, 0x38021, 4);
    m.write(LOCKTIME, 0xFFF, 4);
    EXPECT_EQ(calls, 1);
    m.write(CLKSLOW, 0x19, 4);
    EXPECT_EQ(calls, 2);
}

TEST(ClkPower, IdleBitRequestsIdleAndReadsZeroAfterWakeUp) {
    ClkPower m;
    m.write(CLKCON, 0x7FF8, 4);
    EXPECT_FALSE(m.idle_requested());
    m.write(CLKCON, m.read(CLKCON, 4) | 4, 4);  // what sleep() does
    EXPECT_TRUE(m.idle_requested());
    EXPECT_EQ(m.read(CLKCON, 4), 0x7FFCu);
    m.take_idle_request();
    m.wake();
    EXPECT_FALSE(m.idle_requested());
    EXPECT_EQ(m.read(CLKCON, 4), 0x7FF8u) << "peripheral clock bits kept";
}

// The variant: whether IDLE reads 0 after the wake-up, and so whether switching a clock
// afterwards by a read-modify-write idles again.
struct IdleBitCase {
    bool stays;
    uint32_t after_wake;
    bool idles_again;
};
class ClkPowerIdleBit : public ::testing::TestWithParam<IdleBitCase> {};
TEST_P(ClkPowerIdleBit, AfterTheWakeUp) {
    const IdleBitCase& c = GetParam();
    ClkPower m;
    m.set_mode_bits_stay(c.stays);
    m.write(CLKCON, m.read(CLKCON, 4) | 4, 4);
    m.take_idle_request();
    m.wake();
    EXPECT_EQ(m.read(CLKCON, 4), c.after_wake);
    m.write(CLKCON, m.read(CLKCON, 4) & ~ClkPower::CLK_ADC, 4);  // the ADC's clock off
    EXPECT_EQ(m.idle_requested(), c.idles_again);
}
INSTANTIATE_TEST_SUITE_P(Variants, ClkPowerIdleBit,
                         ::testing::Values(IdleBitCase{false, 0x7FF8, false}, IdleBitCase{true, 0x7FFC, true}));

}  // namespace
}  // namespace sim
