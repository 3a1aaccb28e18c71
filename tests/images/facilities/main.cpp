// The system header's instruction sequences on the core: no-operation and barrier, a
// software interrupt whose handler reads the comment field, interrupts disabled and
// restored around a section, and the byte mutex.
#include "board/cpsr.h"
#include "s3cev40.h"
#include "system.h"
#include "uart.h"

namespace {

volatile uint32 swi_number;
volatile uint32 swi_calls;

// Entered in supervisor mode through pISR_SWI with the registers as the SWI left them.
__attribute__((interrupt("SWI"))) void on_swi(void) {
    uint32 n;
    GET_SWI_NUMBER(&n);
    swi_number = n;
    swi_calls = swi_calls + 1;
}

uint32 cpsr(void) {
    uint32 v;
    asm volatile("mrs %0, cpsr" : "=r"(v));
    return v;
}

void report(const char* what, bool ok) {
    uart0_puts(what);
    uart0_puts(ok ? " ok\n" : " FAILED\n");
}

volatile uint8 mutex;

}  // namespace

int main(void) {
    sys_init();
    uart0_puts("\n");

    NOP;
    MEMBAR;

    pISR_SWI = on_swi;
    SWI(0x123456);
    report("swi number", swi_number == 0x123456 && swi_calls == 1);
    uint8 mode;
    GET_OPMODE(&mode);
    report("back in supervisor mode after swi", mode == SVCMODE && (cpsr() & 0x80) == 0);

    uint32 before = cpsr();
    uint32 inside;
    {
        INT_DISABLE;
        inside = cpsr();
        INT_ENABLE;
    }
    uint32 after = cpsr();
    report("int_disable sets I and F", (inside & 0xC0) == 0xC0);
    report("int_enable restores the flags", after == before);

    LOCK_MUTEX(&mutex);
    bool locked = mutex == 1;
    UNLOCK_MUTEX(&mutex);
    report("mutex", locked && mutex == 0);
    uart0_puts("FACILITIES DONE\n");
    for (;;) sleep();
}
