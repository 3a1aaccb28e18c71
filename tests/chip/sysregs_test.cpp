// System, bus and memory-controller registers: documented reset values, stored writes.
#include <gtest/gtest.h>

#include "chip/sysregs.h"
#include "core/log.h"

namespace sim {
namespace {

struct ResetCase {
    const char* name;
    uint32_t offset;
    uint32_t value;
};
constexpr ResetCase kResets[] = {
    {"SYSCFG", 0x00000, 0x01},       {"SBUSCON", 0x40000, 0x80001B1B}, {"BWSCON", 0x80000, 0},
    {"BANKCON0", 0x80004, 0x700},    {"BANKCON5", 0x80018, 0x700},     {"BANKCON6", 0x8001C, 0x18008},
    {"BANKCON7", 0x80020, 0x18008},  {"REFRESH", 0x80024, 0xAC0000},   {"BANKSIZE", 0x80028, 0},
};

struct SysRegsReset : ::testing::TestWithParam<ResetCase> {};

TEST_P(SysRegsReset, ReadsItsResetValueAndStoresWrites) {
    const ResetCase& c = GetParam();
    SysRegs r;
    EXPECT_EQ(r.read(c.offset, 4), c.value) << c.name;
    r.write(c.offset, 0x8000001B, 4);
    EXPECT_EQ(r.read(c.offset, 4), c.offset == 0 ? 0x1Bu : 0x8000001Bu) << c.name;  // SYSCFG has 8 bits
    r.reset();
    EXPECT_EQ(r.read(c.offset, 4), c.value) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Registers, SysRegsReset, ::testing::ValuesIn(kResets));

TEST(SysRegs, OffsetBetweenRegistersReadsZeroAndIsLogged) {
    SysRegs r;
    uint64_t before = log_count(LogCat::GuestError);
    EXPECT_EQ(r.read(0x20000, 4), 0u);
    r.write(0x20000, 1, 4);
    EXPECT_EQ(log_count(LogCat::GuestError), before + 2);
}

}  // namespace
}  // namespace sim
