// Code the firmware overwrote is put back by a reset: answer() returns 1 as loaded, 2 once
// main has patched it; then the watchdog resets the board (WTCNT 100 at MCLK / 1 / 16), and
// the image, loaded again, must return 1 again, not run the patched code.
#include "../common/testio.h"

extern "C" uint32 answer();

int main() {
    tio_puts("wdt_patch: ");
    tio_putdec(answer());
    *reinterpret_cast<volatile uint32*>(&answer) = 0xE3A00002;  // mov r0, #2
    tio_puts(" then ");
    tio_putdec(answer());
    tio_puts("\n");
    tio_flush();
    WTCNT = 100;
    WTCON = 0x21;  // prescaler 0, 1/16, timer on, reset on
    for (;;) {
    }
}
