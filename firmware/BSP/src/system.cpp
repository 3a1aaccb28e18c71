// Start-up of the S3C44B0X on the S3CEV40: watchdog off, interrupts masked and routed as
// vectored IRQs, MCLK 64 MHz from the 8 MHz board clock, bus and cache settings, the ports
// as the board wires them, the RAM handler table filled with fatal default handlers, and the
// console's banner. The memory controller is left as the boot monitor programmed it.
//
// The image expects to be entered in supervisor mode; an entry in an exception mode is
// repaired by sys_recovery (board/sys_recovery.S), which moves the running call chain onto
// the supervisor stack.
#include "system.h"

#include "port.h"
#include "s3cev40.h"
#include "segs.h"
#include "uart.h"

static_assert(UNDSTACK == 0x0C7FF200u && ABTSTACK == 0x0C7FF300u && IRQSTACK == 0x0C7FF400u &&
                  FIQSTACK == 0x0C7FF500u && SVCSTACK == 0x0C7FF100u,
              "board/sys_recovery.S assumes these stack tops");

namespace {

// Every interrupt source (bits 0..25), without the global mask bit.
constexpr uint32 ALL_SOURCES = BIT_ALLMSK & ~BIT_GLOBAL;

// Segments a, d and g: three horizontal bars, point dark.
constexpr uint8 SEGS_FATAL = 0x75;

// Data register all ones first (outputs start high), then the pin functions, then the
// pull-ups (1 = disabled).
void port_init(void) {
    PDATA = PDAT_ALL_HIGH;
    PCONA = BOARD_PCONA;
    PDATB = PDAT_ALL_HIGH;
    PCONB = BOARD_PCONB;  // pins 9 and 10 outputs: the LEDs, dark
    PDATC = PDAT_ALL_HIGH;
    PCONC = BOARD_PCONC;
    PUPC = BOARD_PUPC;
    PDATD = PDAT_ALL_HIGH;
    PCOND = BOARD_PCOND;
    PUPD = BOARD_PUPD;
    PDATE = PDAT_ALL_HIGH;
    PCONE = BOARD_PCONE;
    PUPE = BOARD_PUPE;
    PDATF = PDAT_ALL_HIGH;
    PCONF = BOARD_PCONF;
    PUPF = BOARD_PUPF;
    PDATG = PDAT_ALL_HIGH;
    PCONG = BOARD_PCONG;
    PUPG = BOARD_PUPG;
    SPUCR = SPUCR_SPUCR0 | SPUCR_SPUCR1 | SPUCR_HZ_STOP;
    EXTINT = BOARD_EXTINT;
}

void show_sys_info(void) { uart0_puts("\n\n SYSTEM INFORMATION "); }

// Every slot but the monitor's own (pISR_RESET, pISR_UNDEF) gets its default handler, in
// slot order.
void install_dummy_isr(void) {
#define ISR_INSTALL_DEFAULT(name, offset) pISR_##name = isr_##name##_dummy;
    ISR_FILLED_SLOTS(ISR_INSTALL_DEFAULT)
#undef ISR_INSTALL_DEFAULT
}

// The end of every unexpected exception or interrupt: its name on the console (polled, so
// it works with interrupts off), three bars on the display, and no way out. Nothing is
// acknowledged; the CPU stays in the exception mode with IRQs disabled.
[[noreturn]] void fatal(const char* name) {
    uart0_puts("\n\n*** ERROR FATAL: ejecutando ");
    uart0_puts(name);
    SEGS = SEGS_FATAL;
    port_halt(name);
}

}  // namespace

void sys_init(void) {
    WTCON = 0;     // watchdog, its interrupt and its reset off
    INTMSK = ~0u;  // every source masked, the global bit too

    // sys_recovery moves this call chain to the supervisor stack without relocating pointers
    // into it: no pointer to a local of sys_init, meter_main or main may be used after the call.
    uint8 mode;
    GET_OPMODE(&mode);
    if (mode != SVCMODE) sys_recovery();

    LOCKTIME = LOCKTIME_MAX;
    PLLCON = PLLCON_MDIV(0x38) | PLLCON_PDIV(2) | PLLCON_SDIV(1);  // (56 + 8) x 8 MHz / (4 x 2) = 64 MHz
    CLKSLOW = CLKSLOW_VAL(8);  // slow mode off
    CLKCON = CLKCON_ALL_PERIPHERALS;
    SBUSCON = SBUSCON_FIX | PRIORITY_ORDER_RESET;
    SYSCFG = SYSCFG_CM(0);  // cache and write buffer off, no stall
    I_PMST = I_PMST_FIX_ALL | PRIORITY_ORDER_RESET;
    I_PSLV = I_PSLV_ORDER_RESET;
    INTMOD = 0;  // every source an IRQ

    install_dummy_isr();

    EXTINTPND = BIT_EINT4 | BIT_EINT5 | BIT_EINT6 | BIT_EINT7;
    // Every source's in-service flag is cleared, whatever the monitor or an earlier run left.
    I_ISPC = ALL_SOURCES;
    INTCON = INTCON_FIQ_OFF;  // vectored IRQs, IRQ line on, FIQ line off

    SET_OPMODE(SVCMODE);
    SET_IRQFLAG(0);
    SET_FIQFLAG(1);

    port_init();
    segs_init();
    uart0_init();
    show_sys_info();
}

#define ISR_FATAL_HANDLER(name, offset) \
    void isr_##name##_dummy(void) { fatal("isr_" #name "_dummy"); }
ISR_DEFAULT_SLOTS(ISR_FATAL_HANDLER)
#undef ISR_FATAL_HANDLER
