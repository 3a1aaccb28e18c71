// The processor-mode primitives of the ARM7TDMI: read the CPSR, change its control byte,
// and stop for good. Only the system module uses them (through port.h; the host build's
// port has stand-ins that do nothing and always read supervisor mode).
#pragma once

#include "common_types.h"
#include "cpsr_modes.h"

// Stores CPSR AND 0x1F into the byte at mode_p.
#define GET_OPMODE(mode_p)                                                               \
    do {                                                                                 \
        uint32 cpsr_;                                                                    \
        asm volatile("mrs %0, cpsr\n\tand %0, %0, #0x1F\n\tstrb %0, [%1]"                \
                     : "=&r"(cpsr_) : "r"(mode_p) : "memory");                           \
    } while (0)

// CPSR mode field = mode. The banked sp and lr change with it.
#define SET_OPMODE(mode)                                                                 \
    do {                                                                                 \
        uint32 cpsr_;                                                                    \
        asm volatile("mrs %0, cpsr\n\tbic %0, %0, #0x1F\n\torr %0, %0, %1\n\tmsr cpsr_c, %0" \
                     : "=&r"(cpsr_) : "r"((uint32)(mode) & 0x1F) : "memory");            \
    } while (0)

// CPSR I bit (bit 7) = value: 1 disables IRQs.
#define SET_IRQFLAG(value)                                                               \
    do {                                                                                 \
        uint32 cpsr_;                                                                    \
        asm volatile("mrs %0, cpsr\n\tbic %0, %0, #0x80\n\torr %0, %0, %1, lsl #7\n\tmsr cpsr_c, %0" \
                     : "=&r"(cpsr_) : "r"((uint32)(value) & 1) : "memory");              \
    } while (0)

// CPSR F bit (bit 6) = value: 1 disables FIQs.
#define SET_FIQFLAG(value)                                                               \
    do {                                                                                 \
        uint32 cpsr_;                                                                    \
        asm volatile("mrs %0, cpsr\n\tbic %0, %0, #0x40\n\torr %0, %0, %1, lsl #6\n\tmsr cpsr_c, %0" \
                     : "=&r"(cpsr_) : "r"((uint32)(value) & 1) : "memory");              \
    } while (0)

// A branch to itself: the processor stays where it is until a reset. Left in an exception
// mode with IRQs off, this is what the simulator recognises as a fatal halt.
[[noreturn]] inline void cpu_halt(void) {
    asm volatile("1: b 1b");
    __builtin_unreachable();
}
