// The register base every model stands on: lookup by offset, access checks, byte and
// half-word lanes, write masks, hooks, reset values stored without the write hooks, and
// update_irq() after every write.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

#include "board/board_models.h"
#include "core/device.h"
#include "core/log.h"

namespace sim {
namespace {

// Fields: a whole-word field has every bit; get and put keep to the field's bits.
static_assert(BitField{0, 32}.mask() == 0xFFFFFFFFu);
// Width 2 at shift 4 covers bits 4 and 5, so the mask is 0x3 << 4 = 0x30.
static_assert(BitField{4, 2}.mask() == 0x30u);
static_assert(BitField{4, 2}.get(0xFFu) == 3u);
// A value wider than the field is cut before the shift: 7 & 3 = 3, and 3 << 4 = 0x30, so no bit
// spills into bit 6.
static_assert(BitField{4, 2}.put(7u) == 0x30u);
// A field that reaches bit 31 must shift down without sign: 0xA0000000 >> 28 = 0xA.
static_assert(BitField{28, 4}.get(0xA0000000u) == 0xAu);

// A model with one register for each behaviour of the base: plain storage, a write mask, a write
// hook, read-only, write-only and computed. It passes itself as the template argument so that the
// hooks in the table get a Fake& and can reach its state and counters.
class Fake : public RegisterDevice<Fake> {
public:
    static constexpr uint32_t PLAIN = 0x00, MASKED = 0x04, HOOKED = 0x08, RO = 0x0C, WO = 0x10, COMPUTED = 0x18;
    // 0x14 is a hole in the table.

    struct State {
        // Register storage only. The counters below stay outside it, so reset() clears the
        // registers and leaves the record of hook calls to be checked afterwards.
        uint32_t plain = 0, masked = 0, hooked = 0, ro = 0, wo = 0;
    } s;
    int hook_calls = 0;
    uint32_t hook_value = 0;
    int wo_calls = 0;
    uint32_t wo_value = 0;
    int irq_updates = 0;

