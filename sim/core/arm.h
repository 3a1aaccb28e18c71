// Facts of the ARM7TDMI core that the CPU, the boot monitor's wiring, the interrupt
// controller and the host binding share: processor modes, PSR flags, exception vectors.
#pragma once

#include <cstdint>

namespace sim {

// CPSR mode field values and flags.
constexpr uint32_t kModeMask = 0x1F;
constexpr uint32_t kModeUsr = 0x10;
constexpr uint32_t kModeFiq = 0x11;
constexpr uint32_t kModeIrq = 0x12;
constexpr uint32_t kModeSvc = 0x13;
constexpr uint32_t kModeAbt = 0x17;
constexpr uint32_t kModeUnd = 0x1B;
constexpr uint32_t kModeSys = 0x1F;
constexpr uint32_t kPsrT = 1u << 5;
constexpr uint32_t kPsrF = 1u << 6;
constexpr uint32_t kPsrI = 1u << 7;

// Exception vectors (the addresses the core jumps to; the boot monitor's ROM holds them).
constexpr uint32_t kVectorReset = 0x00;
constexpr uint32_t kVectorUndef = 0x04;
constexpr uint32_t kVectorSwi = 0x08;
constexpr uint32_t kVectorPrefetchAbort = 0x0C;
constexpr uint32_t kVectorDataAbort = 0x10;
constexpr uint32_t kVectorIrq = 0x18;
constexpr uint32_t kVectorFiq = 0x1C;

}  // namespace sim
