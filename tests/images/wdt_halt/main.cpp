// A halt with a short watchdog running: the watchdog's reset ends the halt and the image
// starts over (WTCNT 1000 at MCLK / 1 / 16: 250 us at 64 MHz).
#include "../common/testio.h"

int main() {
    tio_puts("wdt_halt: boot\n");
    tio_flush();
    WTCNT = 1000;
    WTCON = 0x21;  // prescaler 0, 1/16, timer on, reset on
    for (;;) {     // SVC mode, IRQs off: a fatal halt until the watchdog bites
    }
}
