// An undefined instruction in Thumb state: the boot monitor reports its address (LR - 2).
#include "../common/testio.h"

extern "C" void undef_thumb_here();
extern "C" uint32 undef_thumb_address();

int main() {
    tio_init();
    tio_puts("undef: executing the undefined instruction at ");
    tio_puthex(undef_thumb_address());
    tio_puts("\n");
    tio_flush();
    undef_thumb_here();
    tio_puts("undef: FAIL: execution went on\n");
    tio_end();
}
