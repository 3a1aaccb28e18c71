// The start-up entered in whatever mode the boot monitor was told to use. Before sys_init
// it records the entry mode and its stack pointer; after it, it reports on UART0 whether it
// continues in supervisor mode on the supervisor stack, whether the entry mode's stack is
// empty again, and whether the part of the old stack that main had used was copied word for
// word to the same place below SVCSTACK; and whether the handler table holds the defaults
// with the monitor's own words left alone.
#include "board/cpsr.h"
#include "s3cev40.h"
#include "system.h"
#include "uart.h"

namespace {

uint32 current_sp(void) {
    uint32 sp;
    asm volatile("mov %0, sp" : "=r"(sp));
    return sp;
}

// The stack pointer of another exception mode, read by visiting it with interrupts off.
uint32 banked_sp(uint32 mode) {
    uint32 sp, saved;
    asm volatile(
        "mrs %1, cpsr\n\t"
        "bic %0, %1, #0x1F\n\t"
        "orr %0, %0, %2\n\t"
        "orr %0, %0, #0xC0\n\t"
        "msr cpsr_c, %0\n\t"
        "mov %0, sp\n\t"
        "msr cpsr_c, %1"
        : "=&r"(sp), "=&r"(saved)
        : "r"(mode)
        : "memory");
    return sp;
}

uint32 stack_top(uint8 mode) {
    switch (mode) {
        case FIQMODE: return FIQSTACK;
        case IRQMODE: return IRQSTACK;
        case ABTMODE: return ABTSTACK;
        case UNDMODE: return UNDSTACK;
        default: return SVCSTACK;
    }
}

void report(const char* what, bool ok) {
    uart0_puts(what);
    uart0_puts(ok ? " ok\n" : " FAILED\n");
}

}  // namespace

// Everything main keeps is global, so that after sys_init its frame on the stack holds
// only what its prologue saved and stays as the move left it.
volatile uint8 entry_mode;
volatile uint32 entry_sp;
volatile uint8 mode_after;
volatile uint32 sp_after;
// The words of main's frame as they were in the entry mode, before the move.
volatile uint32 snapshot[64];
volatile uint32 snapshot_words;
// The boot monitor's own slots, and the word after pISR_DABORT, before sys_init.
volatile uint32 monitor_words[3];

int main(void) {
    constexpr uint32 kMonitorWords[3] = {pISR_RESET.address, pISR_UNDEF.address, pISR_DABORT.address + 4};
    GET_OPMODE(&entry_mode);
    entry_sp = current_sp();
    uint32 top = stack_top(entry_mode);
    snapshot_words = (top - entry_sp) / 4;
    for (uint32 i = 0; i < snapshot_words && i < 64; i++) snapshot[i] = *reinterpret_cast<volatile uint32*>(entry_sp + 4 * i);
    for (int i = 0; i < 3; i++) monitor_words[i] = *reinterpret_cast<volatile uint32*>(kMonitorWords[i]);

    sys_init();

    GET_OPMODE(&mode_after);
    sp_after = current_sp();
    top = stack_top(entry_mode);
    uint32 distance = top - SVCSTACK;

    uart0_puts("\nentry mode ");
    uart0_puthex(entry_mode);
    uart0_puts(", main used ");
    uart0_putint(static_cast<int32>(top - entry_sp));
    uart0_puts(" bytes\n");
    report("supervisor mode", mode_after == SVCMODE);
    report("on the supervisor stack", sp_after < SVCSTACK && sp_after >= SVCSTACK - 0x100);
    report("main's frame moved by the distance", sp_after == entry_sp - distance);
    bool emptied = true;
    if (entry_mode != SVCMODE) emptied = banked_sp(entry_mode) == top;
    report("entry stack emptied", emptied);
    bool same = snapshot_words <= 64;
    for (uint32 i = 0; i < snapshot_words && i < 64; i++)
        if (*reinterpret_cast<volatile uint32*>(sp_after + 4 * i) != snapshot[i]) same = false;
    report("used stack copied word for word", same);
    bool kept = true;
    for (int i = 0; i < 3; i++)
        if (*reinterpret_cast<volatile uint32*>(kMonitorWords[i]) != monitor_words[i]) kept = false;
    report("monitor's slots kept", kept);
    report("defaults installed", pISR_TIMER0 == isr_TIMER0_dummy && pISR_SWI == isr_SWI_dummy &&
                                     pISR_USB == isr_USB_dummy && pISR_TICK == isr_TICK_dummy);
    uart0_puts("RECOVERY DONE\n");
    for (;;) sleep();
}
