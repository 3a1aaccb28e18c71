// The interrupt controller against the behaviour the firmware relies on: masks with the
// global bit, pending and in-service flags, acknowledge by I_ISPC, FIQ routing, vectors.
#include <gtest/gtest.h>

#include <vector>

#include "chip/intc.h"

namespace sim {
namespace {

// Exercises the interrupt controller by itself, with no board, bus or passing time. A request sets
// a pending bit; INTMSK, INTMOD and INTCON decide whether it reaches a line, and which one.
// Acknowledging picks a source by priority, marks it in service and returns its bit number, or -1
// when there is none to serve. A write to I_ISPC or F_ISPC then ends the service and drops the
// pending bit, and until that is done no further IRQ is served. The priority tests change the
// rankings and watch which source the acknowledge picks.
constexpr uint32_t INTCON = Intc::INTCON, INTPND = Intc::INTPND, INTMOD = Intc::INTMOD, INTMSK = Intc::INTMSK,
                   I_PSLV = Intc::I_PSLV, I_PMST = Intc::I_PMST, I_CSLV = Intc::I_CSLV, I_CMST = Intc::I_CMST,
                   I_ISPR = Intc::I_ISPR, I_ISPC = Intc::I_ISPC, F_ISPR = Intc::F_ISPR, F_ISPC = Intc::F_ISPC;
using irq::ADC, irq::EINT0, irq::EINT1, irq::TICK, irq::TIMER0;
// A mask bit above those of the sources. While it is set no IRQ reaches the core, whatever the
// sources' own bits say.
constexpr uint32_t GLOBAL = irq::kGlobal;

struct ResetCase {
    uint32_t offset;
    uint32_t value;
};
// 0x1B is 00 01 10 11 in binary: two bits per source, the first source in the top pair, with 0
// served first. The low byte of I_PMST ranks the four groups in the same way, and the 0x1F above
// it holds the fixed-priority flags of the four slaves and the master.
constexpr ResetCase kResetCases[] = {
    {INTCON, 0x7}, {INTPND, 0}, {INTMOD, 0}, {INTMSK, 0x07FFFFFF}, {I_PSLV, 0x1B1B1B1B},
    {I_PMST, 0x1F1B}, {I_CSLV, 0x1B1B1B1B}, {I_CMST, 0x1F1B}, {I_ISPR, 0}, {F_ISPR, 0},
};

class IntcReset : public ::testing::TestWithParam<ResetCase> {};
TEST_P(IntcReset, ReadsTheChipsResetValue) {
    Intc m;
    m.write(INTMSK, 0, 4);  // disturb, then reset
    m.write(INTCON, 0, 4);
    m.reset();
    EXPECT_EQ(m.read(GetParam().offset, 4), GetParam().value) << "offset 0x" << std::hex << GetParam().offset;
}
INSTANTIATE_TEST_SUITE_P(Registers, IntcReset, ::testing::ValuesIn(kResetCases));

// The start-up's set-up: vectored IRQ, FIQ line off, every source an IRQ.
Intc configured() {
    Intc m;
    // Leaves just bit 0 set, which holds the FIQ line off. INTMSK keeps its reset value with
    // everything masked, so a test has to clear bits there before it can see an IRQ.
    m.write(INTCON, 1, 4);
    m.write(INTMOD, 0, 4);
    return m;
}

TEST(Intc, RequestIsPendingButReachesTheCoreOnlyWhenSourceAndGlobalAreUnmasked) {
    Intc m = configured();
    m.request(TIMER0);
    // Masks act on the line and not on the pending flag, so the request is recorded while still
    // masked.
    EXPECT_EQ(m.read(INTPND, 4), 1u << TIMER0);
    EXPECT_FALSE(m.irq_line());
    m.write(INTMSK, 0x07FFFFFF & ~(1u << TIMER0), 4);  // source unmasked, global still masked
    EXPECT_FALSE(m.irq_line());
    m.write(INTMSK, 0x07FFFFFF & ~(1u << TIMER0) & ~GLOBAL, 4);
    EXPECT_TRUE(m.irq_line());
    EXPECT_FALSE(m.fiq_line());
    m.write(INTMSK, 0x07FFFFFF & ~GLOBAL, 4);  // the other way round: source masked again
    // ADC is open but was not requested, and TIMER0 is pending but masked. An open bit must not
    // let another source's request through.
    m.write(INTMSK, 0x07FFFFFF & ~GLOBAL & ~(1u << ADC), 4);
    EXPECT_FALSE(m.irq_line());
}

TEST(Intc, IrqLineDisabledInIntconHoldsTheRequest) {
    Intc m;
    m.write(INTCON, 0x7 & ~1u, 4);  // IRQ line off (bit 1 set)
    m.write(INTMSK, 0, 4);
    m.request(TIMER0);
    EXPECT_FALSE(m.irq_line());
    // No second request is made: the pending bit outlived the disabled line and raises it as soon
    // as INTCON allows.
    m.write(INTCON, 1, 4);
    EXPECT_TRUE(m.irq_line());
}

TEST(Intc, AcknowledgeServesTheHighestBitFirstAndIspcEndsTheService) {
    Intc m = configured();
    m.write(INTMSK, 0, 4);
    m.request(TIMER0);
    m.request(TICK);
    EXPECT_EQ(m.acknowledge_irq(), static_cast<int>(TICK));
    EXPECT_EQ(m.read(I_ISPR, 4), 1u << TICK);
    EXPECT_FALSE(m.irq_line()) << "no second IRQ while one is in service";
    EXPECT_EQ(m.acknowledge_irq(), -1);

    // One write clears TICK in both I_ISPR and INTPND, which frees the line for the waiting
    // TIMER0.
    m.write(I_ISPC, 1u << TICK, 4);
    EXPECT_EQ(m.read(I_ISPR, 4), 0u);
    EXPECT_EQ(m.read(INTPND, 4), 1u << TIMER0);
    EXPECT_TRUE(m.irq_line());
    EXPECT_EQ(m.acknowledge_irq(), static_cast<int>(TIMER0));
    m.write(I_ISPC, 1u << TIMER0, 4);
    EXPECT_EQ(m.read(INTPND, 4), 0u);
    EXPECT_FALSE(m.irq_line());
}

TEST(Intc, IspcClearsOnlyTheBitsWritten) {
    Intc m = configured();
    m.write(INTMSK, 0, 4);
    m.request(EINT1);
    m.request(TIMER0);
    ASSERT_EQ(m.acknowledge_irq(), static_cast<int>(EINT1));
    // The start-up writes 0x01E00024: bits 2, 5 and 21..24, not timer 0's.
    m.write(I_ISPC, 0x01E00024, 4);
    // The value covers EINT1, bit 24, so its service is over. Its other bits belong to sources
    // that were not pending and change nothing.
    EXPECT_EQ(m.read(I_ISPR, 4), 0u);
    EXPECT_EQ(m.read(INTPND, 4), 1u << TIMER0);
}

TEST(Intc, RequestDuringServiceStaysPendingAndIsServedAfterwards) {
    Intc m = configured();
    m.write(INTMSK, 0, 4);
    m.request(TIMER0);
    ASSERT_EQ(m.acknowledge_irq(), static_cast<int>(TIMER0));
    // Both requests use the same pending bit. A second one raised before this write would merge
    // with the first and be cleared along with it.
    m.write(I_ISPC, 1u << TIMER0, 4);  // the tick handler acknowledges first...
    m.request(TIMER0);                 // ...so a tick arriving during the handler is kept
    EXPECT_TRUE(m.irq_line());
}

TEST(Intc, IntmodRoutesASourceToTheFiqLine) {
    Intc m;
    m.write(INTCON, 0, 4);  // both lines on
    m.write(INTMOD, 1u << EINT1, 4);
    m.write(INTMSK, 0, 4);
    // Already true with nothing requested: it reports what the set-up allows, not what is pending.
    EXPECT_TRUE(m.fiq_possible());
    m.request(EINT1);
    m.request(TIMER0);
    EXPECT_TRUE(m.fiq_line());
    EXPECT_TRUE(m.irq_line());
    EXPECT_EQ(m.acknowledge_fiq(), static_cast<int>(EINT1));
    EXPECT_EQ(m.read(F_ISPR, 4), 1u << EINT1);
    EXPECT_FALSE(m.fiq_line());
    EXPECT_EQ(m.acknowledge_irq(), static_cast<int>(TIMER0)) << "the IRQ is served independently";
    m.write(I_ISPC, 1u << EINT1, 4);  // the IRQ clear does not end an FIQ's service
    EXPECT_EQ(m.read(F_ISPR, 4), 1u << EINT1);
    m.write(F_ISPC, 1u << EINT1, 4);
    EXPECT_EQ(m.read(F_ISPR, 4), 0u);
    // TIMER0 was acknowledged above but I_ISPC was not written for it, so it is still pending. An
    // acknowledge alone does not clear a request.
    EXPECT_EQ(m.read(INTPND, 4), 1u << TIMER0);
}

TEST(Intc, FiqLineDisabledAtReset) {
    Intc m;
    m.write(INTMOD, 1u << EINT1, 4);
    m.write(INTMSK, 0, 4);
    m.request(EINT1);
    // INTCON starts at 7, and its bit 0 keeps the FIQ line off even though EINT1 is routed and
    // unmasked.
    EXPECT_FALSE(m.fiq_line());
    EXPECT_FALSE(m.fiq_possible());
}

TEST(Intc, VectoredModeAndEntryAddresses) {
    Intc m;
    EXPECT_FALSE(m.vectored()) << "non-vectored at reset";
    EXPECT_EQ(m.irq_vector(TIMER0), 0x18u) << "every IRQ enters at the IRQ vector";
    m.write(INTCON, 1, 4);
    EXPECT_TRUE(m.vectored());
    EXPECT_EQ(m.irq_vector(TIMER0), 0x54u);
    // Entries lie one 4-byte word apart in bit order from 0x20. EINT0, bit 25, gets 0x20 + 25 * 4
    // = 0x84, and 0x54 is 13 words in.
    EXPECT_EQ(Intc::vector_address(ADC), 0x20u);
    EXPECT_EQ(Intc::vector_address(TIMER0), 0x54u);
    EXPECT_EQ(Intc::vector_address(EINT0), 0x84u);
}

TEST(Intc, ReadOnlyRegistersIgnoreWritesAndPriorityRegistersAreStored) {
    Intc m = configured();
    m.write(INTPND, 0xFFFFFFFF, 4);
    m.write(I_ISPR, 0xFFFFFFFF, 4);
    EXPECT_EQ(m.read(INTPND, 4), 0u);
    EXPECT_EQ(m.read(I_ISPR, 4), 0u);
    m.write(I_PMST, 0x1F1B, 4);
    m.write(I_PSLV, 0x12345678, 4);
    EXPECT_EQ(m.read(I_PSLV, 4), 0x12345678u);
    // A write to I_PSLV also loads I_CSLV, the current ranking that rotation works on.
    EXPECT_EQ(m.read(I_CSLV, 4), 0x12345678u);
}

// The order in which the controller serves every pending source, each served and cleared
// in turn (all 26 requested at once and unmasked).
std::vector<int> service_order(Intc& m) {
    m.write(INTMSK, 0, 4);
    for (unsigned b = 0; b < irq::kSources; b++) m.request(b);
    std::vector<int> order;
    // Runs until the acknowledge returns -1, which here means that nothing is left pending.
    for (int bit; (bit = m.acknowledge_irq()) >= 0;) {
        order.push_back(bit);
        // Needed for the loop to go on: with a source still in service the next acknowledge gives
        // -1, and the list would end after one entry.
        m.write(I_ISPC, 1u << bit, 4);
    }
    return order;
}

TEST(IntcPriority, ResetValuesServeEint0FirstAndAdcLast) {
    Intc m = configured();
    std::vector<int> want;
    for (int b = irq::kSources - 1; b >= 0; b--) want.push_back(b);
    EXPECT_EQ(service_order(m), want);
}

// Fixed priorities programmed in I_PSLV / I_PMST: which of the pending sources wins.
struct PriorityCase {
    const char* what;
    // pslv has one byte per group, A in the top byte and D in the bottom one. The low byte of pmst
    // ranks A to D, with A in its top pair.
    uint32_t pslv, pmst;
    std::vector<unsigned> pending;
    int winner;
};
// 0xE4 is 11 10 01 00, which gives EINT0 priority 3 and EINT3 priority 0. 0x93 is 10 01 00 11,
// which puts TIMER2 at 0. In the master, 0x63 is 01 10 00 11, so group C has 0 and WDT beats TICK
// in group B. The master compares groups and not single sources, so EINT0 beats TICK although it
// is last in its own reversed slave.
const PriorityCase kPriorityCases[] = {
    {"group A's slave reversed: EINT3 before EINT0", 0xE41B1B1B, 0x1F1B, {EINT0, EINT1, irq::EINT3}, irq::EINT3},
    {"group D's slave: TIMER2 first", 0x1B1B1B93, 0x1F1B, {TIMER0, irq::TIMER1, irq::TIMER2}, irq::TIMER2},
    {"master reversed: group D (TIMER0) before group A (EINT0)", 0x1B1B1B1B, 0x1FE4, {EINT0, TIMER0}, TIMER0},
    {"master: group C (WDT) before group B (TICK)", 0x1B1B1B1B, 0x1F63, {TICK, irq::WDT}, irq::WDT},
    {"the group's best source is served even when it is low in its slave", 0xE41B1B1B, 0x1F1B, {EINT0, TICK}, EINT0},
    {"TIMER4 and below come after every group", 0x1B1B1B1B, 0x1FE4, {irq::TIMER4, irq::TIMER3}, irq::TIMER3},
    {"the ungrouped ten keep their order", 0x1B1B1B1B, 0x1F1B, {ADC, irq::URXD0, irq::TIMER5}, irq::TIMER5},
    {"equal priorities: the source listed first", 0x001B1B1B, 0x1F1B, {irq::EINT3, EINT1}, EINT1},
    {"equal master priorities: group A before D", 0x1B1B1B1B, 0x1F00, {TIMER0, irq::EINT2}, irq::EINT2},
};
void PrintTo(const PriorityCase& c, std::ostream* os) { *os << c.what; }
class IntcFixedPriority : public ::testing::TestWithParam<PriorityCase> {};
TEST_P(IntcFixedPriority, ServesTheProgrammedWinner) {
    const PriorityCase& c = GetParam();
    Intc m = configured();
    m.write(I_PSLV, c.pslv, 4);
    m.write(I_PMST, c.pmst, 4);
    m.write(INTMSK, 0, 4);
    for (unsigned b : c.pending) m.request(b);
    // One acknowledge is enough, since the first source served is the winner.
    EXPECT_EQ(m.acknowledge_irq(), c.winner) << c.what;
    EXPECT_EQ(m.read(I_CSLV, 4), c.pslv) << "fixed units do not rotate";
    EXPECT_EQ(m.read(I_CMST, 4), c.pmst);
}
INSTANTIATE_TEST_SUITE_P(Cases, IntcFixedPriority, ::testing::ValuesIn(kPriorityCases));

TEST(IntcPriority, RotatingSlaveMovesTheServedSourceLast) {
    Intc m = configured();
    // A cleared flag makes its unit rotate; bit 11 belongs to group A's slave and bit 12 to the
    // master.
    m.write(I_PMST, 0x1F1B & ~(1u << 11), 4);  // group A's slave rotates
    m.write(INTMSK, 0, 4);
    std::vector<int> served;
    for (int i = 0; i < 5; i++) {
        // The four are requested again in every round, so the source just served competes once
        // more and its new rank alone holds it back.
        for (unsigned b : {EINT0, EINT1, irq::EINT2, irq::EINT3}) m.request(b);
        int bit = m.acknowledge_irq();
        served.push_back(bit);
        m.write(I_ISPC, 1u << bit, 4);
        if (i == 0) {
            // EINT0 (priority 0) now last: 3, and the others up one: 0, 1, 2.
            EXPECT_EQ(m.read(I_CSLV, 4), 0xC61B1B1Bu);
            EXPECT_EQ(m.read(I_PSLV, 4), 0x1B1B1B1Bu) << "the programmed priorities stay";
        }
    }
    // After four rounds the ranking is back where it began, so the fifth serves EINT0 again.
    EXPECT_EQ(served, (std::vector<int>{EINT0, EINT1, irq::EINT2, irq::EINT3, EINT0}));
    m.write(I_PSLV, 0x1B1B1B1B, 4);
    EXPECT_EQ(m.read(I_CSLV, 4), 0x1B1B1B1Bu) << "a write sets the current priorities again";
}

TEST(IntcPriority, RotatingMasterMovesTheServedGroupLast) {
    Intc m = configured();
    m.write(I_PMST, 0x1F1B & ~(1u << 12), 4);  // the master rotates, the slaves are fixed
    m.write(INTMSK, 0, 4);
    m.request(EINT0);
    ASSERT_EQ(m.acknowledge_irq(), static_cast<int>(EINT0));
    m.write(I_ISPC, 1u << EINT0, 4);
    // 0xC6 is 11 00 01 10: A has 3, B 0, C 1 and D 2. The upper byte is 0x0F because the master's
    // fixed flag, bit 12, was cleared.
    EXPECT_EQ(m.read(I_CMST, 4), 0x0FC6u) << "group A last, B C D up one";
    m.request(EINT1);
    m.request(TICK);
    m.request(TIMER0);
    // EINT1 is in group A, now at 3, and TIMER0 in group D, at 2, so TICK in group B at 0 goes
    // ahead of both.
    EXPECT_EQ(m.acknowledge_irq(), static_cast<int>(TICK)) << "group B now first";
    EXPECT_EQ(m.read(I_CSLV, 4), 0x1B1B1B1Bu) << "fixed slaves do not rotate";
}

TEST(Intc, ByteWriteOfIntmskKeepsTheOtherBytes) {
    Intc m;
    // Offset + 3 addresses bits 24 to 31. Writing 0x03 keeps bits 24 and 25 set and clears bit 26,
    // the global one, so 0x07FFFFFF becomes 0x03FFFFFF.
    m.write(INTMSK + 3, 0x03, 1);  // top byte: bits 24..25 and the global bit cleared
    EXPECT_EQ(m.read(INTMSK, 4), 0x03FFFFFFu);
    EXPECT_EQ(m.read(INTMSK + 1, 1), 0xFFu);
}

}  // namespace
}  // namespace sim
