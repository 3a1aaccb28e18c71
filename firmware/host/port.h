// The host side of the firmware's one seam between the board and the host build (see
// firmware/board/port.h): the same names, for firmware compiled for the host against a
// register bus (hwreg.h). There is no processor mode and no stack to move, and what would
// stop the processor for good stops the run instead.
#pragma once

#include "common_types.h"
#include "cpsr_modes.h"
#include "hwreg.h"

// The host always reads supervisor mode.
#define GET_OPMODE(mode_p) (*(mode_p) = SVCMODE)
#define SET_OPMODE(mode) ((void)(mode))
#define SET_IRQFLAG(value) ((void)(value))
#define SET_FIQFLAG(value) ((void)(value))

// Interrupt handlers are plain functions, called by the bus.
#define IRQ_HANDLER

// One pass of a software delay loop lets the bus advance virtual time.
#define DELAY_LOOP_PASS() ::hw::bus().delay_pass()

#define LCD_BUFFER_PLACEMENT alignas(4)

// One stack, always supervisor mode: nothing to move.
inline void sys_recovery(void) {}

// The processor is idle until the next interrupt: the bus delivers it from here.
inline void port_idle(void) { hw::bus().idle(); }

// A fatal default handler cannot stop a processor: after its message and the bars it
// throws this, so a test sees the halt instead of hanging.
struct SysFatalHalt {
    const char* handler;
};

[[noreturn]] inline void port_halt(const char* handler) { throw SysFatalHalt{handler}; }
