// The board's two LEDs on port B pins 9 (left) and 10 (right), active low.
#pragma once

#include "common_types.h"

#define LEFT_LED 1
#define RIGHT_LED 2

void leds_init(void);
void led_on(uint8 led);
void led_off(uint8 led);
void led_toggle(uint8 led);
uint8 led_status(uint8 led);
