// The board side of the firmware's one seam between the board and the host build: the
// build puts firmware/board (this file) or firmware/host on the include path, and the
// modules include "port.h" without knowing which. Everything here is the ARM core's.
#pragma once

#include "arm_facilities.h"  // NOP, SWI, INT_DISABLE ... MEMBAR
#include "cpsr.h"            // processor modes, GET_OPMODE ... cpu_halt
#include "common_types.h"

// Interrupt handlers are built as IRQ handlers: they save what they use and return with
// subs pc, lr, #4.
#define IRQ_HANDLER __attribute__((interrupt("IRQ")))

// One pass of a calibrated software delay loop: no extra work on the board.
#define DELAY_LOOP_PASS() ((void)0)

// The frame buffer's section, which the link map keeps 4-byte aligned, inside one 4 MB
// region and below 0x10000000.
#define LCD_BUFFER_PLACEMENT __attribute__((section(".lcd_buffer"), aligned(4)))

// Moves the start-up's call chain onto the supervisor stack (board/sys_recovery.S).
extern "C" void sys_recovery(void);

// After CLKCON's IDLE bit is written: the CPU clock has already stopped and started again
// at the next interrupt request.
inline void port_idle(void) {}

// The end of a fatal handler: a branch to itself, in the exception mode, IRQs off.
[[noreturn]] inline void port_halt(const char* handler) {
    (void)handler;
    cpu_halt();
}
