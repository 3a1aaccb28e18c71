// A watchdog storm: the shortest time-out there is (WTCNT 1 at MCLK / 1 / 16, 250 ns at
// 64 MHz) with reset on, while the core runs on; the board resets every few instructions of
// the image, for as long as the run goes.
#include "../common/testio.h"

static volatile uint32 spins;

int main() {
    WTCNT = 1;
    WTCON = 0x21;  // prescaler 0, 1/16, timer on, reset on
    for (;;) spins = spins + 1;
}
