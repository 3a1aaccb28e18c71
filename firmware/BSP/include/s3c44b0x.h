// Register map of the S3C44B0X's special registers, as the chip's documentation names them.
// Each register is one typed object of the register layer (hwreg.h); the address is part of
// its type, so a driver never writes an address literal. The registers' bits and fields are
// named next to them: single bits as macros, multi-bit fields as constexpr functions of the
// field's value, so a value composed of them is still one constant store on the board.
#pragma once

#include "hwreg.h"

// Four two-bit priority fields holding 3, 2, 1, 0 from the low bits up: the order every
// priority register of the chip resets to.
#define PRIORITY_ORDER_RESET 0x1Bu

// System and bus configuration
inline constexpr hw::Reg32<0x01C00000> SYSCFG{};
inline constexpr hw::Reg32<0x01C40000> SBUSCON{};
// SYSCFG: stall enable (bit 0), cache mode (bits 2..1, 0 = the 8 kB as SRAM: cache off),
// write buffer enable (bit 3).
#define SYSCFG_SE (1u << 0)
constexpr uint32 SYSCFG_CM(uint32 mode) { return mode << 1; }
#define SYSCFG_WE (1u << 3)
// SBUSCON: fixed bus priorities (bit 31) in the order of bits 7..0.
#define SBUSCON_FIX (1u << 31)

// Memory controller (programmed by the boot monitor; never written by the meter)
inline constexpr hw::Reg32<0x01C80000> BWSCON{};
inline constexpr hw::Reg32<0x01C80004> BANKCON0{};
inline constexpr hw::Reg32<0x01C80008> BANKCON1{};
inline constexpr hw::Reg32<0x01C8000C> BANKCON2{};
inline constexpr hw::Reg32<0x01C80010> BANKCON3{};
inline constexpr hw::Reg32<0x01C80014> BANKCON4{};
inline constexpr hw::Reg32<0x01C80018> BANKCON5{};
inline constexpr hw::Reg32<0x01C8001C> BANKCON6{};
inline constexpr hw::Reg32<0x01C80020> BANKCON7{};
inline constexpr hw::Reg32<0x01C80024> REFRESH{};
inline constexpr hw::Reg32<0x01C80028> BANKSIZE{};
inline constexpr hw::Reg32<0x01C8002C> MRSRB6{};
inline constexpr hw::Reg32<0x01C80030> MRSRB7{};

// UART0
inline constexpr hw::Reg32<0x01D00000> ULCON0{};
inline constexpr hw::Reg32<0x01D00004> UCON0{};
inline constexpr hw::Reg32<0x01D00008> UFCON0{};
inline constexpr hw::Reg32<0x01D0000C> UMCON0{};
inline constexpr hw::Reg32<0x01D00010> UTRSTAT0{};
inline constexpr hw::Reg32<0x01D00014> UERSTAT0{};
inline constexpr hw::Reg32<0x01D00018> UFSTAT0{};
inline constexpr hw::Reg32<0x01D0001C> UMSTAT0{};
inline constexpr hw::Reg32<0x01D00028> UBRDIV0{};

// ULCONn: word length (bits 1..0, 3 = 8 bits); one stop bit, no parity and normal mode are 0.
#define ULCON_8BITS 3u
// UCONn: receive mode (bits 1..0) and transmit mode (bits 3..2), 1 = polled or interrupt.
#define UCON_RX_POLLED (1u << 0)
#define UCON_TX_POLLED (1u << 2)
// UFCONn bit 0: FIFOs on. UMCONn bit 4: automatic flow control.
#define UFCON_FIFO_ENABLE (1u << 0)
#define UMCON_AFC (1u << 4)

// UART0 data (byte registers, little-endian)
inline constexpr hw::Reg8<0x01D00020> UTXH0{};
inline constexpr hw::Reg8<0x01D00024> URXH0{};

