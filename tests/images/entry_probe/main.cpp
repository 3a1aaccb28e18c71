// Reports the processor state the boot monitor entered the image in, then stops in that
// mode with interrupts disabled (a fatal halt in an exception mode).
#include "../common/testio.h"

int main() {
    tio_init();
    uint32 cpsr = cpsr_read();
    uint32 sp;
    asm volatile("mov %0, sp" : "=r"(sp));
    // main's own frame lies below the top; the stack tops are multiples of 0x100.
    tio_puts("entry: mode ");
    tio_puthex(cpsr & 0xFF);
    tio_puts(" stack top ");
    tio_puthex((sp + 0xFF) & ~0xFFu);
    tio_puts("\n");
    tio_flush();
    for (;;) {
    }
}
