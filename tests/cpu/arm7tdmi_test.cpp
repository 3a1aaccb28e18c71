// The pieces of the core's ARM7TDMI behaviour that stand on their own: which halfwords of
// code have been looked at, which encodings the core lacks, what an aborted access leaves
// in its base register.
#include "cpu/arm7tdmi.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

TEST(CodeScan, KnowsWhatWasLookedAtAcrossWordsOfItsBitmapAndForgetsWhatChanged) {
    CodeScan s(0, 0x1000, 0x0C000000, 0x800000);
    const uint32_t a = 0x0C000078;  // halfwords 60..91: across the first two bitmap words
    EXPECT_FALSE(s.covered(a, 64));
    s.mark(a, 64);
    EXPECT_TRUE(s.covered(a, 64));
    EXPECT_TRUE(s.covered(a + 10, 20));
    EXPECT_FALSE(s.covered(a - 2, 4));   // one halfword before it
    EXPECT_FALSE(s.covered(a + 62, 4));  // one after
    EXPECT_TRUE(s.seen(a, 64));  // now remembered
    s.forget(a + 32, 2);
    EXPECT_FALSE(s.covered(a, 64));
    EXPECT_FALSE(s.seen(a, 64));  // forgotten in the table too
    EXPECT_TRUE(s.covered(a, 32));
    EXPECT_TRUE(s.covered(a + 34, 30));
    // Outside ROM and SDRAM nothing runs: nothing to look at.
    EXPECT_TRUE(s.covered(0x08000000, 16));
    // The last halfwords of SDRAM and a range running past its end.
    s.mark(0x0C7FFFFC, 16);
    EXPECT_TRUE(s.covered(0x0C7FFFFC, 4));
    s.forget(0x0C7FFFF0, 0x100);
    EXPECT_FALSE(s.covered(0x0C7FFFFC, 4));
}

TEST(Arm7tdmi, CoprocessorInstructionsAreWhatTheCoreLacksInArmState) {
    struct Case {
        uint32_t insn;
        bool lacks;
    } cases[] = {
        {0xEE100F10, true},   // mrc p15, 0, r0, c0, c0, 0
        {0xEE010F10, true},   // mcr p15, 0, r0, c1, c0, 0
        {0x1E100E10, true},   // mrcne p14
        {0xEE000100, true},   // cdp p1
        {0xED901100, true},   // ldc p1
        {0xEC400F00, true},   // mcrr p15 (in LDC/STC's space on v4)
        {0xEF000000, false},  // swi
        {0xE1A00000, false},  // mov r0, r0
        {0xFE000110, false},  // mcr2: the unconditional space, refused by Unicorn itself
    };
    for (const Case& c : cases) EXPECT_EQ(arm_undefined_on_core(c.insn), c.lacks) << std::hex << c.insn;
}

TEST(Arm7tdmi, ThumbEncodingsNewerThanV4T) {
    struct Case {
        uint16_t hw, next;
        ThumbOddity want;
    } cases[] = {
        {0xB100, 0, ThumbOddity::Undefined}, {0xB3FF, 0, ThumbOddity::Undefined},  // cbz
        {0xB900, 0, ThumbOddity::Undefined}, {0xBB07, 0, ThumbOddity::Undefined},  // cbnz
        {0xBF08, 0, ThumbOddity::Undefined}, {0xBF00, 0, ThumbOddity::Undefined},  // it, nop
        {0xF000, 0xE800, ThumbOddity::BlxPair}, {0xF7FF, 0xEFFE, ThumbOddity::BlxPair},
        {0xF000, 0xF800, ThumbOddity::None},  // bl
        {0xB500, 0, ThumbOddity::None},       // push {lr}
        {0xB082, 0, ThumbOddity::None},       // sub sp, #8
        {0xBD00, 0, ThumbOddity::None},       // pop {pc}
        {0xE800, 0, ThumbOddity::None},       // refused by Unicorn itself
    };
    for (const Case& c : cases) EXPECT_EQ(thumb_oddity(c.hw, c.next), c.want) << std::hex << c.hw << " " << c.next;
}

TEST(Arm7tdmi, ConditionsAgainstTheFlags) {
    const uint32_t z = 1u << 30, n = 1u << 31, c = 1u << 29, v = 1u << 28;
    EXPECT_TRUE(condition_passed(0x0, z));
    EXPECT_FALSE(condition_passed(0x1, z));
    EXPECT_TRUE(condition_passed(0x8, c));       // hi
    EXPECT_FALSE(condition_passed(0x8, c | z));
    EXPECT_TRUE(condition_passed(0xA, n | v));   // ge
    EXPECT_TRUE(condition_passed(0xB, n));       // lt
    EXPECT_TRUE(condition_passed(0xD, z));       // le
    EXPECT_TRUE(condition_passed(0xE, 0));
    EXPECT_FALSE(condition_passed(0xF, 0));
}

TEST(Arm7tdmi, AnAbortedAccessLeavesItsWrittenBackBase) {
    uint32_t r[16] = {0x100, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2000, 0, 0x8000};
    struct Case {
        uint32_t insn;
        bool thumb;
        int reg;
        uint32_t value;
    } cases[] = {
        {0xE5B02004, false, 0, 0x104},   // ldr r2, [r0, #4]!
        {0xE4902008, false, 0, 0x108},   // ldr r2, [r0], #8
        {0xE5902004, false, -1, 0},      // ldr r2, [r0, #4]
        {0xE7B02101, false, 0, 0x10C},   // ldr r2, [r0, r1, lsl #2]!
        {0xE7302201, false, 0, 0xD0},    // ldr r2, [r0, -r1, lsl #4]!
        {0xE1F020B2, false, 0, 0x102},   // ldrh r2, [r0, #2]!
        {0xE8B0001C, false, 0, 0x10C},   // ldmia r0!, {r2-r4}
        {0xE9200006, false, 0, 0xF8},    // stmdb r0!, {r1, r2}
        {0xE1002091, false, -1, 0},      // swp r2, r1, [r0]
        {0xE59F2004, false, -1, 0},      // ldr r2, [pc, #4]
        {0xC806, true, 0, 0x108},        // ldmia r0!, {r1, r2}
        {0xB530, true, 13, 0x1FF4},      // push {r4, r5, lr}
        {0xBD10, true, 13, 0x2008},      // pop {r4, pc}
        {0x6842, true, -1, 0},           // ldr r2, [r0, #4]
    };
    for (const Case& c : cases) {
        uint32_t v = 0;
        int reg = abort_writeback(c.insn, c.thumb, r, 0, &v);
        EXPECT_EQ(reg, c.reg) << std::hex << c.insn;
        if (reg >= 0) {
            EXPECT_EQ(v, c.value) << std::hex << c.insn;
        }
    }
}

}  // namespace
}  // namespace sim