// UART1
inline constexpr hw::Reg32<0x01D04000> ULCON1{};
inline constexpr hw::Reg32<0x01D04004> UCON1{};
inline constexpr hw::Reg32<0x01D04008> UFCON1{};
inline constexpr hw::Reg32<0x01D0400C> UMCON1{};
inline constexpr hw::Reg32<0x01D04010> UTRSTAT1{};
inline constexpr hw::Reg32<0x01D04014> UERSTAT1{};
inline constexpr hw::Reg32<0x01D04018> UFSTAT1{};
inline constexpr hw::Reg32<0x01D0401C> UMSTAT1{};
inline constexpr hw::Reg32<0x01D04028> UBRDIV1{};

// UART1 data
inline constexpr hw::Reg8<0x01D04020> UTXH1{};
inline constexpr hw::Reg8<0x01D04024> URXH1{};

// I/O ports
inline constexpr hw::Reg32<0x01D20000> PCONA{};
inline constexpr hw::Reg32<0x01D20004> PDATA{};
inline constexpr hw::Reg32<0x01D20008> PCONB{};
inline constexpr hw::Reg32<0x01D2000C> PDATB{};
inline constexpr hw::Reg32<0x01D20010> PCONC{};
inline constexpr hw::Reg32<0x01D20014> PDATC{};
inline constexpr hw::Reg32<0x01D20018> PUPC{};
inline constexpr hw::Reg32<0x01D2001C> PCOND{};
inline constexpr hw::Reg32<0x01D20020> PDATD{};
inline constexpr hw::Reg32<0x01D20024> PUPD{};
inline constexpr hw::Reg32<0x01D20028> PCONE{};
inline constexpr hw::Reg32<0x01D2002C> PDATE{};
inline constexpr hw::Reg32<0x01D20030> PUPE{};
inline constexpr hw::Reg32<0x01D20034> PCONF{};
inline constexpr hw::Reg32<0x01D20038> PDATF{};
inline constexpr hw::Reg32<0x01D2003C> PUPF{};
inline constexpr hw::Reg32<0x01D20040> PCONG{};
inline constexpr hw::Reg32<0x01D20044> PDATG{};
inline constexpr hw::Reg32<0x01D20048> PUPG{};
inline constexpr hw::Reg32<0x01D2004C> SPUCR{};
inline constexpr hw::Reg32<0x01D20050> EXTINT{};
inline constexpr hw::Reg32<0x01D20054> EXTINTPND{};
// Pin functions. PCONA and PCONB take one bit a pin (0 output, 1 the pin's function);
// PCONC..PCONG two bits a pin (input, output, the pin's first or second function), except
// PCONF's pins 5..8, which take three bits each.
#define PIN_INPUT 0u
#define PIN_OUTPUT 1u
#define PIN_FN1 2u
#define PIN_FN2 3u
#define PIN_FUNCTION 1u  // PCONA, PCONB
constexpr uint32 PCON1(unsigned pin, uint32 fn) { return fn << pin; }
constexpr uint32 PCON2(unsigned pin, uint32 fn) { return fn << (2 * pin); }
constexpr uint32 PCONF_PIN(unsigned pin, uint32 fn) { return pin < 5 ? fn << (2 * pin) : fn << (10 + 3 * (pin - 5)); }
// The same function on pins first..last.
constexpr uint32 PCON1_PINS(unsigned first, unsigned last, uint32 fn) {
    uint32 v = 0;
    for (unsigned p = first; p <= last; ++p) v |= PCON1(p, fn);
    return v;
}
constexpr uint32 PCON2_PINS(unsigned first, unsigned last, uint32 fn) {
    uint32 v = 0;
    for (unsigned p = first; p <= last; ++p) v |= PCON2(p, fn);
    return v;
}
// A mask of port pins, for the data and pull-up registers (PUPx: 1 = pull-up off).
template <typename... Pins>
constexpr uint32 PINS(Pins... pins) {
    return ((1u << pins) | ... | 0u);
}
#define PDAT_ALL_HIGH 0xFFFFFFFFu
// SPUCR: data-bus pull-ups off on D7..0 (bit 0) and D15..8 (bit 1); outputs high
// impedance in STOP mode (bit 2).
#define SPUCR_SPUCR0 (1u << 0)
#define SPUCR_SPUCR1 (1u << 1)
#define SPUCR_HZ_STOP (1u << 2)
// EXTINT: the signalling of EINTn in bits 4n+2..4n.
#define EXTINT_LOW_LEVEL 0u
#define EXTINT_HIGH_LEVEL 1u
#define EXTINT_FALLING 2u
#define EXTINT_RISING 4u
#define EXTINT_BOTH_EDGES 6u
constexpr uint32 EXTINT_MODE(unsigned eint, uint32 mode) { return mode << (4 * eint); }
constexpr uint32 EXTINT_FIELD(unsigned eint) { return 0xFu << (4 * eint); }

