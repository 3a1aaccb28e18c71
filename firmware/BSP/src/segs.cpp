// The seven-segment digit behind the write-only latch SEGS. Segments are active low:
// bit 7 a, 6 b, 5 c, 4 point, 3 d, 2 e, 1 g, 0 f. The latch cannot be read back, so the
// digit shown is remembered here.
#include "segs.h"

#include "s3cev40.h"

namespace {

// Latch codes of the hexadecimal digits, decimal point dark.
constexpr uint8 hex2segs[16] = {0x12, 0x9F, 0x31, 0x15, 0x9C, 0x54, 0x50, 0x1F,
                                0x10, 0x1C, 0x18, 0xD0, 0xF1, 0x91, 0x70, 0x78};

constinit uint8 state = SEGS_OFF;

}  // namespace

void segs_init(void) { segs_off(); }

void segs_off(void) {
    state = SEGS_OFF;
    SEGS = state;
}

void segs_putchar(uint8 n) {
    state = n & 0x0F;
    SEGS = hex2segs[state];
}

uint8 segs_status(void) { return state; }
