// SWI from ARM and from Thumb code reaches the handler in pISR_SWI in SVC mode, with LR
// just past the instruction (its comment field is read from there) and SPSR the caller's.
#include "../common/testio.h"

extern "C" void swi_from_thumb();  // swi 0x42 in Thumb state

static volatile uint32 number, spsr_seen, calls;

static void __attribute__((interrupt("SWI"))) swi_isr() {
    uint32 lr, spsr;
    asm volatile("mov %0, lr\n\tmrs %1, spsr" : "=r"(lr), "=r"(spsr));
    if (spsr & 0x20)
        number = *reinterpret_cast<volatile uint16*>(lr - 2) & 0xFF;
    else
        number = *reinterpret_cast<volatile uint32*>(lr - 4) & 0xFFFFFF;
    spsr_seen = spsr;
    calls = calls + 1;
}

int main() {
    tio_init();
    pISR_SWI = swi_isr;
    bool ok = true;
    asm volatile("swi 0x123456" : : : "memory", "lr");
    bool a = calls == 1 && number == 0x123456 && (spsr_seen & 0x3F) == 0x13;
    tio_puts("swi: ");
    tio_puthex(number);
    tio_puts(a ? " from ARM ok\n" : " from ARM FAIL\n");
    swi_from_thumb();
    bool t = calls == 2 && number == 0x42 && (spsr_seen & 0x3F) == 0x33;
    tio_puts("swi: ");
    tio_puthex(number);
    tio_puts(t ? " from Thumb ok\n" : " from Thumb FAIL\n");
    ok = a && t;
    tio_puts(ok ? "swi: ok\n" : "swi: FAIL\n");
    tio_end();
}
