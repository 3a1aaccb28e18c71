// Register use of the ADC, touch panel and keypad drivers against a recording bus: the
// mean of five conversions, the panel's drive sequence, the keypad's row scan, and the
// interrupt attachment of all three.
#include <gtest/gtest.h>

#include <vector>

#include "BSP/src/ts_internal.h"
#include "adc.h"
#include "keypad.h"
#include "recording_bus.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "ts.h"

namespace {

// A converter behind the recording bus: a write that sets the start bit begins a conversion
// that reads back, in turn, as "requested" (start 1, the previous end flag still 1), "begun"
// (start 0, flag 0) and "ended" (flag 1). ADCDAT answers from its queue. A driver that
// looked at the flag before the start bit cleared would read ADCDAT too early and be seen.
class AdcBus : public RecordingBus {
public:
    int phase = 3;  // 3: idle with the flag set
    int early_reads = 0;
    std::vector<uint32_t> selects;  // the input of each start

    AdcBus() {
        keep_reads(ADCCON.address);
        keep_reads(ADCDAT.address);
        on_read[ADCCON.address] = [this] {
            uint32_t sel = con_ & (7u << ADCCON_SEL_SHIFT);
            uint32_t v = phase == 0 ? sel | ADCCON_ENABLE_START | ADCCON_FLAG : phase == 1 ? sel : sel | ADCCON_FLAG;
            set(ADCCON.address, v | (con_ & (ADCCON_SLEEP | ADCCON_READ_START)));
            if (phase < 2) phase++;
            if (phase == 2) phase = 3;
        };
        on_read[ADCDAT.address] = [this] {
            if (phase != 3) early_reads++;
        };
    }
    void write(uint32 addr, uint32 value, unsigned size) override {
        RecordingBus::write(addr, value, size);
        if (addr == ADCCON.address) {
            con_ = value;
            if (value & ADCCON_ENABLE_START) {
                phase = 0;
                selects.push_back((value >> ADCCON_SEL_SHIFT) & 7u);
            }
        }
    }

private:
    uint32_t con_ = ADCCON_SLEEP;
};

TEST(AdcSample, FloorOfTheMeanOfFiveConversions) {
    struct {
        std::vector<uint32_t> data;
        uint16_t mean;
    } cases[] = {
        {{100, 101, 101, 101, 101}, 100},       // 504 / 5
        {{1023, 1023, 1023, 1023, 1023}, 1023},
        {{0xFC00 | 7, 7, 7, 7, 7}, 7},          // bits above the ten of the result are dropped
        {{0, 0, 0, 0, 4}, 0},
    };
    for (const auto& c : cases) {
        AdcBus bus;
        bus.queue(ADCDAT.address, c.data);
        EXPECT_EQ(adc_getSample(ADC_AIN1), c.mean);
        EXPECT_EQ(bus.early_reads, 0);
        // The first start only selects the input; five more each give one reading.
        EXPECT_EQ(bus.selects, std::vector<uint32_t>(6, 1));
        int dat_reads = 0;
        for (const auto& a : bus.log)
            if (a.kind == ::Access::Read && a.addr == ADCDAT.address) dat_reads++;
        EXPECT_EQ(dat_reads, 5);
    }
}

TEST(AdcSample, SelectsWithTheTwoLowBitsAndWakesTheConverterWithoutChangingState) {
    AdcBus bus;
    adc_init();
    EXPECT_EQ(adc_status(), OFF);
    EXPECT_EQ(bus.writes_to(ADCPSR.address), (std::vector<RegWrite>{{ADCPSR.address, 0x13}}));
    bus.clear();
    adc_getSample(ADC_AIN6);
    ASSERT_FALSE(bus.writes_to(ADCCON.address).empty());
    // One whole write: input 2, sleep and start-on-read clear, start.
    EXPECT_EQ(bus.writes_to(ADCCON.address).front().value, (2u << ADCCON_SEL_SHIFT) | ADCCON_ENABLE_START);
    EXPECT_EQ(adc_status(), OFF);
    adc_on();
    EXPECT_EQ(adc_status(), ON);
}

TEST(AdcPower, SleepBitIsChangedByReadModifyWrite) {
    RecordingBus bus;
    bus.set(ADCCON.address, 0x1E);  // other bits filled
    adc_off();
    EXPECT_EQ(bus.writes_to(ADCCON.address), (std::vector<RegWrite>{{ADCCON.address, 0x3E}}));
    bus.clear();
    adc_on();
    EXPECT_EQ(bus.writes_to(ADCCON.address), (std::vector<RegWrite>{{ADCCON.address, 0x1E}}));
}

TEST(TsScan, DrivesXThenYThenStandbyKeepingTheOtherPinsOfPortE) {
    AdcBus bus;
    bus.set(PDATE.address, 0x1B0 | 0x0F);  // standby, with pins 8 and 3..0 high
    bus.queue(ADCDAT.address, {300, 300, 300, 300, 300, 700, 700, 700, 700, 700});
    uint16 vx = 0, vy = 0;
    ts_scan(&vx, &vy);
    EXPECT_EQ(vx, 300);
    EXPECT_EQ(vy, 700);
    EXPECT_EQ(bus.selects, (std::vector<uint32_t>{1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0}));
    const std::vector<RegWrite> expect = {
        {PDATE.address, 0x1FF}, {PDATE.address, 0x16F},  // X: set 0x60, then clear 0x90
        {PDATE.address, 0x1FF}, {PDATE.address, 0x19F},  // Y: set 0x90, then clear 0x60
        {PDATE.address, 0x1BF}, {PDATE.address, 0x1BF},  // standby: set 0xB0, then clear 0x40
    };
    EXPECT_EQ(bus.writes_to(PDATE.address), expect) << describe(bus.writes_to(PDATE.address));
}

TEST(TsPressed, TouchLineIsActiveLow) {
    RecordingBus bus;
    bus.set(PDATG.address, 0xFF & ~(1u << 2));
    EXPECT_NE(ts_pressed(), 0);
    bus.set(PDATG.address, 1u << 2);
    EXPECT_EQ(ts_pressed(), 0);
}

// Keys down, as the latch's rows read them; lowest code wins.
struct ScanCase {
    std::vector<int> down;
    uint8_t code;
};

void set_keys(RecordingBus& bus, const std::vector<int>& down) {
    const uint32_t rows[4] = {0x1C, 0x1A, 0x16, 0x0E};
    for (int r = 0; r < 4; r++) {
        uint32_t v = 0xFF;
        for (int k : down)
            if (k / 4 == r) v &= ~(1u << (3 - k % 4));
        bus.set(KEYPAD_ADDR + rows[r], v);
    }
}

TEST(KeypadScan, LowestCodeWinsAndNoKeyIsFailure) {
    const ScanCase cases[] = {
        {{}, KEYPAD_FAILURE}, {{0x5, 0xE}, 0x5}, {{0x2, 0x1}, 0x1}, {{0x3, 0x0}, 0x0},
        {{0xF}, 0xF},         {{0xC, 0xB}, 0xB}, {{0x7}, 0x7},      {{0xA, 0x9, 0x8}, 0x8},
    };
    for (const auto& c : cases) {
        RecordingBus bus;
        set_keys(bus, c.down);
        EXPECT_EQ(keypad_scan(), c.code) << "keys down: " << c.down.size();
    }
}

TEST(KeypadScan, UpperBitsOfTheLatchAreIgnored) {
    RecordingBus bus;
    set_keys(bus, {});
    bus.set(KEYPAD_ADDR + 0x1C, 0x0F);  // upper bits low, no key of row 0 down
    bus.set(KEYPAD_ADDR + 0x16, 0x0D);  // key 0xA down
    EXPECT_EQ(keypad_scan(), 0xA);
}

TEST(Keypad, InitSetsEint1ToFallingEdgeKeepingTheOtherLines) {
    RecordingBus bus;
    bus.set(EXTINT.address, 0xFFFFFFFF);
    bus.set(TCNTO3.address, 0xFFFF);  // the delay calibration's stopwatch is running
    bus.keep_reads(TCNTO3.address);
    keypad_init();
    EXPECT_EQ(bus.writes_to(EXTINT.address), (std::vector<RegWrite>{{EXTINT.address, 0xFFFFFF2F}}));
    bus.clear();
    bus.set(PDATG.address, 0xFD);
    EXPECT_NE(keypad_pressed(), 0);
    bus.set(PDATG.address, 0x02);
    EXPECT_EQ(keypad_pressed(), 0);
}

TEST(Keypad, ZeroTimeOutGivesUpAtOnce) {
    RecordingBus bus;
    set_keys(bus, {0x3});
    bus.set(PDATG.address, 0x00);  // a key is down
    EXPECT_EQ(keypad_timeout_getchar(0), KEYPAD_TIMEOUT);
    uint16 x = 7, y = 9;
    EXPECT_EQ(ts_timeout_getpos(&x, &y, 0), TS_TIMEOUT);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 9);
}

