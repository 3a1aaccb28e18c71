// System start-up of the S3C44B0X on the S3CEV40: watchdog, clocks, ports, interrupt
// controller, the RAM handler table with its fatal default handlers, and idling.
#pragma once

#include "common_types.h"

#if !defined(HOST_BUILD)
#include "board/arm_facilities.h"  // NOP, SWI, INT_DISABLE ... MEMBAR
#endif

void sys_init(void);
// Idles the CPU until the next interrupt request (CLKCON IDLE bit).
void sleep(void);

// The fatal default handlers, one per slot of the handler table: each names itself on
// UART0, shows three bars on the seven-segment digit and halts.
#if defined(HOST_BUILD)
// On the host a fatal default handler cannot stop a processor: after its message and the
// bars it throws this, so a test sees the halt instead of hanging.
struct SysFatalHalt {
    const char* handler;
};
#endif
void isr_SWI_dummy(void);
void isr_UNDEF_dummy(void);
void isr_IRQ_dummy(void);
void isr_FIQ_dummy(void);
void isr_PABORT_dummy(void);
void isr_DABORT_dummy(void);
void isr_ADC_dummy(void);
void isr_RTC_dummy(void);
void isr_UTXD1_dummy(void);
void isr_UTXD0_dummy(void);
void isr_SIO_dummy(void);
void isr_IIC_dummy(void);
void isr_URXD1_dummy(void);
void isr_URXD0_dummy(void);
void isr_TIMER5_dummy(void);
void isr_TIMER4_dummy(void);
void isr_TIMER3_dummy(void);
void isr_TIMER2_dummy(void);
void isr_TIMER1_dummy(void);
void isr_TIMER0_dummy(void);
void isr_UERR01_dummy(void);
void isr_WDT_dummy(void);
void isr_BDMA1_dummy(void);
void isr_BDMA0_dummy(void);
void isr_ZDMA1_dummy(void);
void isr_ZDMA0_dummy(void);
void isr_TICK_dummy(void);
void isr_PB_dummy(void);
void isr_ETHERNET_dummy(void);
void isr_TS_dummy(void);
void isr_KEYPAD_dummy(void);
void isr_USB_dummy(void);
