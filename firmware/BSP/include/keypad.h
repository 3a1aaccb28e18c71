// The board's 4 x 4 keypad behind the latch at KEYPAD_ADDR, with its key line on EINT1.
#pragma once

#include "common_types.h"
#include "s3cev40.h"

#define KEYPAD_KEY0 0x0
#define KEYPAD_KEY1 0x1
#define KEYPAD_KEY2 0x2
#define KEYPAD_KEY3 0x3
#define KEYPAD_KEY4 0x4
#define KEYPAD_KEY5 0x5
#define KEYPAD_KEY6 0x6
#define KEYPAD_KEY7 0x7
#define KEYPAD_KEY8 0x8
#define KEYPAD_KEY9 0x9
#define KEYPAD_KEYA 0xA
#define KEYPAD_KEYB 0xB
#define KEYPAD_KEYC 0xC
#define KEYPAD_KEYD 0xD
#define KEYPAD_KEYE 0xE
#define KEYPAD_KEYF 0xF
#define KEYPAD_FAILURE 0xff
#define KEYPAD_TIMEOUT 0xfe

void keypad_init(void);
// TRUE while a key is down (the key line, EINT1, is low). Inline: the coin acceptor asks
// twenty times a second.
inline uint8 keypad_pressed(void) { return (PDATG & KEYPAD_LINE) ? FALSE : TRUE; }
uint8 keypad_scan(void);
uint8 keypad_getchar(void);
uint8 keypad_getchartime(uint16* ms);
uint8 keypad_timeout_getchar(uint16 ms);
void keypad_open(pisr_t isr);
void keypad_close(void);
