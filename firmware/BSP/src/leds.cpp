// The board's two LEDs: port B pin 9 (left) and pin 10 (right), active low. The port's data
// register is the only state; port_init configures both pins as outputs, driven high (dark).
#include "leds.h"

#include "s3cev40.h"

namespace {

constexpr uint32 LEFT_LED_BIT = LED_LEFT_PIN;
constexpr uint32 RIGHT_LED_BIT = LED_RIGHT_PIN;

// The PDATB bit of an LED, or 0 for a number that names no LED.
constexpr uint32 led_bit(uint8 led) {
    return led == LEFT_LED ? LEFT_LED_BIT : led == RIGHT_LED ? RIGHT_LED_BIT : 0;
}

}  // namespace

void leds_init(void) { PDATB |= LEFT_LED_BIT | RIGHT_LED_BIT; }

void led_on(uint8 led) {
    uint32 bit = led_bit(led);
    if (bit != 0) PDATB &= ~bit;
}

void led_off(uint8 led) {
    uint32 bit = led_bit(led);
    if (bit != 0) PDATB |= bit;
}

void led_toggle(uint8 led) {
    uint32 bit = led_bit(led);
    if (bit != 0) PDATB ^= bit;
}

// A number that names no LED reports OFF (nothing is lit there), without touching the port.
uint8 led_status(uint8 led) {
    uint32 bit = led_bit(led);
    if (bit == 0) return OFF;
    return (PDATB & bit) ? OFF : ON;
}
