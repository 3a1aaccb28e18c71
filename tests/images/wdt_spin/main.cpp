// A spin with IRQs off while the watchdog counts at its reset settings (WTCNT 0x8000 at
// MCLK / 129 / 16, about 1.06 s at 64 MHz): no fatal halt, since the watchdog resets the
// board and the image starts over.
#include "../common/testio.h"

int main() {
    tio_puts("wdt_spin: boot\n");
    tio_flush();
    for (;;) {  // SVC mode, IRQs off
    }
}
