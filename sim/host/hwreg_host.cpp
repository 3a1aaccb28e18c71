// The firmware's register layer on the host: which Bus the register objects forward to,
// and the storage of the RAM handler table (host function pointers).
#include "hwreg.h"
#include "s3cev40.h"

#include <cstdio>
#include <cstdlib>

namespace hw {
namespace {
Bus* current_bus = nullptr;
pisr_t slots[64] = {};
}  // namespace

Bus& bus() {
    if (current_bus == nullptr) {
        std::fprintf(stderr, "hwreg: register access with no bus bound (call hw::set_bus first)\n");
        std::abort();
    }
    return *current_bus;
}

void set_bus(Bus* b) { current_bus = b; }

pisr_t& host_slot(uint32 addr) {
    uint32 index = (addr - ISR_TABLE_BASE) / 4;
    if (addr < ISR_TABLE_BASE || (addr & 3) != 0 || index >= 64) {
        std::fprintf(stderr, "hwreg: 0x%08x is not a handler-table slot\n", static_cast<unsigned>(addr));
        std::abort();
    }
    return slots[index];
}

}  // namespace hw
