// The board support's delay loop as Thumb code (the build gives this file -mthumb -O2): the
// counter in memory, tested before each pass.
#include "../common/testio.h"

extern "C" __attribute__((noinline)) void thumb_delay(uint32 passes) {
    volatile uint32 count = passes;
    while (count != 0) count = count - 1;
}