// Limits above what timer 3's 16-bit count of 0.1 ms holds are cut to 6553 ms. Timer 3 here
// has run out at once, so both reads give up straight after starting it.
TEST(TimeOuts, LongLimitsAreCutTo6553Ms) {
    for (int which = 0; which < 2; which++) {
        RecordingBus bus;
        bus.keep_reads(TCNTO3.address);
        bus.queue(TCNTO3.address, {0xFFFF, 0});  // loaded and running, then run out
        uint16 x = 1, y = 2;
        if (which == 0)
            EXPECT_EQ(ts_timeout_getpos(&x, &y, 60000), TS_TIMEOUT);
        else
            EXPECT_EQ(keypad_timeout_getchar(10000), KEYPAD_TIMEOUT);
        EXPECT_EQ(bus.writes_to(TCNTB3.address), (std::vector<RegWrite>{{TCNTB3.address, 65530}}));
    }
}

// open installs the handler, clears the pending bit and unmasks; close masks and puts the
// default handler back; no other slot or mask bit changes.
struct AttachCase {
    const char* name;
    void (*open)(pisr_t);
    void (*close)();
    pisr_t (*slot)();
    pisr_t dummy;
    uint32_t bit;
};

void my_isr() {}

TEST(InterruptAttachment, OpenAndCloseTouchOnlyTheirSlotAndBit) {
    const AttachCase cases[] = {
        {"adc", adc_open, adc_close, [] { return pISR_ADC.read(); }, isr_ADC_dummy, BIT_ADC},
        {"ts", ts_open, ts_close, [] { return pISR_TS.read(); }, isr_TS_dummy, BIT_TS},
        {"keypad", keypad_open, keypad_close, [] { return pISR_KEYPAD.read(); }, isr_KEYPAD_dummy, BIT_KEYPAD},
    };
    for (const auto& c : cases) {
        RecordingBus bus;
        pISR_TIMER0 = isr_TIMER0_dummy;
        bus.set(INTMSK.address, BIT_ALLMSK);
        c.open(my_isr);
        EXPECT_EQ(c.slot(), my_isr) << c.name;
        EXPECT_EQ(bus.writes(), (std::vector<RegWrite>{{I_ISPC.address, c.bit},
                                                       {INTMSK.address, BIT_ALLMSK & ~(BIT_GLOBAL | c.bit)}}))
            << c.name;
        bus.clear();
        bus.set(INTMSK.address, 0);
        c.close();
        EXPECT_EQ(c.slot(), c.dummy) << c.name;
        EXPECT_EQ(bus.writes(), (std::vector<RegWrite>{{INTMSK.address, c.bit}})) << c.name;
        EXPECT_EQ(pISR_TIMER0.read(), isr_TIMER0_dummy);
    }
}

}  // namespace
