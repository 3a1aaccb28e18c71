// Register map of the S3C44B0X's special registers, as the chip's documentation names them.
// Each register is one typed object of the register layer (hwreg.h); the address is part of
// its type, so a driver never writes an address literal. Bits and fields used by more than
// one module sit next to their register.
#pragma once

#include "hwreg.h"

// The special-register space; boardsim maps this window to the chip's models.
#define SFR_BASE 0x01C00000u
#define SFR_END 0x02000000u


// System and bus configuration
inline constexpr hw::Reg32<0x01C00000> SYSCFG{};
inline constexpr hw::Reg32<0x01C40000> SBUSCON{};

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

// Watchdog
inline constexpr hw::Reg32<0x01D30000> WTCON{};
inline constexpr hw::Reg32<0x01D30004> WTDAT{};
inline constexpr hw::Reg32<0x01D30008> WTCNT{};

// ADC
inline constexpr hw::Reg32<0x01D40000> ADCCON{};
inline constexpr hw::Reg32<0x01D40004> ADCPSR{};
inline constexpr hw::Reg32<0x01D40008> ADCDAT{};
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

// CLKCON: bit 2 stops the CPU clock until the next interrupt request.
#define CLKCON_IDLE (1u << 2)

// UFSTAT0: receive-FIFO count, receive-FIFO-full flag (the count reads 0 when all 16 bytes
// are in) and transmit-FIFO-full flag.
#define UFSTAT_RX_COUNT 0xFu
#define UFSTAT_RX_FULL (1u << 8)
#define UFSTAT_TX_FULL (1u << 9)

// RTCCON bit 0: read/write enable of the BCD and alarm registers.
#define RTCCON_RWEN 1u
// TICNT bit 7: tick interrupt enable; bits 6..0 the tick count.
#define TICNT_ENABLE 0x80u

// LCDCON1 bit 0: video output enable.
#define LCDCON1_ENVID 1u

