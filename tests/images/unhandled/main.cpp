// A software interrupt with no handler installed: the boot monitor's own slot default halts.
#include "../common/testio.h"

int main() {
    tio_init();
    tio_puts("unhandled: swi without a handler\n");
    asm volatile("swi 0x5" : : : "memory", "lr");
    tio_puts("unhandled: FAIL: returned\n");
    for (;;) {
    }
}
