// The ADC model: start and its begin/end timing from the prescaler, the end flag, input
// select, sleep, start on read and the end-of-conversion interrupt.
#include <gtest/gtest.h>

#include <vector>

#include "chip/adc.h"

namespace sim {
namespace {

struct Irqs : IrqSink {
    // Keeps every request in order, so a test can tell one interrupt from several.
    std::vector<unsigned> bits;
    void request(unsigned bit) override { bits.push_back(bit); }
};

constexpr uint32_t CON = Adc::ADCCON, PSR = Adc::ADCPSR, DAT = Adc::ADCDAT;

struct AdcModel : ::testing::Test {
    // The queue, clock and interrupt sink come before the ADC that is built on them, so they
    // outlive it.
    EventQueue eq;
    FixedMclk mclk{64'000'000};
    Irqs irq;
    Adc adc{eq, mclk, irq};
    double volts[8] = {};

    void SetUp() override {
        // The voltage is looked up when the model asks for it, so a test can change volts between
        // the start of a request and the sampling.
        adc.set_inputs([this](int ain) { return volts[ain]; });
    }
    uint32_t con() { return adc.read(CON, 4); }
    // Aims at the middle of a code's step, so rounding in floating point cannot tip the result
    // into the next code: 321 becomes 321.5 steps.
    static double volts_for(int code) { return (code + 0.5) * Adc::AVREF / 1024.0; }
};

TEST_F(AdcModel, ResetValues) {
    EXPECT_EQ(con(), Adc::CON_SLEEP);
    EXPECT_EQ(adc.read(PSR, 4), 0u);
    EXPECT_EQ(adc.read(DAT, 4), 0u);
}

// ADC clock = MCLK / (2 (PSR + 1)); begin after one ADC clock, end 16 ADC clocks later.
struct TimingCase {
    uint32_t psr;
    uint32_t mclk;
    // One ADC clock in ns: with psr 19 at 64 MHz it is 2 * 20 / 64 MHz = 625.
    ns_t clock_ns;
    friend std::ostream& operator<<(std::ostream& o, const TimingCase& c) {
        return o << "psr " << c.psr << " at " << c.mclk << " Hz";
    }
};
class AdcTiming : public AdcModel, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(AdcTiming, StartBitClearsAtBeginAndFlagRisesSixteenClocksLater) {
    const TimingCase& c = GetParam();
    mclk.set(c.mclk);
    volts[2] = volts_for(321);
    adc.write(PSR, c.psr, 4);
    adc.write(CON, Adc::CON_SEL.put(2) | Adc::CON_START, 4);
    EXPECT_EQ(adc.adc_clock_ns(), c.clock_ns);

    // Each edge is checked 1 ns before and exactly on time. With a 625 ns clock the conversion
    // begins at 625 and ends at 10625.
    eq.run_until(c.clock_ns - 1);
    EXPECT_TRUE(con() & Adc::CON_START) << "still waiting to begin";
    eq.run_until(c.clock_ns);
    EXPECT_FALSE(con() & Adc::CON_START);
    EXPECT_FALSE(con() & Adc::CON_FLAG);

