// System, bus and memory-controller registers of the S3C44B0X, stored with their reset
// values: SYSCFG (0x01C00000: cache and write buffer, stored only: the simulated CPU has no
// cache), SBUSCON (0x01C40000: bus priorities) and the memory controller (0x01C80000:
// BWSCON, BANKCON0..7, REFRESH, BANKSIZE, MRSRB6/7). The boot monitor programs the memory
// controller; the SDRAM works whatever these hold. Three blocks of the chip, three models of
// one kind; the space between them is claimed by none (the memory map logs accesses there).
#pragma once

#include <cstdint>
#include <span>

#include "core/device.h"

namespace sim {

// A block of registers that are stored and read back, nothing more.
class StoredRegs : public RegisterDevice<StoredRegs> {
public:
    static constexpr int kMaxRegisters = 16;

    StoredRegs(const char* name, std::span<const Reg<StoredRegs>> regs);
    const char* name() const override { return name_; }
    void reset() override;

    struct State {
        uint32_t r[kMaxRegisters] = {};  // in the order of the block's table
    };
    const State& state() const { return s; }

    // The tables of the three blocks.
    static const Reg<StoredRegs> kSyscfg[1];
    static const Reg<StoredRegs> kSbuscon[1];
    static const Reg<StoredRegs> kMemcon[13];

private:
    State s;
    const char* name_;
};

namespace sysregs {

constexpr uint32_t kSyscfgBase = 0x01C00000, kSyscfgSize = 0x4;
constexpr uint32_t kSbusconBase = 0x01C40000, kSbusconSize = 0x4;
constexpr uint32_t kMemconBase = 0x01C80000, kMemconSize = 0x34;
// Offsets of the memory controller's registers from kMemconBase (BANKCONn at BANKCON0 + 4n).
constexpr uint32_t BWSCON = 0x00, BANKCON0 = 0x04, REFRESH = 0x24, BANKSIZE = 0x28, MRSRB6 = 0x2C, MRSRB7 = 0x30;

}  // namespace sysregs
}  // namespace sim
