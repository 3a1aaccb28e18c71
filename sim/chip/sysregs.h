// System, bus and memory-controller registers of the S3C44B0X, stored with their reset
// values: SYSCFG (0x01C00000: cache and write buffer, stored only: the simulated CPU has no
// cache), SBUSCON (0x01C40000: bus priorities) and the memory controller (0x01C80000:
// BWSCON, BANKCON0..7, REFRESH, BANKSIZE, MRSRB6/7). The boot monitor programs the memory
// controller; the SDRAM works whatever these hold. One model claims the window from
// 0x01C00000 to 0x01C8FFFF; offsets between the registers read 0 and are logged.
#pragma once

#include <cstdint>

#include "core/device.h"

namespace sim {

class SysRegs : public Device {
public:
    static constexpr uint32_t kBase = 0x01C00000;
    static constexpr uint32_t kSize = 0x00090000;
    static constexpr uint32_t kSyscfg = 0x00000;
    static constexpr uint32_t kSbuscon = 0x40000;
    static constexpr uint32_t kMemcon = 0x80000;  // BWSCON; BANKCON0..7, REFRESH, ... follow

    SysRegs();

    const char* name() const override { return "sysregs"; }
    void reset() override;
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

    struct State {
        uint32_t syscfg = 0;
        uint32_t sbuscon = 0;
        uint32_t memcon[13] = {};  // BWSCON, BANKCON0..7, REFRESH, BANKSIZE, MRSRB6, MRSRB7
    };
    const State& state() const { return s; }

private:
    static const RegDesc<SysRegs> kRegs[];
    State s;
};

}  // namespace sim
