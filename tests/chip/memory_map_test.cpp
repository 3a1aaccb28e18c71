// The special-register window's dispatch: each access reaches the model whose range holds
// it, at its offset and size, wherever the ranges lie against the pages the lookup is built
// on; an address no model claims reads 0 and drops a write, with a guest error.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

#include "core/device.h"
#include "core/log.h"
#include "core/memory.h"

namespace sim {
namespace {

// Reads give the model's tag, the offset and the size; writes are recorded.
class Probe : public Device {
public:
    explicit Probe(uint32_t tag) : tag_(tag) {}
    const char* name() const override { return "probe"; }
    void reset() override {}
    uint32_t read(uint32_t offset, unsigned size) override { return tag_ | offset << 4 | size; }
    void write(uint32_t offset, uint32_t value, unsigned size) override {
        last_offset = offset;
        last_value = value;
        last_size = size;
        writes++;
    }
    uint32_t last_offset = 0, last_value = 0;
    unsigned last_size = 0;
    int writes = 0;

private:
    uint32_t tag_;
};

constexpr uint32_t kSfr = MemoryMap::kSfrBase;

struct Layout {
    Probe a{0xA0000000}, b{0xB0000000}, c{0xC0000000}, d{0xD0000000};
    MemoryMap mem;
    Layout() {
        mem.map(kSfr + 0x0FF8, 0x10, a);      // across the edge of the first two 4 KB pages
        mem.map(kSfr + 0x70000, 0x40, b);     // two models in one page, a gap between them
        mem.map(kSfr + 0x70060, 0x20, c);
        mem.map(kSfr + MemoryMap::kSfrSize - 0x8, 0x8, d);  // the window's last bytes
    }
};

struct Case {
    const char* what;
    uint32_t addr;
    unsigned size;
    uint32_t value;  // what a read gives: 0 where no model claims the address
};
constexpr Case kCases[] = {
    {"first byte of a range", kSfr + 0x0FF8, 4, 0xA0000004},
    {"last word before a page edge", kSfr + 0x0FFC, 4, 0xA0000044},
    {"first word after a page edge", kSfr + 0x1000, 4, 0xA0000084},
    {"last byte of a range", kSfr + 0x1007, 1, 0xA00000F1},
    {"a half-word", kSfr + 0x1002, 2, 0xA00000A2},
    {"just past a range, same page", kSfr + 0x1008, 4, 0},
    {"just before a range, same page", kSfr + 0x0FF4, 4, 0},
    {"first model of a shared page", kSfr + 0x7003C, 4, 0xB00003C4},
    {"the gap in a shared page", kSfr + 0x70040, 4, 0},
    {"end of the gap", kSfr + 0x7005F, 1, 0},
    {"second model of a shared page", kSfr + 0x70060, 1, 0xC0000001},
    {"second model's last half-word", kSfr + 0x7007E, 2, 0xC00001E2},
    {"past both models", kSfr + 0x70080, 4, 0},
    {"a page no model touches", kSfr + 0x50000, 4, 0},
    {"the window's last word", kSfr + MemoryMap::kSfrSize - 4, 4, 0xD0000044},
    {"the window's first word", kSfr, 4, 0},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

struct MemoryMapAccess : ::testing::TestWithParam<Case> {};

TEST_P(MemoryMapAccess, ReachesTheModelThatClaimsTheAddress) {
    const Case& c = GetParam();
    Layout l;
    const bool claimed = c.value != 0;
    EXPECT_EQ(l.mem.claimed(c.addr), claimed);
    uint64_t errors = log_count(LogCat::GuestError);
    EXPECT_EQ(l.mem.io_read(c.addr, c.size), c.value);
    uint32_t v = 0;
    EXPECT_TRUE(l.mem.read(c.addr, c.size, &v));
    EXPECT_EQ(v, c.value);
    l.mem.io_write(c.addr, 0x5A, c.size);
    EXPECT_EQ(log_count(LogCat::GuestError) - errors, claimed ? 0u : 3u);
    Probe* models[] = {&l.a, &l.b, &l.c, &l.d};
    int writes = 0;
    for (Probe* p : models) {
        writes += p->writes;
        if (p->writes == 1 && claimed) {
            EXPECT_EQ(p->read(p->last_offset, p->last_size), c.value) << "the write reached the same register";
            EXPECT_EQ(p->last_value, 0x5Au);
        }
    }
    EXPECT_EQ(writes, claimed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryMapAccess, ::testing::ValuesIn(kCases));

TEST(MemoryMap, RefusesRangesOutsideTheWindowOrOverlapping) {
    Probe a{0}, b{0};
    MemoryMap mem;
    mem.map(kSfr + 0x100, 0x10, a);
    EXPECT_THROW(mem.map(kSfr + 0x10C, 0x10, b), std::logic_error);
    EXPECT_THROW(mem.map(kSfr + 0xF0, 0x11, b), std::logic_error);
    EXPECT_THROW(mem.map(kSfr - 4, 8, b), std::logic_error);
    EXPECT_THROW(mem.map(kSfr + MemoryMap::kSfrSize - 4, 8, b), std::logic_error);
    EXPECT_THROW(mem.map(kSfr + 0x200, 0, b), std::logic_error);
    // What was refused left the map as it was.
    EXPECT_TRUE(mem.claimed(kSfr + 0x100));
    EXPECT_FALSE(mem.claimed(kSfr + 0x110));
    EXPECT_FALSE(mem.claimed(kSfr + 0xF0));
}

}  // namespace
}  // namespace sim
