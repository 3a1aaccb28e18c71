// An undefined instruction goes to the boot monitor's own handler in pISR_UNDEF, which
// reports its address on UART0 and halts.
#include "../common/testio.h"

extern "C" void undef_here();
extern "C" uint32 undef_address();

int main() {
    tio_init();
    tio_puts("undef: executing the undefined instruction at ");
    tio_puthex(undef_address());
    tio_puts("\n");
    tio_flush();
    undef_here();
    tio_puts("undef: FAIL: execution went on\n");
    for (;;) {
    }
}
