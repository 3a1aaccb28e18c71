// Placeholder bodies until this module is built.
#include "leds.h"

void leds_init(void) {}
void led_on(uint8) {}
void led_off(uint8) {}
void led_toggle(uint8) {}
uint8 led_status(uint8) { return OFF; }
