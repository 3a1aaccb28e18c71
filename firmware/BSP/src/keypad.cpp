// Placeholder bodies until this module is built.
#include "keypad.h"

void keypad_init(void) {}
uint8 keypad_pressed(void) { return 0; }
uint8 keypad_scan(void) { return KEYPAD_FAILURE; }
uint8 keypad_getchar(void) { return KEYPAD_FAILURE; }
uint8 keypad_getchartime(uint16*) { return KEYPAD_FAILURE; }
uint8 keypad_timeout_getchar(uint16) { return KEYPAD_TIMEOUT; }
void keypad_open(pisr_t) {}
void keypad_close(void) {}
