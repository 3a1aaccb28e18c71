// The S3CEV40 board: memory map, latches, the RAM handler table the boot monitor's vectors
// jump through, the processor-mode stack tops, the board's names for interrupt sources and
// the device delays.
#pragma once

#include "s3c44b0x.h"

// Input clock of the chip.
#define CLKIN 8000000u

// SDRAM, and where the boot monitor loads the image.
#define SDRAM_BASE 0x0C000000u
#define SDRAM_END 0x0C800000u
#define IMAGE_BASE 0x0C100000u

// Seven-segment latch (write only, active-low segments) and the keypad latch window.
#define SEGS_ADDR 0x02140000u
#define KEYPAD_ADDR 0x06000000u
inline constexpr hw::Reg8<SEGS_ADDR> SEGS{};
inline constexpr hw::ByteWindow<KEYPAD_ADDR> KEYPAD_LATCH{};

// Processor-mode stack tops (each stack grows downwards).
#define USRSTACK 0x0C7FF000u
#define SVCSTACK 0x0C7FF100u
#define UNDSTACK 0x0C7FF200u
#define ABTSTACK 0x0C7FF300u
#define IRQSTACK 0x0C7FF400u
#define FIQSTACK 0x0C7FF500u

// RAM handler table: one word per slot, the address of a parameterless handler.
#define ISR_TABLE_BASE 0x0C7FFF00u
inline constexpr hw::HandlerSlot<0x0C7FFF00> pISR_RESET{};
inline constexpr hw::HandlerSlot<0x0C7FFF04> pISR_UNDEF{};
inline constexpr hw::HandlerSlot<0x0C7FFF08> pISR_SWI{};
inline constexpr hw::HandlerSlot<0x0C7FFF0C> pISR_PABORT{};
inline constexpr hw::HandlerSlot<0x0C7FFF10> pISR_DABORT{};
// 0x0C7FFF14: reserved word of the monitor, no slot
inline constexpr hw::HandlerSlot<0x0C7FFF18> pISR_IRQ{};
inline constexpr hw::HandlerSlot<0x0C7FFF1C> pISR_FIQ{};
inline constexpr hw::HandlerSlot<0x0C7FFF20> pISR_ADC{};
inline constexpr hw::HandlerSlot<0x0C7FFF24> pISR_RTC{};
inline constexpr hw::HandlerSlot<0x0C7FFF28> pISR_UTXD1{};
inline constexpr hw::HandlerSlot<0x0C7FFF2C> pISR_UTXD0{};
inline constexpr hw::HandlerSlot<0x0C7FFF30> pISR_SIO{};
inline constexpr hw::HandlerSlot<0x0C7FFF34> pISR_IIC{};
inline constexpr hw::HandlerSlot<0x0C7FFF38> pISR_URXD1{};
inline constexpr hw::HandlerSlot<0x0C7FFF3C> pISR_URXD0{};
inline constexpr hw::HandlerSlot<0x0C7FFF40> pISR_TIMER5{};
inline constexpr hw::HandlerSlot<0x0C7FFF44> pISR_TIMER4{};
inline constexpr hw::HandlerSlot<0x0C7FFF48> pISR_TIMER3{};
inline constexpr hw::HandlerSlot<0x0C7FFF4C> pISR_TIMER2{};
inline constexpr hw::HandlerSlot<0x0C7FFF50> pISR_TIMER1{};
inline constexpr hw::HandlerSlot<0x0C7FFF54> pISR_TIMER0{};
inline constexpr hw::HandlerSlot<0x0C7FFF58> pISR_UERR01{};
inline constexpr hw::HandlerSlot<0x0C7FFF5C> pISR_WDT{};
inline constexpr hw::HandlerSlot<0x0C7FFF60> pISR_BDMA1{};
inline constexpr hw::HandlerSlot<0x0C7FFF64> pISR_BDMA0{};
inline constexpr hw::HandlerSlot<0x0C7FFF68> pISR_ZDMA1{};
inline constexpr hw::HandlerSlot<0x0C7FFF6C> pISR_ZDMA0{};
inline constexpr hw::HandlerSlot<0x0C7FFF70> pISR_TICK{};
inline constexpr hw::HandlerSlot<0x0C7FFF74> pISR_PB{};
inline constexpr hw::HandlerSlot<0x0C7FFF78> pISR_ETHERNET{};
inline constexpr hw::HandlerSlot<0x0C7FFF7C> pISR_TS{};
inline constexpr hw::HandlerSlot<0x0C7FFF80> pISR_KEYPAD{};
inline constexpr hw::HandlerSlot<0x0C7FFF84> pISR_USB{};

// The board's names for external interrupt sources.
#define BIT_PB BIT_EINT4567
#define BIT_ETHERNET BIT_EINT3
#define BIT_TS BIT_EINT2
#define BIT_KEYPAD BIT_EINT1
#define BIT_USB BIT_EINT0
// The two push buttons, in EXTINTPND.
#define BIT_LEFTPB BIT_EINT6
#define BIT_RIGHTPB BIT_EINT7

// Device delays, in milliseconds.
#define KEYPAD_KEYDOWN_DELAY 30
#define KEYPAD_KEYUP_DELAY 100
#define TS_DOWN_DELAY 30
#define TS_UP_DELAY 100