    eq.run_until(c.clock_ns + 16 * c.clock_ns - 1);
    EXPECT_FALSE(con() & Adc::CON_FLAG);
    EXPECT_TRUE(irq.bits.empty());
    eq.run_until(c.clock_ns + 16 * c.clock_ns);
    EXPECT_TRUE(con() & Adc::CON_FLAG);
    EXPECT_EQ(adc.read(DAT, 4), 321u);
    // Exactly one request per conversion; comparing the whole vector would also catch a second.
    EXPECT_EQ(irq.bits, std::vector<unsigned>{irq::ADC});
}

INSTANTIATE_TEST_SUITE_P(Prescalers, AdcTiming,
                         ::testing::Values(TimingCase{19, 64'000'000, 625},  // the firmware's: 10 µs a conversion
                                           TimingCase{0, 64'000'000, 32},    // 31.25 ns rounded up
                                           TimingCase{255, 8'000'000, 64'000}));

TEST_F(AdcModel, NextConversionClearsTheOldFlagWhenItBegins) {
    adc.write(PSR, 19, 4);
    adc.write(CON, Adc::CON_START, 4);
    // Well past the end of the conversion at 10625 ns.
    eq.run_until(20'000);
    ASSERT_TRUE(con() & Adc::CON_FLAG);
    adc.write(CON, con() | Adc::CON_START, 4);
    EXPECT_TRUE(con() & Adc::CON_FLAG) << "the old flag stays until the new conversion begins";
    // run_until takes an absolute time, so a wait is written from now().
    eq.run_until(eq.now() + 625);
    EXPECT_FALSE(con() & (Adc::CON_FLAG | Adc::CON_START));
}

TEST_F(AdcModel, InputIsSampledWhenTheConversionBegins) {
    volts[1] = volts_for(500);
    adc.write(CON, Adc::CON_SEL.put(1) | Adc::CON_START, 4);
    // Stops exactly at the begin, when the input has been sampled but the conversion is still
    // running.
    eq.run_until(adc.adc_clock_ns());
    volts[1] = volts_for(900);  // changes during the conversion do not count
    eq.run_until(20'000);
    EXPECT_EQ(adc.read(DAT, 4), 500u);
}

TEST_F(AdcModel, CodesAreClippedToTenBits) {
    struct {
        double v;
        // Half the reference gives 512. The full reference would give 1024, one more than ten bits
        // hold, so it is clipped to 1023.
        uint32_t code;
    } cases[] = {{-1.0, 0}, {0.0, 0}, {Adc::AVREF / 2, 512}, {Adc::AVREF, 1023}, {10.0, 1023}};
    for (auto c : cases) {
        volts[3] = c.v;
        adc.write(CON, Adc::CON_SEL.put(3) | Adc::CON_START, 4);
        eq.run_until(eq.now() + 1'000'000);
        EXPECT_EQ(adc.read(DAT, 4), c.code) << c.v << " V";
    }
}

TEST_F(AdcModel, StartWhileAsleepWaitsForTheWakeUp) {
    volts[0] = volts_for(77);
    adc.write(CON, Adc::CON_SLEEP | Adc::CON_START, 4);
    eq.run_until(1'000'000);
    EXPECT_TRUE(con() & Adc::CON_START);
    // The start bit stays set as a pending request, but no conversion has been made.
    EXPECT_EQ(adc.conversions(), 0u);
    adc.write(CON, con() & ~Adc::CON_SLEEP, 4);  // wake (read-modify-write keeps the request)
    eq.run_until(eq.now() + 1'000'000);
    EXPECT_EQ(adc.conversions(), 1u);
    EXPECT_EQ(adc.read(DAT, 4), 77u);
}

TEST_F(AdcModel, SleepStopsAConversionInProgress) {
    adc.write(CON, Adc::CON_START, 4);
    // 1 ns after the begin, so the sleep hits a conversion that is already running.
    eq.run_until(adc.adc_clock_ns() + 1);
    adc.write(CON, Adc::CON_SLEEP, 4);
    eq.run_until(1'000'000);
    EXPECT_FALSE(con() & Adc::CON_FLAG);
    // Only finished conversions are counted, so the stopped one leaves no trace in the count, the
    // flag or the interrupts.
    EXPECT_EQ(adc.conversions(), 0u);
    EXPECT_TRUE(irq.bits.empty());
}

TEST_F(AdcModel, ReadStartConvertsOnEveryReadOfTheData) {
    volts[0] = volts_for(10);
    adc.write(CON, Adc::CON_READ_START, 4);
    eq.run_until(1'000'000);
    EXPECT_EQ(adc.conversions(), 0u) << "setting the bit alone starts nothing";
    adc.read(DAT, 4);  // the first read gives the old value and starts a conversion
    eq.run_until(eq.now() + 1'000'000);
    EXPECT_EQ(adc.conversions(), 1u);
    volts[0] = volts_for(20);
    // This read still returns the old result, 10, and starts the conversion that samples the new
    // voltage.
    EXPECT_EQ(adc.read(DAT, 4), 10u);
    eq.run_until(eq.now() + 1'000'000);
    EXPECT_EQ(adc.read(DAT, 4), 20u);
    // The read just above has started a third conversion, but no time has passed, so the count is
    // still 2.
    EXPECT_EQ(adc.conversions(), 2u);
}

TEST_F(AdcModel, FlagAndDataAreReadOnly) {
    // This write also clears the sleep bit, but without a start bit nothing converts that could
    // raise the flag.
    adc.write(CON, Adc::CON_FLAG, 4);
    EXPECT_FALSE(con() & Adc::CON_FLAG);
    adc.write(DAT, 0x155, 4);
    EXPECT_EQ(adc.read(DAT, 4), 0u);
}

TEST_F(AdcModel, WithdrawnRequestDoesNotConvert) {
    adc.write(CON, Adc::CON_START, 4);
    // No time passes between the two writes, so the request is gone before its first ADC clock is
    // over.
    adc.write(CON, 0, 4);
    eq.run_until(1'000'000);
    EXPECT_EQ(adc.conversions(), 0u);
}

}  // namespace
}  // namespace sim