    Fake();
    const char* name() const override { return "fake"; }
    // The order matters: State{} zeroes the storage, then reset_registers() stores the table's
    // reset column. The other way round would wipe the reset values.
    void reset() override {
        s = State{};
        reset_registers();
    }
    void update_irq() { irq_updates++; }

private:
    static const Reg<Fake> kRegs[];
};

// Columns are offset, name, access, reset value, write mask, storage field, read hook and write
// hook. A trailing hook may be left out, and COMPUTED has no field, so its value comes from the
// read hook alone.
const Reg<Fake> Fake::kRegs[] = {
    {PLAIN, "PLAIN", Access::RW, 0x11223344, ~0u, REG_FIELD(Fake, plain)},
    {MASKED, "MASKED", Access::RW, 0x0A0A, 0x0F0F, REG_FIELD(Fake, masked)},
    {HOOKED, "HOOKED", Access::RW, 0x5, 0xFF, REG_FIELD(Fake, hooked), nullptr,
     [](Fake& m, uint32_t v) {
         m.hook_calls++;
         m.hook_value = v;
         // Storing v + 1 instead of v lets a test tell the hook's own store from one made by the
         // base.
         m.s.hooked = v + 1;
     }},
    {RO, "RO", Access::RO, 0xC0DE, 0, REG_FIELD(Fake, ro)},
    {WO, "WO", Access::WO, 0x00CD, 0xFFFF, REG_FIELD(Fake, wo), nullptr,
     [](Fake& m, uint32_t v) {
         m.wo_calls++;
         m.wo_value = v;
         m.s.wo = v;
     }},
    {COMPUTED, "COMPUTED", Access::RO, 0, 0, nullptr, [](Fake& m) { return m.s.plain ^ 0xFFFFFFFFu; }},
};

// Resetting here gives a new Fake its reset values, which the expected values of the read and
// write cases start from.
Fake::Fake() : RegisterDevice(kRegs) { reset(); }

struct ReadCase {
    const char* what;
    uint32_t offset;
    unsigned size;
    uint32_t value;
    unsigned guest_errors;
};
// Lanes are little-endian: PLAIN holds 0x11223344, so offset + 1 gives 0x33 and the half-word at +
// 2 gives 0x1122. COMPUTED inverts PLAIN to 0xEEDDCCBB, whose byte 2 is 0xDD. A refused read gives
// 0 and one guest error.
constexpr ReadCase kReads[] = {
    {"a word", Fake::PLAIN, 4, 0x11223344, 0},
    {"byte 0", Fake::PLAIN, 1, 0x44, 0},
    {"byte 1", Fake::PLAIN + 1, 1, 0x33, 0},
    {"byte 3", Fake::PLAIN + 3, 1, 0x11, 0},
    {"low half-word", Fake::PLAIN, 2, 0x3344, 0},
    {"high half-word", Fake::PLAIN + 2, 2, 0x1122, 0},
    {"a read-only register", Fake::RO, 4, 0xC0DE, 0},
    {"through the read hook", Fake::COMPUTED, 4, 0xEEDDCCBB, 0},
    {"a byte through the read hook", Fake::COMPUTED + 2, 1, 0xDD, 0},
    {"a write-only register", Fake::WO, 4, 0, 1},
    {"a hole in the table", 0x14, 4, 0, 1},
    {"past the table", 0x1C, 4, 0, 1},
    {"far past the table", 0x4000, 1, 0, 1},
};

// GoogleTest finds this overload by argument type and prints the case's label instead of its raw
// bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

struct RegisterRead : ::testing::TestWithParam<ReadCase> {};

TEST_P(RegisterRead, GivesTheLanesOfTheRegisterOrZeroWithAGuestError) {
    const ReadCase& c = GetParam();
    Fake m;
    // The log count is a running total shared by the tests, so the check compares the difference
    // and not the absolute number.
    uint64_t errors = log_count(LogCat::GuestError);
    EXPECT_EQ(m.read(c.offset, c.size), c.value) << c.what;
    EXPECT_EQ(log_count(LogCat::GuestError) - errors, c.guest_errors) << c.what;
    EXPECT_EQ(m.irq_updates, 0) << "a read changes no line";
}

INSTANTIATE_TEST_SUITE_P(Cases, RegisterRead, ::testing::ValuesIn(kReads));

struct WriteCase {
    const char* what;
    uint32_t offset;
    unsigned size;
    uint32_t value;
    uint32_t plain, masked, ro;  // the state afterwards (from the reset values)
    unsigned guest_errors;
};
// In the masked byte case 0xF5 moves to lane 1 as 0xF500, the mask 0x0F0F leaves 0x0500, and the
// untouched low byte 0x0A gives 0x050A. In the 0x1FF case the byte access drops bit 8, so just
// 0xFF reaches the top lane.
constexpr WriteCase kWrites[] = {
    {"a word", Fake::PLAIN, 4, 0xAABBCCDD, 0xAABBCCDD, 0x0A0A, 0xC0DE, 0},
    {"byte 1 keeps the others", Fake::PLAIN + 1, 1, 0xEE, 0x1122EE44, 0x0A0A, 0xC0DE, 0},
    {"only the byte's lane", Fake::PLAIN + 3, 1, 0x1FF, 0xFF223344, 0x0A0A, 0xC0DE, 0},
    {"high half-word", Fake::PLAIN + 2, 2, 0xBEEF, 0xBEEF3344, 0x0A0A, 0xC0DE, 0},
    {"the mask keeps the implemented bits", Fake::MASKED, 4, 0xFFFFFFFF, 0x11223344, 0x0F0F, 0xC0DE, 0},
    {"a masked byte", Fake::MASKED + 1, 1, 0xF5, 0x11223344, 0x050A, 0xC0DE, 0},
    {"a read-only register is left alone", Fake::RO, 4, 1, 0x11223344, 0x0A0A, 0xC0DE, 1},
    {"a hole in the table", 0x14, 4, 1, 0x11223344, 0x0A0A, 0xC0DE, 1},
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.what; }

struct RegisterWrite : ::testing::TestWithParam<WriteCase> {};

TEST_P(RegisterWrite, StoresTheMaskedLanesOrLogsAGuestError) {
    const WriteCase& c = GetParam();
    Fake m;
    uint64_t errors = log_count(LogCat::GuestError);
    m.write(c.offset, c.value, c.size);
    EXPECT_EQ(m.s.plain, c.plain) << c.what;
    EXPECT_EQ(m.s.masked, c.masked) << c.what;
    EXPECT_EQ(m.s.ro, c.ro) << c.what;
    EXPECT_EQ(log_count(LogCat::GuestError) - errors, c.guest_errors) << c.what;
    // An accepted write updates the interrupt line exactly once; a refused one must not reach
    // update_irq() at all.
    EXPECT_EQ(m.irq_updates, c.guest_errors ? 0 : 1) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, RegisterWrite, ::testing::ValuesIn(kWrites));

TEST(RegisterDevice, WriteHookGetsTheMaskedValueAndDecidesWhatIsStored) {
    Fake m;
    m.write(Fake::HOOKED, 0x1234, 4);
    EXPECT_EQ(m.hook_calls, 1);
    // HOOKED has the mask 0xFF, so 0x1234 arrives as 0x34, and the hook then stores 0x35.
    EXPECT_EQ(m.hook_value, 0x34u);
    EXPECT_EQ(m.read(Fake::HOOKED, 4), 0x35u);
    // A byte of a write-only register merges into 0, not into what it holds.
    m.write(Fake::WO + 1, 0xAB, 1);
    EXPECT_EQ(m.wo_calls, 1);
    // The register holds 0x00CD after reset. Merging into that would give 0xABCD; merging into 0
    // gives 0xAB00.
    EXPECT_EQ(m.wo_value, 0xAB00u);
}

TEST(RegisterDevice, ResetStoresTheResetValuesWithoutTheWriteHooks) {
    Fake m;
    EXPECT_EQ(m.hook_calls, 0) << "construction resets without the hooks";
    EXPECT_EQ(m.s.hooked, 0x5u);
    m.write(Fake::PLAIN, 0, 4);
    m.write(Fake::MASKED, 0, 4);
    m.write(Fake::HOOKED, 0, 4);
    // Set directly in the state, because a guest write to a read-only register is refused and
    // would leave nothing for the reset to restore.
    m.s.ro = 0;
    m.reset();
    EXPECT_EQ(m.s.plain, 0x11223344u);
    EXPECT_EQ(m.s.masked, 0x0A0Au);
    EXPECT_EQ(m.s.hooked, 0x5u);
    EXPECT_EQ(m.s.ro, 0xC0DEu);
    EXPECT_EQ(m.hook_calls, 1) << "only the guest's write ran the hook";
    EXPECT_EQ(m.wo_calls, 0);
}

TEST(RegisterDevice, ATableTheLookupCannotHoldIsRefused) {
    struct Bad : RegisterDevice<Bad> {
        struct State {
            uint32_t a = 0;
        } s;
        explicit Bad(std::span<const Reg<Bad>> t) : RegisterDevice(t) {}
        const char* name() const override { return "bad"; }
        void reset() override {}
    };
    // The first table repeats an offset and the second has one that is not a multiple of 4. Either
    // must make the constructor throw. They are static because the constructor takes a span, which
    // does not own its elements.
    static const Reg<Bad> repeated[] = {{0x0, "A", Access::RW, 0, ~0u}, {0x0, "B", Access::RW, 0, ~0u}};
    static const Reg<Bad> misaligned[] = {{0x2, "A", Access::RW, 0, ~0u}};
    EXPECT_THROW(Bad{repeated}, std::logic_error);
    EXPECT_THROW(Bad{misaligned}, std::logic_error);
}

// The reset column of every model's table: a register the base resets reads its reset value,
// and so does a computed one (its reset column says what it reads then). Registers that
// compute from storage (pin levels, gated clock registers) have their own tests.
TEST(RegisterDevice, EveryModelReadsTheResetValuesOfItsTable) {
    EventQueue ev;
    BoardModels b(ev);
    MemoryMap mem;
    b.wire(mem);
    b.reset_chip();
    int checked = 0;
    auto check = [&](auto& model) {
        for (const auto& r : model.registers()) {
            // A write-only register would read 0 with a guest error, and one with both a read hook
            // and a field computes from its storage, so neither can be held against the reset
            // column.
            if (r.access == Access::WO || (r.read && r.field)) continue;
            EXPECT_EQ(model.read(r.offset, 4), r.reset) << model.name() << " " << r.name;
            checked++;
        }
    };
    check(b.intc);
    check(b.clk);
    check(b.rtc);
    check(b.lcdc);
    check(b.syscfg);
    check(b.sbuscon);
    check(b.memcon);
    check(b.ports);
    check(b.watchdog);
    check(b.timers);
    check(b.uart0);
    check(b.uart1);
    check(b.adc);
    // Guards against a pass in which the tables were empty or nearly all registers were skipped.
    EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace sim
