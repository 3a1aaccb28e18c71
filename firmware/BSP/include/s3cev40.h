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

// The slot list, written once: X(NAME, offset in the table) for the slot pISR_NAME, in
// slot order. ISR_FILLED_SLOTS are the slots sys_init fills with their fatal default
// handlers (isr_NAME_dummy, system.h); ISR_DEFAULT_SLOTS adds pISR_UNDEF, which has a
// default handler too but stays as the boot monitor set it. pISR_RESET (0x00) has no
// default handler, and the word at 0x14 is the monitor's own.
#define ISR_FILLED_SLOTS(X)                                                                                \
    X(SWI, 0x08) X(PABORT, 0x0C) X(DABORT, 0x10) X(IRQ, 0x18) X(FIQ, 0x1C) X(ADC, 0x20) X(RTC, 0x24)       \
    X(UTXD1, 0x28) X(UTXD0, 0x2C) X(SIO, 0x30) X(IIC, 0x34) X(URXD1, 0x38) X(URXD0, 0x3C) X(TIMER5, 0x40) \
    X(TIMER4, 0x44) X(TIMER3, 0x48) X(TIMER2, 0x4C) X(TIMER1, 0x50) X(TIMER0, 0x54) X(UERR01, 0x58)       \
    X(WDT, 0x5C) X(BDMA1, 0x60) X(BDMA0, 0x64) X(ZDMA1, 0x68) X(ZDMA0, 0x6C) X(TICK, 0x70) X(PB, 0x74)     \
    X(ETHERNET, 0x78) X(TS, 0x7C) X(KEYPAD, 0x80) X(USB, 0x84)
#define ISR_DEFAULT_SLOTS(X) X(UNDEF, 0x04) ISR_FILLED_SLOTS(X)

inline constexpr hw::HandlerSlot<ISR_TABLE_BASE + 0x00> pISR_RESET{};
#define ISR_DEFINE_SLOT(name, offset) inline constexpr hw::HandlerSlot<ISR_TABLE_BASE + (offset)> pISR_##name{};
ISR_DEFAULT_SLOTS(ISR_DEFINE_SLOT)
#undef ISR_DEFINE_SLOT

// The board's names for external interrupt sources.
#define BIT_PB BIT_EINT4567
#define BIT_ETHERNET BIT_EINT3
#define BIT_TS BIT_EINT2
#define BIT_KEYPAD BIT_EINT1
#define BIT_USB BIT_EINT0
// The two push buttons, in EXTINTPND.
#define BIT_LEFTPB BIT_EINT6
#define BIT_RIGHTPB BIT_EINT7

// Port pins the board's devices use.
#define KEYPAD_LINE (1u << 1)  // PDATG: EINT1, low while a key is down
#define TS_LINE (1u << 2)      // PDATG: EINT2, low while the panel is touched (standby drive)
// PDATE pins 7..4 switch the touch panel's drive; the three patterns the driver uses.
#define TS_DRIVE_MASK PINS(4, 5, 6, 7)
#define TS_DRIVE_STANDBY PINS(4, 5, 7)
#define TS_DRIVE_X PINS(5, 6)
#define TS_DRIVE_Y PINS(4, 7)
#define LED_LEFT_PIN (1u << 9)   // PDATB, active low
#define LED_RIGHT_PIN (1u << 10)  // PDATB, active low

// The ports as the board wires them (PCONx, and PUPx with 1 = pull-up off).
// A: pin 0 and pins 8, 9 outputs, pins 1..7 address lines.
inline constexpr uint32 BOARD_PCONA = PCON1_PINS(1, 7, PIN_FUNCTION);
// B: the SDRAM and chip-select functions on pins 0..3, 6 and 8; pins 9 and 10 the LEDs.
inline constexpr uint32 BOARD_PCONB = PCON1_PINS(0, 3, PIN_FUNCTION) | PCON1(6, PIN_FUNCTION) | PCON1(8, PIN_FUNCTION);
inline constexpr uint32 BOARD_PCONC = PCON2_PINS(0, 3, PIN_FN2) | PCON2_PINS(4, 9, PIN_OUTPUT) |
                                      PCON2_PINS(10, 13, PIN_FN2) | PCON2_PINS(14, 15, PIN_OUTPUT);
inline constexpr uint32 BOARD_PUPC = PINS(0, 1, 3, 4, 5, 6, 7, 10, 12, 15);
// D: the LCD controller's lines.
inline constexpr uint32 BOARD_PCOND = PCON2_PINS(0, 7, PIN_FN1);
inline constexpr uint32 BOARD_PUPD = PINS(0, 1, 2, 3, 4, 5, 6, 7);
// E: UART0's lines and timer output on pins 1..3, the touch panel's drive on pins 4..7.
inline constexpr uint32 BOARD_PCONE =
    PCON2(0, PIN_OUTPUT) | PCON2_PINS(1, 3, PIN_FN1) | PCON2_PINS(4, 7, PIN_OUTPUT) | PCON2(8, PIN_FN1);
inline constexpr uint32 BOARD_PUPE = PINS(0, 1, 3, 4, 5, 6, 7);
// F: the IIC lines on pins 0, 1.
inline constexpr uint32 BOARD_PCONF = PCONF_PIN(0, PIN_FN1) | PCONF_PIN(1, PIN_FN1) | PCONF_PIN(2, PIN_OUTPUT) |
                                      PCONF_PIN(4, PIN_OUTPUT) | PCONF_PIN(5, PIN_OUTPUT) | PCONF_PIN(6, PIN_OUTPUT);
inline constexpr uint32 BOARD_PUPF = PINS(2, 4, 5, 6);
// G: EINT0..3 and EINT6, 7 on their pins, pins 4 and 5 outputs.
inline constexpr uint32 BOARD_PCONG = PCON2_PINS(0, 3, PIN_FN2) | PCON2_PINS(4, 5, PIN_OUTPUT) | PCON2_PINS(6, 7, PIN_FN2);
inline constexpr uint32 BOARD_PUPG = PINS(4, 5);
// EINT1, EINT2 (keypad, touch) and EINT6, EINT7 (push buttons) on falling edges; the
// others low level.
inline constexpr uint32 BOARD_EXTINT = EXTINT_MODE(1, EXTINT_FALLING) | EXTINT_MODE(2, EXTINT_FALLING) |
                                       EXTINT_MODE(6, EXTINT_FALLING) | EXTINT_MODE(7, EXTINT_FALLING);

// Device delays, in milliseconds.
#define KEYPAD_KEYDOWN_DELAY 30
#define KEYPAD_KEYUP_DELAY 100
#define TS_DOWN_DELAY 30
#define TS_UP_DELAY 100
