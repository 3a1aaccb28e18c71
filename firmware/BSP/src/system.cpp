// Start-up of the S3C44B0X on the S3CEV40: watchdog off, interrupts masked and routed as
// vectored IRQs, MCLK 64 MHz from the 8 MHz board clock, bus and cache settings, the ports
// as the board wires them, the RAM handler table filled with fatal default handlers, and the
// console's banner. The memory controller is left as the boot monitor programmed it.
//
// The image expects to be entered in supervisor mode; an entry in an exception mode is
// repaired by sys_recovery (board/sys_recovery.S), which moves the running call chain onto
// the supervisor stack.
#include "system.h"

#include "board/cpsr.h"
#include "s3cev40.h"
#include "segs.h"
#include "uart.h"

#if defined(HOST_BUILD)
// The host has one stack and always reports supervisor mode, so there is nothing to move.
static void sys_recovery(void) {}
#else
extern "C" void sys_recovery(void);
static_assert(UNDSTACK == 0x0C7FF200u && ABTSTACK == 0x0C7FF300u && IRQSTACK == 0x0C7FF400u &&
                  FIQSTACK == 0x0C7FF500u && SVCSTACK == 0x0C7FF100u,
              "board/sys_recovery.S assumes these stack tops");
#endif

namespace {

// Every interrupt source (bits 0..25), without the global mask bit.
constexpr uint32 ALL_SOURCES = BIT_ALLMSK & ~BIT_GLOBAL;

// Segments a, d and g: three horizontal bars, point dark.
constexpr uint8 SEGS_FATAL = 0x75;

// Data register all ones first (outputs start high), then the pin functions, then the
// pull-ups (1 = disabled).
void port_init(void) {
    PDATA = 0xFFFFFFFF;
    PCONA = 0xFE;
    PDATB = 0xFFFFFFFF;
    PCONB = 0x14F;  // pins 9 and 10 outputs: the LEDs, dark
    PDATC = 0xFFFFFFFF;
    PCONC = 0x5FF555FF;
    PUPC = 0x94FB;
    PDATD = 0xFFFFFFFF;
    PCOND = 0xAAAA;
    PUPD = 0xFF;
    PDATE = 0xFFFFFFFF;
    PCONE = 0x255A9;
    PUPE = 0xFB;
    PDATF = 0xFFFFFFFF;
    PCONF = 0x251A;
    PUPF = 0x74;
    PDATG = 0xFFFFFFFF;
    PCONG = 0xF5FF;  // EINT0-3, EINT6-7 inputs; pins 4 and 5 outputs
    PUPG = 0x30;
    SPUCR = 7;
    // EINT1, EINT2 (keypad, touch) and EINT6, EINT7 (push buttons) on falling edges; the
    // others low level.
    EXTINT = 0x22000220;
}

void show_sys_info(void) { uart0_puts("\n\n SYSTEM INFORMATION "); }

void install_dummy_isr(void) {
    pISR_SWI = isr_SWI_dummy;
    pISR_PABORT = isr_PABORT_dummy;
    pISR_DABORT = isr_DABORT_dummy;
    pISR_IRQ = isr_IRQ_dummy;
    pISR_FIQ = isr_FIQ_dummy;
    pISR_ADC = isr_ADC_dummy;
    pISR_RTC = isr_RTC_dummy;
    pISR_UTXD1 = isr_UTXD1_dummy;
    pISR_UTXD0 = isr_UTXD0_dummy;
    pISR_SIO = isr_SIO_dummy;
    pISR_IIC = isr_IIC_dummy;
    pISR_URXD1 = isr_URXD1_dummy;
    pISR_URXD0 = isr_URXD0_dummy;
    pISR_TIMER5 = isr_TIMER5_dummy;
    pISR_TIMER4 = isr_TIMER4_dummy;
    pISR_TIMER3 = isr_TIMER3_dummy;
    pISR_TIMER2 = isr_TIMER2_dummy;
    pISR_TIMER1 = isr_TIMER1_dummy;
    pISR_TIMER0 = isr_TIMER0_dummy;
    pISR_UERR01 = isr_UERR01_dummy;
    pISR_WDT = isr_WDT_dummy;
    pISR_BDMA1 = isr_BDMA1_dummy;
    pISR_BDMA0 = isr_BDMA0_dummy;
    pISR_ZDMA1 = isr_ZDMA1_dummy;
    pISR_ZDMA0 = isr_ZDMA0_dummy;
    pISR_TICK = isr_TICK_dummy;
    pISR_PB = isr_PB_dummy;
    pISR_ETHERNET = isr_ETHERNET_dummy;
    pISR_TS = isr_TS_dummy;
    pISR_KEYPAD = isr_KEYPAD_dummy;
    pISR_USB = isr_USB_dummy;
}

// The end of every unexpected exception or interrupt: its name on the console (polled, so
// it works with interrupts off), three bars on the display, and no way out. Nothing is
// acknowledged; the CPU stays in the exception mode with IRQs disabled.
[[noreturn]] void fatal(const char* name) {
    uart0_puts("\n\n*** ERROR FATAL: ejecutando ");
    uart0_puts(name);
    SEGS = SEGS_FATAL;
#if defined(HOST_BUILD)
    throw SysFatalHalt{name};
#else
    cpu_halt();
#endif
}

}  // namespace