// Watchdog
inline constexpr hw::Reg32<0x01D30000> WTCON{};
inline constexpr hw::Reg32<0x01D30004> WTDAT{};
inline constexpr hw::Reg32<0x01D30008> WTCNT{};

// ADC
inline constexpr hw::Reg32<0x01D40000> ADCCON{};
inline constexpr hw::Reg32<0x01D40004> ADCPSR{};
inline constexpr hw::Reg32<0x01D40008> ADCDAT{};
#define ADCDAT_MASK 0x3FFu  // the 10-bit result
// ADCCON: start (reads 1 until the conversion has begun), start on a read of ADCDAT,
// input select (bits 4..2), sleep, and the read-only end-of-conversion flag.
#define ADCCON_ENABLE_START (1u << 0)
#define ADCCON_READ_START (1u << 1)
#define ADCCON_SEL_SHIFT 2
#define ADCCON_SLEEP (1u << 5)
#define ADCCON_FLAG (1u << 6)

// PWM timers
inline constexpr hw::Reg32<0x01D50000> TCFG0{};
inline constexpr hw::Reg32<0x01D50004> TCFG1{};
inline constexpr hw::Reg32<0x01D50008> TCON{};
inline constexpr hw::Reg32<0x01D5000C> TCNTB0{};
inline constexpr hw::Reg32<0x01D50010> TCMPB0{};
inline constexpr hw::Reg32<0x01D50014> TCNTO0{};
inline constexpr hw::Reg32<0x01D50018> TCNTB1{};
inline constexpr hw::Reg32<0x01D5001C> TCMPB1{};
inline constexpr hw::Reg32<0x01D50020> TCNTO1{};
inline constexpr hw::Reg32<0x01D50024> TCNTB2{};
inline constexpr hw::Reg32<0x01D50028> TCMPB2{};
inline constexpr hw::Reg32<0x01D5002C> TCNTO2{};
inline constexpr hw::Reg32<0x01D50030> TCNTB3{};
inline constexpr hw::Reg32<0x01D50034> TCMPB3{};
inline constexpr hw::Reg32<0x01D50038> TCNTO3{};
inline constexpr hw::Reg32<0x01D5003C> TCNTB4{};
inline constexpr hw::Reg32<0x01D50040> TCMPB4{};
inline constexpr hw::Reg32<0x01D50044> TCNTO4{};
inline constexpr hw::Reg32<0x01D50048> TCNTB5{};
inline constexpr hw::Reg32<0x01D5004C> TCNTO5{};
// TCFG0: the prescaler of timers 0 and 1 (bits 7..0), of 2 and 3 (15..8), of 4 and 5 (23..16).
#define TCFG0_PRESCALER01_SHIFT 0
#define TCFG0_PRESCALER23_SHIFT 8
// TCFG1: the divider of timer n in bits 4n+3..4n.
#define TCFG1_DIV_2 0u
#define TCFG1_DIV_4 1u
#define TCFG1_DIV_8 2u
#define TCFG1_DIV_16 3u
#define TCFG1_DIV_32 4u
constexpr unsigned TCFG1_MUX_SHIFT(unsigned timer) { return 4 * timer; }
// TCON: per timer start, manual update, output inverter and auto-reload, in the field of
// timer n: bits 3..0 for timer 0 (bit 4 its dead zone), then four bits each from bit 8 on
// (timer 5 has no inverter: start, update, reload).
#define TCON_START 0x1u
#define TCON_UPDATE 0x2u
#define TCON_INVERT 0x4u
#define TCON_RELOAD 0x8u
constexpr unsigned TCON_SHIFT(unsigned timer) { return timer == 0 ? 0 : 4 + 4 * timer; }
constexpr uint32 TCON_TIMER(unsigned timer, uint32 bits) {
    return timer == 5 ? ((bits & TCON_RELOAD ? 0x4u : 0u) | (bits & 0x3u)) << 24 : bits << TCON_SHIFT(timer);
}
#define TCON_ALL_TIMERS 0x0FFFFFFFu  // every field of the six timers

