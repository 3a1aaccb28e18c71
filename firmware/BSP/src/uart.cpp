// Placeholder bodies until this module is built.
#include "uart.h"

void uart0_init(void) {}
void uart0_putchar(char) {}
char uart0_getchar(void) { return '\n'; }
void uart0_puts(const char*) {}
void uart0_putint(int32) {}
void uart0_puthex(uint32) {}
void uart0_gets_n(char* s, uint32) { s[0] = 0; }
void uart0_gets(char* s) { s[0] = 0; }
int32 uart0_getint(void) { return 0; }
uint32 uart0_gethex(void) { return 0; }
