// Code whose coverage is known, for the test of boardsim --coverage: a function called four
// times, one never called, a branch taken one way and Thumb code. A line marked `cov: N`
// must be in the tracefile with the count N.
#include "../common/testio.h"

extern "C" uint32 thumb_pick(uint32 v);  // thumb.S

static volatile uint32 sink;
static volatile uint32 loops = 3;
static volatile uint32 never;  // zero at load, and nothing sets it

// noipa: no clone or inlining, so each keeps its own symbol and its own code.
__attribute__((noipa)) void called(uint32 v) {
    sink = v;  // cov: 4
}

__attribute__((noipa)) void never_called(uint32 v) {
    sink = v * 7;  // cov: 0
}

int main() {
    tio_init();
    for (uint32 i = 0; i < loops; i++) called(i);
    if (never) {  // cov: 1
        never_called(1);  // cov: 0
    } else {
        called(thumb_pick(1));  // cov: 1
    }
    tio_puts("coverage: done\n");
    tio_end();
}
