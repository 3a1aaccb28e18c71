// Left running, the watchdog resets the board at its time-out (WTCNT 0x8000 counts at
// MCLK / 129 / 16: about 1.06 s at 64 MHz); the image then starts over from the beginning.
#include "../common/testio.h"

static uint32 boots;  // zero at every start: the reset reloads the image

int main() {
    boots = boots + 1;
    tio_puts("wdt: boot ");
    tio_putdec(boots);
    tio_puts(", watchdog left running\n");
    tio_end();
}