void sys_init(void) {
    WTCON = 0;
    INTMSK = 0xFFFFFFFF;

    // sys_recovery moves this call chain to the supervisor stack without relocating pointers
    // into it: no pointer to a local of sys_init or main may be used after the call.
    uint8 mode;
    GET_OPMODE(&mode);
    if (mode != SVCMODE) sys_recovery();

    LOCKTIME = 0xFFF;
    PLLCON = 0x38021;  // MDIV 0x38, PDIV 2, SDIV 1: (56 + 8) x 8 MHz / (4 x 2) = 64 MHz
    CLKSLOW = 8;
    CLKCON = 0x7FF8;  // every peripheral clock on
    SBUSCON = 0x8000001B;
    SYSCFG = 0;  // cache and write buffer off
    I_PMST = 0x1F1B;
    I_PSLV = 0x1B1B1B1B;
    INTMOD = 0;  // every source an IRQ

    install_dummy_isr();

    EXTINTPND = 0xF;
    // Every source's in-service flag is cleared, whatever the monitor or an earlier run left.
    I_ISPC = ALL_SOURCES;
    INTCON = 1;  // vectored IRQs, IRQ line on, FIQ line off

    SET_OPMODE(SVCMODE);
    SET_IRQFLAG(0);
    SET_FIQFLAG(1);

    port_init();
    segs_init();
    uart0_init();
    show_sys_info();
}

void sleep(void) {
    CLKCON |= CLKCON_IDLE;
#if defined(HOST_BUILD)
    hw::bus().idle();
#endif
}

#define FATAL_HANDLER(slot) \
    void isr_##slot##_dummy(void) { fatal("isr_" #slot "_dummy"); }

FATAL_HANDLER(SWI)
FATAL_HANDLER(UNDEF)
FATAL_HANDLER(IRQ)
FATAL_HANDLER(FIQ)
FATAL_HANDLER(PABORT)
FATAL_HANDLER(DABORT)
FATAL_HANDLER(ADC)
FATAL_HANDLER(RTC)
FATAL_HANDLER(UTXD1)
FATAL_HANDLER(UTXD0)
FATAL_HANDLER(SIO)
FATAL_HANDLER(IIC)
FATAL_HANDLER(URXD1)
FATAL_HANDLER(URXD0)
FATAL_HANDLER(TIMER5)
FATAL_HANDLER(TIMER4)
FATAL_HANDLER(TIMER3)
FATAL_HANDLER(TIMER2)
FATAL_HANDLER(TIMER1)
FATAL_HANDLER(TIMER0)
FATAL_HANDLER(UERR01)
FATAL_HANDLER(WDT)
FATAL_HANDLER(BDMA1)
FATAL_HANDLER(BDMA0)
FATAL_HANDLER(ZDMA1)
FATAL_HANDLER(ZDMA0)
FATAL_HANDLER(TICK)
FATAL_HANDLER(PB)
FATAL_HANDLER(ETHERNET)
FATAL_HANDLER(TS)
FATAL_HANDLER(KEYPAD)
FATAL_HANDLER(USB)