// Real-time clock
inline constexpr hw::Reg32<0x01D70040> RTCCON{};
inline constexpr hw::Reg32<0x01D70050> RTCALM{};
inline constexpr hw::Reg32<0x01D70054> ALMSEC{};
inline constexpr hw::Reg32<0x01D70058> ALMMIN{};
inline constexpr hw::Reg32<0x01D7005C> ALMHOUR{};
inline constexpr hw::Reg32<0x01D70060> ALMDAY{};
inline constexpr hw::Reg32<0x01D70064> ALMMON{};
inline constexpr hw::Reg32<0x01D70068> ALMYEAR{};
inline constexpr hw::Reg32<0x01D7006C> RTCRST{};
inline constexpr hw::Reg32<0x01D70070> BCDSEC{};
inline constexpr hw::Reg32<0x01D70074> BCDMIN{};
inline constexpr hw::Reg32<0x01D70078> BCDHOUR{};
inline constexpr hw::Reg32<0x01D7007C> BCDDAY{};
inline constexpr hw::Reg32<0x01D70080> BCDDATE{};
inline constexpr hw::Reg32<0x01D70084> BCDMON{};
inline constexpr hw::Reg32<0x01D70088> BCDYEAR{};
inline constexpr hw::Reg32<0x01D7008C> TICNT{};

// Clock and power management
inline constexpr hw::Reg32<0x01D80000> PLLCON{};
inline constexpr hw::Reg32<0x01D80004> CLKCON{};
inline constexpr hw::Reg32<0x01D80008> CLKSLOW{};
inline constexpr hw::Reg32<0x01D8000C> LOCKTIME{};
// PLLCON: Fpllo = (MDIV + 8) x Fin / ((PDIV + 2) x 2^SDIV).
constexpr uint32 PLLCON_MDIV(uint32 m) { return m << 12; }
constexpr uint32 PLLCON_PDIV(uint32 p) { return p << 4; }
constexpr uint32 PLLCON_SDIV(uint32 s) { return s; }
// CLKCON: the clock of each peripheral, and IDLE (bit 2), which stops the CPU clock until
// the next interrupt request; SL_IDLE (bit 1, with IDLE, CLKCON 0x46: only the LCD runs)
// and STOP (bit 0: every clock stops until an external interrupt or the clock's alarm).
#define CLKCON_STOP (1u << 0)
#define CLKCON_SL_IDLE (1u << 1)
#define CLKCON_IDLE (1u << 2)
#define CLKCON_PWMTIMER (1u << 3)
#define CLKCON_ZDMA (1u << 4)
#define CLKCON_SIO (1u << 5)
#define CLKCON_LCDC (1u << 6)
#define CLKCON_BDMA (1u << 7)
#define CLKCON_UART0 (1u << 8)
#define CLKCON_UART1 (1u << 9)
#define CLKCON_GPIO (1u << 10)
#define CLKCON_RTC (1u << 11)
#define CLKCON_ADC (1u << 12)
#define CLKCON_IIC (1u << 13)
#define CLKCON_IIS (1u << 14)
#define CLKCON_ALL_PERIPHERALS                                                                       \
    (CLKCON_PWMTIMER | CLKCON_ZDMA | CLKCON_SIO | CLKCON_LCDC | CLKCON_BDMA | CLKCON_UART0 |          \
     CLKCON_UART1 | CLKCON_GPIO | CLKCON_RTC | CLKCON_ADC | CLKCON_IIC | CLKCON_IIS)
