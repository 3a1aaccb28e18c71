// UART0 as the system console: polled, blocking, 115 200 baud 8N1, no echo. Input lines end
// at LF, CR or CR LF; backspace (0x08) and DEL (0x7F) erase the character before them.
#pragma once

#include "common_types.h"

void uart0_init(void);
void uart0_putchar(char ch);
char uart0_getchar(void);
void uart0_puts(const char* s);
void uart0_putint(int32 i);
void uart0_puthex(uint32 i);
// Receives one line into s (at most size - 1 characters and the NUL; the rest of a longer
// line is discarded up to its end).
void uart0_gets_n(char* s, uint32 size);
// The same with a 256-byte buffer: s must hold 256 bytes (255 characters and the NUL).
void uart0_gets(char* s);
int32 uart0_getint(void);
// Receives one line and takes it as a plain decimal number from 0 to max: digits only, with
// blanks (spaces, tabs) before and after them ignored. TRUE with the number in *value;
// FALSE, *value untouched, for anything else (an empty line, a sign, any other character,
// a blank between digits, a number above max).
boolean uart0_getnum(uint32 max, uint32* value);
uint32 uart0_gethex(void);
