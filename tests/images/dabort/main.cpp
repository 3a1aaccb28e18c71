// An access outside every mapped region reaches the handler in pISR_DABORT, from ARM and
// from Thumb code, with LR = the aborted instruction + 8 and SPSR = the interrupted state;
// returning with subs pc, lr, #4 resumes after it. A store to the boot ROM aborts too. A fetch from such an address reaches
// pISR_PABORT with LR = the address + 4.
#include "../common/testio.h"

extern "C" uint32 dabort_arm(uint32 addr);       // returns the address of its aborting load
extern "C" uint32 dabort_store_arm(uint32 addr); // the same with a store
extern "C" uint32 dabort_thumb(uint32 addr);     // the same, in Thumb state
extern "C" uint32 pabort_call(uint32 addr);      // returns the LR the prefetch handler saw
extern "C" void pabort_isr();

static volatile uint32 abort_lr, abort_spsr, aborts;

static void __attribute__((interrupt("ABORT"))) dabort_isr() {
    uint32 lr, spsr;
    asm volatile("mov %0, lr\n\tmrs %1, spsr" : "=r"(lr), "=r"(spsr));
    abort_lr = lr;
    abort_spsr = spsr;
    aborts = aborts + 1;
}

static bool check(const char* what, uint32 insn, uint32 spsr_state) {
    bool ok = abort_lr == insn + 8 && (abort_spsr & 0x3F) == spsr_state;
    tio_puts("dabort: ");
    tio_puts(what);
    tio_puts(ok ? ": handler reached, lr ok, resumed\n" : ": FAIL lr ");
    if (!ok) {
        tio_puthex(abort_lr);
        tio_puts(" insn ");
        tio_puthex(insn);
        tio_puts(" spsr ");
        tio_puthex(abort_spsr);
        tio_puts("\n");
    }
    return ok;
}

int main() {
    tio_init();
    pISR_DABORT = dabort_isr;
    pISR_PABORT = pabort_isr;
    bool ok = true;
    uint32 insn = dabort_arm(0x08000000);
    ok &= check("load from 0x08000000 in ARM state", insn, 0x13) && aborts == 1;
    insn = dabort_store_arm(0x00000100);
    ok &= check("store to the boot ROM at 0x00000100", insn, 0x13) && aborts == 2;
    uint32 rom_word, rom_addr = 0x100;
    asm volatile("ldr %0, [%1]" : "=r"(rom_word) : "r"(rom_addr));
    ok &= rom_word == 0xEAFFFFFE;  // unchanged: the monitor's first halt loop
    insn = dabort_thumb(0x40000000);
    ok &= check("load from 0x40000000 in Thumb state", insn, 0x33) && aborts == 3;
    uint32 lr = pabort_call(0x08000000);
    bool p = lr == 0x08000004;
    tio_puts(p ? "dabort: fetch from 0x08000000: prefetch abort, lr ok\n" : "dabort: fetch FAIL\n");
    ok &= p;
    tio_puts(ok ? "dabort: ok\n" : "dabort: FAIL\n");
    tio_end();
}
