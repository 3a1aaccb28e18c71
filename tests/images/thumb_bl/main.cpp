// Thumb calls counted by the host: each run of a call loop is framed by two SEGS stores.
#include "../common/testio.h"

extern "C" void thumb_bl_calls(uint32 n);
extern "C" void thumb_bl_split(uint32 n);

int main() {
    tio_init();
    static const uint32 kRuns[] = {1, 2, 20000};
    for (uint32 n : kRuns) thumb_bl_calls(n);
    for (uint32 n : kRuns) thumb_bl_split(n);
    tio_puts("thumb_bl: done\n");
    tio_end();
}
