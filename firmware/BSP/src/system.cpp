// Placeholder bodies until this module is built.
#include "system.h"

void sys_init(void) {}
void sleep(void) {}
void isr_SWI_dummy(void) {}
void isr_UNDEF_dummy(void) {}
void isr_IRQ_dummy(void) {}
void isr_FIQ_dummy(void) {}
void isr_PABORT_dummy(void) {}
void isr_DABORT_dummy(void) {}
void isr_ADC_dummy(void) {}
void isr_RTC_dummy(void) {}
void isr_UTXD1_dummy(void) {}
void isr_UTXD0_dummy(void) {}
void isr_SIO_dummy(void) {}
void isr_IIC_dummy(void) {}
void isr_URXD1_dummy(void) {}
void isr_URXD0_dummy(void) {}
void isr_TIMER5_dummy(void) {}
void isr_TIMER4_dummy(void) {}
void isr_TIMER3_dummy(void) {}
void isr_TIMER2_dummy(void) {}
void isr_TIMER1_dummy(void) {}
void isr_TIMER0_dummy(void) {}
void isr_UERR01_dummy(void) {}
void isr_WDT_dummy(void) {}
void isr_BDMA1_dummy(void) {}
void isr_BDMA0_dummy(void) {}
void isr_ZDMA1_dummy(void) {}
void isr_ZDMA0_dummy(void) {}
void isr_TICK_dummy(void) {}
void isr_PB_dummy(void) {}
void isr_ETHERNET_dummy(void) {}
void isr_TS_dummy(void) {}
void isr_KEYPAD_dummy(void) {}
void isr_USB_dummy(void) {}
