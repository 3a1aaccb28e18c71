// System start-up of the S3C44B0X on the S3CEV40: watchdog, clocks, ports, interrupt
// controller, the RAM handler table with its fatal default handlers, and idling.
#pragma once

#include "common_types.h"
#include "port.h"  // on the board: NOP, SWI, INT_DISABLE ... MEMBAR; on the host: SysFatalHalt
#include "s3cev40.h"

void sys_init(void);
// Idles the CPU until the next interrupt request (CLKCON IDLE bit). Inline: the main loop
// calls it at every wake-up, a hundred times a second or more.
inline void sleep(void) {
    CLKCON |= CLKCON_IDLE;
    port_idle();
}

// The fatal default handlers, isr_NAME_dummy for the slot pISR_NAME, one per slot of the
// handler table but pISR_RESET: each names itself on UART0, shows three bars on the
// seven-segment digit and halts (port_halt).
#define ISR_DECLARE_DEFAULT(name, offset) void isr_##name##_dummy(void);
ISR_DEFAULT_SLOTS(ISR_DECLARE_DEFAULT)
#undef ISR_DECLARE_DEFAULT

// The default handler of a slot, found at compile time: a slot that has none (pISR_RESET, or
// an address that is no slot) reaches this function, which is never defined, and does not
// compile.
pisr_t isr_no_default_handler(void);
constexpr pisr_t isr_default(uint32 slot_address) {
#define ISR_DEFAULT_CASE(name, offset) \
    if (slot_address == ISR_TABLE_BASE + (offset)) return isr_##name##_dummy;
    ISR_DEFAULT_SLOTS(ISR_DEFAULT_CASE)
#undef ISR_DEFAULT_CASE
    return isr_no_default_handler();
}

// A device's interrupt, opened: its handler in its slot, its in-service flag cleared, and
// the source unmasked together with BIT_GLOBAL.
template <uint32 Slot>
inline void irq_attach(hw::HandlerSlot<Slot> slot, uint32 source_bit, pisr_t isr) {
    slot = isr;
    I_ISPC = source_bit;
    INTMSK &= ~(BIT_GLOBAL | source_bit);
}

// Closed again: the source masked (BIT_GLOBAL left as it is) and the slot's default handler
// back in place.
template <uint32 Slot>
inline void irq_detach(hw::HandlerSlot<Slot> slot, uint32 source_bit) {
    constexpr pisr_t fallback = isr_default(Slot);
    INTMSK |= source_bit;
    slot = fallback;
}
