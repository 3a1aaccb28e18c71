// The real-time clock driver: register sequences, BCD conversion and the double read at a
// minute's turn.
#include <gtest/gtest.h>

#include <vector>

#include "recording_bus.h"
#include "rtc.h"
#include "s3cev40.h"
#include "system.h"

namespace {

// Does nothing when called. The tests need just its address, to see which handler pISR_TICK holds.
void tick_handler() {}

// The whole write log is compared, so order, count and values all matter. RTCCON goes from 0x8 to
// 0x9 before the first BCD register and back to 0x8 after the last alarm register: bit 0 is set
// only while those registers are loaded, and bit 3 survives both writes.
TEST(RtcInit, DisablesAlarmAndResetLoadsTheStartTimeAndEnablesTheTick) {
    RecordingBus bus;
    bus.set(RTCCON.address, 0x8);  // another bit of RTCCON set, to see it kept
    rtc_init();
    EXPECT_EQ(bus.writes(), (std::vector<RegWrite>{
                                {TICNT.address, 0x80},   {RTCALM.address, 0},    {RTCRST.address, 0},
                                {RTCCON.address, 0x9},   {BCDYEAR.address, 0x13}, {BCDMON.address, 0x01},
                                {BCDDAY.address, 0x03},  {BCDDATE.address, 0x01}, {BCDHOUR.address, 0x00},
                                {BCDMIN.address, 0x59},  {BCDSEC.address, 0x00},  {ALMYEAR.address, 0},
                                {ALMMON.address, 0},     {ALMDAY.address, 0},     {ALMHOUR.address, 0},
                                {ALMMIN.address, 0},     {ALMSEC.address, 0},     {RTCCON.address, 0x8},
                            }))
        << describe(bus.writes());
}

TEST(RtcPuttime, WritesEachFieldAsBcdInsideTheEnable) {
    RecordingBus bus;
    // The fields run from seconds up to year, with the day of the month (31) before the weekday
    // (6). The expected writes go the other way, year first, and put the weekday in BCDDATE and
    // the day of the month in BCDDAY.
    rtc_time_t t{58, 59, 23, 31, 6, 12, 99};
    rtc_puttime(&t);
    EXPECT_EQ(bus.writes(), (std::vector<RegWrite>{
                                {RTCCON.address, 1},      {BCDYEAR.address, 0x99}, {BCDMON.address, 0x12},
                                {BCDDAY.address, 0x31},   {BCDDATE.address, 0x06}, {BCDHOUR.address, 0x23},
                                {BCDMIN.address, 0x59},   {BCDSEC.address, 0x58},  {RTCCON.address, 0},
                            }))
        << describe(bus.writes());
}

TEST(RtcPuttime, ValuesAboveNinetyNineStayInsideTheRegistersByte) {
    RecordingBus bus;
    rtc_time_t t{0, 0, 0, 1, 1, 1, 165};  // (16 << 4) | 5 would need nine bits
    rtc_puttime(&t);
    // 16 << 4 is 256, and with the 5 it makes 0x105; only the low byte, 0x05, may reach the
    // register.
    EXPECT_EQ(bus.writes_to(BCDYEAR.address), (std::vector<RegWrite>{{BCDYEAR.address, 0x05}}));
}

TEST(RtcGettime, ReadsEveryFieldOnceAndConvertsFromBcd) {
    RecordingBus bus;
    bus.set(BCDYEAR.address, 0x24);
    bus.set(BCDMON.address, 0x02);
    bus.set(BCDDAY.address, 0x29);
    bus.set(BCDDATE.address, 0x05);
    bus.set(BCDHOUR.address, 0x17);
    bus.set(BCDMIN.address, 0x08);
    bus.set(BCDSEC.address, 0xFFFFFF42);  // bits above the byte are not part of the value
    rtc_time_t t{};
    rtc_gettime(&t);
    EXPECT_EQ(t.year, 24);
    EXPECT_EQ(t.mon, 2);
    EXPECT_EQ(t.mday, 29);
    EXPECT_EQ(t.wday, 5);
    EXPECT_EQ(t.hour, 17);
    EXPECT_EQ(t.min, 8);
    EXPECT_EQ(t.sec, 42);
    // RTCCON is left out so that the list holds just the clock fields. Seconds come last: a
    // nonzero value there, 42 here, shows that no minute turned during the pass, so one pass is
    // enough.
    std::vector<uint32_t> order;
    for (const auto& a : bus.log)
        if (a.kind == Access::Read && a.addr != RTCCON.address) order.push_back(a.addr);
    EXPECT_EQ(order, (std::vector<uint32_t>{BCDYEAR.address, BCDMON.address, BCDDAY.address, BCDDATE.address,
                                            BCDHOUR.address, BCDMIN.address, BCDSEC.address}));
    EXPECT_EQ(bus.writes(), (std::vector<RegWrite>{{RTCCON.address, 1}, {RTCCON.address, 0}}));
}

TEST(RtcGettime, SecondsOfZeroReadEverythingAgain) {
    RecordingBus bus;
    // The minute carries between the first pass's reads: 10:59 read, then seconds 00.
    bus.queue(BCDHOUR.address, {0x10, 0x11});
    // Each read takes the next queued value. The first pass sees 10:59:00 and the second 11:00:00;
    // keeping the first would leave the time a minute behind.
    bus.queue(BCDMIN.address, {0x59, 0x00});
    bus.queue(BCDSEC.address, {0x00, 0x00});
    rtc_time_t t{};
    rtc_gettime(&t);
    EXPECT_EQ(t.hour, 11);
    EXPECT_EQ(t.min, 0);
    EXPECT_EQ(t.sec, 0);
    // The year is the first field of a pass, so its reads count the passes. The second pass also
    // finds seconds of 0 and must not start a third.
    size_t reads = 0;
    for (const auto& a : bus.log)
        if (a.kind == Access::Read && a.addr == BCDYEAR.address) reads++;
    EXPECT_EQ(reads, 2u);
}

// A tick count given to rtc_open and the value TICNT must then hold.
struct OpenCase {
    uint8 tick_count;
    uint32 ticnt;
};
class RtcOpen : public ::testing::TestWithParam<OpenCase> {};
// The pending tick is acknowledged before it is unmasked, so an old request cannot fire at once,
// and the count starts last. With every mask bit set beforehand, the INTMSK write shows exactly
// which two bits are cleared.
TEST_P(RtcOpen, InstallsAcknowledgesUnmasksThenStartsTheTick) {
    RecordingBus bus;
    bus.set(INTMSK.address, 0xFFFFFFFF);
    rtc_open(tick_handler, GetParam().tick_count);
    EXPECT_EQ(bus.writes(), (std::vector<RegWrite>{{I_ISPC.address, BIT_TICK},
                                                   {INTMSK.address, 0xFFFFFFFF & ~(BIT_GLOBAL | BIT_TICK)},
                                                   {TICNT.address, GetParam().ticnt}}));
    EXPECT_EQ(static_cast<pisr_t>(pISR_TICK), &tick_handler);
}
// Bit 7 is set whatever the count: 127 (0x7F) gives 0xFF, 0 gives 0x80, and 0x85, which has it
// already, stays 0x85.
constexpr OpenCase kOpen[] = {{127, 0xFF}, {0, 0x80}, {0x85, 0x85}};
INSTANTIATE_TEST_SUITE_P(Rtc, RtcOpen, ::testing::ValuesIn(kOpen));

TEST(RtcClose, StopsTheTickMasksItAndRestoresTheDefault) {
    RecordingBus bus;
    // Starting with nothing masked shows that closing sets BIT_TICK alone and leaves BIT_GLOBAL
    // clear.
    bus.set(INTMSK.address, 0);
    // Another handler has to be in place first, or the return to isr_TICK_dummy would prove
    // nothing.
    pISR_TICK = tick_handler;
    rtc_close();
    EXPECT_EQ(bus.writes(), (std::vector<RegWrite>{{TICNT.address, 0}, {INTMSK.address, BIT_TICK}}));
    EXPECT_EQ(static_cast<pisr_t>(pISR_TICK), &isr_TICK_dummy);
}

}  // namespace
