// The register layer on the host, and the recording bus the unit tests rely on.
#include <gtest/gtest.h>

#include "recording_bus.h"
#include "s3cev40.h"

namespace {

// Each case declares a RecordingBus before it touches a register; accesses through the register
// objects then land in that bus, which logs them and supplies the values read. The checks compare
// logged addresses, values and widths, or what a read gives back. This empty function only gives a
// handler slot an address to hold.
void handler_a() {}

TEST(RegisterLayer, ReadModifyWriteKeepsTheOtherBits) {
    RecordingBus bus;
    bus.set(PDATB.address, 0xFFFFF9FFu);  // every other bit set
    // Bits 9 and 10 start clear: the OR raises both, then the AND drops bit 9 alone, so a bit lost
    // elsewhere would show as a zero.
    PDATB |= 0x600;
    PDATB &= ~0x200u;
    EXPECT_EQ(bus.writes(), (std::vector<RegWrite>{{PDATB.address, 0xFFFFFFFFu}, {PDATB.address, 0xFFFFFDFFu}}));
    EXPECT_EQ(static_cast<uint32>(PDATB), 0xFFFFFDFFu);
}

TEST(RegisterLayer, AccessWidthFollowsTheRegisterType) {
    RecordingBus bus;
    SEGS = 0x75;
    UTXH0 = 'A';
    INTMSK = 0xFFFFFFFF;
    (void)KEYPAD_LATCH.read(0x1C);
    // Fatal on a mismatch, because the indexing below would run past a shorter log.
    ASSERT_EQ(bus.log.size(), 4u);
    EXPECT_EQ(bus.log[0], (Access{Access::Write, 0x02140000u, 0x75u, 1}));
    EXPECT_EQ(bus.log[1], (Access{Access::Write, 0x01D00020u, 'A', 1}));
    EXPECT_EQ(bus.log[2], (Access{Access::Write, 0x01E0000Cu, 0xFFFFFFFFu, 4}));
    EXPECT_EQ(bus.log[3], (Access{Access::Read, 0x0600001Cu, 0u, 1}));
}

TEST(RegisterLayer, HandlerSlotsHoldHostFunctions) {
    RecordingBus bus;
    pISR_TIMER0 = handler_a;
    EXPECT_EQ(static_cast<pisr_t>(pISR_TIMER0), &handler_a);
    EXPECT_EQ(pISR_TIMER0.address, 0x0C7FFF54u);
    EXPECT_TRUE(bus.log.empty()) << "the handler table is RAM, not a register";
}

TEST(RecordingBus, QueuedReadsAnswerInTurnAndTheLastRepeats) {
    RecordingBus bus;
    bus.queue(TCNTO3.address, {0, 5, 0});
    // Without this the 99 written below would be read back, as WTCON's value is in the next case.
    bus.keep_reads(TCNTO3.address);
    EXPECT_EQ(static_cast<uint32>(TCNTO3), 0u);
    TCNTO3 = 99;  // kept: a write does not change what the status reads
    EXPECT_EQ(static_cast<uint32>(TCNTO3), 5u);
    EXPECT_EQ(static_cast<uint32>(TCNTO3), 0u);
    EXPECT_EQ(static_cast<uint32>(TCNTO3), 0u);
    EXPECT_EQ(bus.writes_to(TCNTO3.address), (std::vector<RegWrite>{{TCNTO3.address, 99}}));
}

TEST(RecordingBus, UnsetAddressesReadZeroAndWritesAreReadBack) {
    RecordingBus bus;
    EXPECT_EQ(static_cast<uint32>(WTCON), 0u);
    WTCON = 0x21;
    EXPECT_EQ(static_cast<uint32>(WTCON), 0x21u);
}

}  // namespace