// CLKSLOW: SLOW_VAL (bits 3..0), the divider of slow mode; SLOW_BIT (bit 4) selects it.
constexpr uint32 CLKSLOW_VAL(uint32 v) { return v; }
#define CLKSLOW_SLOW_BIT (1u << 4)
// LOCKTIME: the PLL's lock count, in input clocks (bits 11..0).
#define LOCKTIME_MAX 0xFFFu

// Interrupt controller
inline constexpr hw::Reg32<0x01E00000> INTCON{};
inline constexpr hw::Reg32<0x01E00004> INTPND{};
inline constexpr hw::Reg32<0x01E00008> INTMOD{};
inline constexpr hw::Reg32<0x01E0000C> INTMSK{};
inline constexpr hw::Reg32<0x01E00010> I_PSLV{};
inline constexpr hw::Reg32<0x01E00014> I_PMST{};
inline constexpr hw::Reg32<0x01E00018> I_CSLV{};
inline constexpr hw::Reg32<0x01E0001C> I_CMST{};
inline constexpr hw::Reg32<0x01E00020> I_ISPR{};
inline constexpr hw::Reg32<0x01E00024> I_ISPC{};
inline constexpr hw::Reg32<0x01E00038> F_ISPR{};
inline constexpr hw::Reg32<0x01E0003C> F_ISPC{};
// INTCON: non-vectored mode (bit 2, V), IRQ line off (bit 1, I), FIQ line off (bit 0, F).
#define INTCON_NONVECTORED (1u << 2)
#define INTCON_IRQ_OFF (1u << 1)
#define INTCON_FIQ_OFF (1u << 0)
// I_PMST: fixed master priority (bit 12) and fixed orders within slave groups D..A (bits
// 11..8), in the orders of bits 7..0; I_PSLV: the order of each group's slaves, a byte each.
#define I_PMST_FIX_ALL (0x1Fu << 8)
#define I_PSLV_ORDER_RESET (PRIORITY_ORDER_RESET * 0x01010101u)

// LCD controller
inline constexpr hw::Reg32<0x01F00000> LCDCON1{};
inline constexpr hw::Reg32<0x01F00004> LCDCON2{};
inline constexpr hw::Reg32<0x01F00008> LCDSADDR1{};
inline constexpr hw::Reg32<0x01F0000C> LCDSADDR2{};
inline constexpr hw::Reg32<0x01F00010> LCDSADDR3{};
inline constexpr hw::Reg32<0x01F00014> REDLUT{};
inline constexpr hw::Reg32<0x01F00018> GREENLUT{};
inline constexpr hw::Reg32<0x01F0001C> BLUELUT{};
inline constexpr hw::Reg32<0x01F00020> DP1_2{};
inline constexpr hw::Reg32<0x01F00024> DP4_7{};
inline constexpr hw::Reg32<0x01F00028> DP3_5{};
inline constexpr hw::Reg32<0x01F0002C> DP2_3{};
inline constexpr hw::Reg32<0x01F00030> DP5_7{};
inline constexpr hw::Reg32<0x01F00034> DP3_4{};
inline constexpr hw::Reg32<0x01F00038> DP4_5{};
inline constexpr hw::Reg32<0x01F0003C> DP6_7{};
inline constexpr hw::Reg32<0x01F00040> LCDCON3{};
inline constexpr hw::Reg32<0x01F00044> DITHMODE{};
// LCDCON1: CLKVAL (bits 21..12), display mode (bits 6..5, 1 = 4-bit single scan), ENVID
// (bit 0, video output on).
constexpr uint32 LCDCON1_CLKVAL(uint32 v) { return v << 12; }
#define LCDCON1_4BIT_SINGLE (1u << 5)
#define LCDCON1_ENVID 1u
// LCDCON2: LINEBLANK (bits 31..21), HOZVAL (20..10: words of 4 pixels a line - 1), LINEVAL
// (9..0: lines - 1).
constexpr uint32 LCDCON2_HOZVAL(uint32 v) { return v << 10; }
constexpr uint32 LCDCON2_LINEVAL(uint32 v) { return v; }
// LCDSADDR1: MODESEL (bits 28..27, 2 = 16 greys) and the start address bits 27..1.
// LCDSADDR2: BSWP (bit 29, byte swap) and the end address bits 21..1.
// LCDSADDR3: OFFSIZE (bits 19..9) and PAGEWIDTH (8..0), in half-words.
#define LCDSADDR1_MODESEL_16GREY (2u << 27)
#define LCDSADDR1_ADDR_MASK 0x07FFFFFFu
#define LCDSADDR2_BSWP (1u << 29)
#define LCDSADDR2_ADDR_MASK 0x003FFFFFu
constexpr uint32 LCDSADDR3_OFFSIZE(uint32 v) { return v << 9; }
constexpr uint32 LCDSADDR3_PAGEWIDTH(uint32 v) { return v; }
// The dithering patterns and DITHMODE value the chip's documentation gives for 16 greys.
#define DITHMODE_16GREY 0x12210u
#define DP1_2_16GREY 0xA5A5u
#define DP4_7_16GREY 0xBA5DA65u
#define DP3_5_16GREY 0xA5A5Fu
#define DP2_3_16GREY 0xD6Bu
#define DP5_7_16GREY 0xEB7B5EDu
#define DP3_4_16GREY 0x7DBEu
#define DP4_5_16GREY 0x7EBDFu
#define DP6_7_16GREY 0x7FDFBFEu

