// System, bus and memory-controller registers: documented reset values, stored writes.
#include <gtest/gtest.h>

#include "chip/sysregs.h"
#include "core/log.h"

namespace sim {
namespace {

using namespace sysregs;
// References to the tables, so nothing is copied and each keeps its type when it converts to the
// span in ResetCase.
constexpr auto& kSyscfg = StoredRegs::kSyscfg;
constexpr auto& kSbuscon = StoredRegs::kSbuscon;
constexpr auto& kMemcon = StoredRegs::kMemcon;

struct ResetCase {
    const char* name;
    std::span<const Reg<StoredRegs>> block;
    uint32_t offset;
    uint32_t value;
    uint32_t mask;  // the bits a write keeps
};
// The bank registers lie 4 bytes apart, so BANKCON0 + 20 is BANKCON5. SYSCFG alone keeps just its
// low 8 bits.
const ResetCase kResets[] = {
    {"SYSCFG", kSyscfg, 0, 0x01, 0xFF},           {"SBUSCON", kSbuscon, 0, 0x80001B1B, ~0u},
    {"BWSCON", kMemcon, BWSCON, 0, ~0u},           {"BANKCON0", kMemcon, BANKCON0, 0x700, ~0u},
    {"BANKCON5", kMemcon, BANKCON0 + 20, 0x700, ~0u}, {"BANKCON6", kMemcon, BANKCON0 + 24, 0x18008, ~0u},
    {"BANKCON7", kMemcon, BANKCON0 + 28, 0x18008, ~0u}, {"REFRESH", kMemcon, REFRESH, 0xAC0000, ~0u},
    {"BANKSIZE", kMemcon, BANKSIZE, 0, ~0u},
};

struct SysRegsReset : ::testing::TestWithParam<ResetCase> {};

TEST_P(SysRegsReset, ReadsItsResetValueAndStoresWrites) {
    const ResetCase& c = GetParam();
    StoredRegs r("block", c.block);
    EXPECT_EQ(r.read(c.offset, 4), c.value) << c.name;
    // The value has bit 31 and low bits set, so it shows the mask at both ends: SYSCFG reads back
    // 0x1B, the others the whole word.
    r.write(c.offset, 0x8000001B, 4);
    EXPECT_EQ(r.read(c.offset, 4), 0x8000001Bu & c.mask) << c.name;
    r.reset();
    EXPECT_EQ(r.read(c.offset, 4), c.value) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Registers, SysRegsReset, ::testing::ValuesIn(kResets));

TEST(SysRegs, OffsetPastTheRegistersReadsZeroAndIsLogged) {
    StoredRegs m("memcon", kMemcon);
    uint64_t before = log_count(LogCat::GuestError);
    // The block's size is the first offset past its last register. The read and the write log one
    // guest error each, hence + 2 below.
    EXPECT_EQ(m.read(kMemconSize, 4), 0u);
    m.write(kMemconSize, 1, 4);
    EXPECT_EQ(log_count(LogCat::GuestError), before + 2);
}

}  // namespace
}  // namespace sim