// Interrupt sources: the bit of each source in INTPND, INTMSK, INTMOD, I_ISPR and I_ISPC.
#define BIT_ADC (1u << 0)
#define BIT_RTC (1u << 1)
#define BIT_UTXD1 (1u << 2)
#define BIT_UTXD0 (1u << 3)
#define BIT_SIO (1u << 4)
#define BIT_IIC (1u << 5)
#define BIT_URXD1 (1u << 6)
#define BIT_URXD0 (1u << 7)
#define BIT_TIMER5 (1u << 8)
#define BIT_TIMER4 (1u << 9)
#define BIT_TIMER3 (1u << 10)
#define BIT_TIMER2 (1u << 11)
#define BIT_TIMER1 (1u << 12)
#define BIT_TIMER0 (1u << 13)
#define BIT_UERR01 (1u << 14)
#define BIT_WDT (1u << 15)
#define BIT_BDMA1 (1u << 16)
#define BIT_BDMA0 (1u << 17)
#define BIT_ZDMA1 (1u << 18)
#define BIT_ZDMA0 (1u << 19)
#define BIT_TICK (1u << 20)
#define BIT_EINT4567 (1u << 21)
#define BIT_EINT3 (1u << 22)
#define BIT_EINT2 (1u << 23)
#define BIT_EINT1 (1u << 24)
#define BIT_EINT0 (1u << 25)
#define BIT_GLOBAL (1u << 26)
#define BIT_ALLMSK 0x07FFFFFFu

// EXTINTPND: the individual pending flags of EINT4..EINT7 (all four share BIT_EINT4567).
#define BIT_EINT4 (1u << 0)
#define BIT_EINT5 (1u << 1)
#define BIT_EINT6 (1u << 2)
#define BIT_EINT7 (1u << 3)

// UFSTAT0: receive-FIFO count, receive-FIFO-full flag (the count reads 0 when all 16 bytes
// are in) and transmit-FIFO-full flag.
#define UFSTAT_RX_COUNT 0xFu
#define UFSTAT_RX_FULL (1u << 8)
#define UFSTAT_TX_FULL (1u << 9)

// RTCCON bit 0: read/write enable of the BCD and alarm registers.
#define RTCCON_RWEN 1u
// TICNT bit 7: tick interrupt enable; bits 6..0 the tick count.
#define TICNT_ENABLE 0x80u
#define TICNT_COUNT_MASK 0x7Fu

