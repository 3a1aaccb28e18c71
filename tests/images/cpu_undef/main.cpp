// What the ARM7TDMI of this chip does not have takes the undefined-instruction exception
// (LR = the instruction + 4 in ARM state, + 2 in Thumb state): coprocessor instructions,
// CP15's included, when their condition passes; Thumb's CBZ, CBNZ and IT; a BLX suffix
// after a BL prefix (the prefix runs and sets LR). A BL prefix on its own sets LR.
#include "../common/testio.h"

extern "C" {
void undef_isr();
uint32 probe_mrc15(), probe_mcr15(), probe_mrc14(), probe_cdp(), probe_mrcne();
uint32 probe_cbz(), probe_cbnz(), probe_it(), probe_blx(), probe_bl_prefix();
extern char at_mrc15[], at_mcr15[], at_mrc14[], at_cdp[], at_mrcne[];
extern char at_cbz[], at_cbnz[], at_it[], at_blx[], at_bl_prefix[];
extern volatile uint32 undef_seen[3];  // lr, spsr, count
}

static uint32 addr(const char* p) { return reinterpret_cast<uint32>(p) & ~1u; }

static bool ok = true;

// One instruction expected to be undefined at `insn`, with LR = insn + lr_off, from a
// state whose SPSR has T as given.
static void trapped(const char* what, uint32 count_before, uint32 insn, uint32 lr_off, bool thumb, bool extra) {
    uint32 lr = undef_seen[0], spsr = undef_seen[1], n = undef_seen[2] - count_before;
    bool good = n == 1 && lr == insn + lr_off && (spsr & 0x3F) == (thumb ? 0x33u : 0x13u) && extra;
    tio_puts("cpu_undef: ");
    tio_puts(what);
    if (good) {
        tio_puts(thumb ? ": undefined, lr = insn + 2, from SVC in Thumb state\n" : ": undefined, lr = insn + 4, from SVC in ARM state\n");
        return;
    }
    ok = false;
    tio_puts(": FAIL taken ");
    tio_putdec(n);
    tio_puts(" lr ");
    tio_puthex(lr);
    tio_puts(" insn ");
    tio_puthex(insn);
    tio_puts(" spsr ");
    tio_puthex(spsr);
    tio_puts(extra ? "\n" : " (after it: wrong)\n");
}

int main() {
    tio_init();
    pISR_UNDEF = undef_isr;
    uint32 c = undef_seen[2];
    probe_mrc15();
    trapped("mrc p15, c0", c, addr(at_mrc15), 4, false, true);
    c = undef_seen[2];
    probe_mcr15();
    trapped("mcr p15, c1", c, addr(at_mcr15), 4, false, true);
    c = undef_seen[2];
    probe_mrc14();
    trapped("mrc p14", c, addr(at_mrc14), 4, false, true);
    c = undef_seen[2];
    probe_cdp();
    trapped("cdp p3", c, addr(at_cdp), 4, false, true);
    c = undef_seen[2];
    probe_mrcne();
    bool skipped = undef_seen[2] == c;
    tio_puts(skipped ? "cpu_undef: mrcne p15 with Z set: skipped\n" : "cpu_undef: mrcne p15 with Z set: FAIL taken\n");
    ok &= skipped;
    c = undef_seen[2];
    uint32 r = probe_cbz();
    trapped("cbz", c, addr(at_cbz), 2, true, r == 1);
    c = undef_seen[2];
    r = probe_cbnz();
    trapped("cbnz", c, addr(at_cbnz), 2, true, r == 2);
    c = undef_seen[2];
    r = probe_it();
    trapped("it eq", c, addr(at_it), 2, true, r == 1);
    c = undef_seen[2];
    r = probe_blx();
    // The exception is the suffix's (at_blx + 2); the prefix left LR = at_blx + 4.
    trapped("blx suffix after a bl prefix", c, addr(at_blx) + 2, 2, true, r == addr(at_blx) + 4);
    c = undef_seen[2];
    r = probe_bl_prefix();
    bool prefix = undef_seen[2] == c && r == addr(at_bl_prefix) + 4 - 0x1000;
    tio_puts(prefix ? "cpu_undef: bl prefix alone: lr = insn + 4 - 0x1000\n" : "cpu_undef: bl prefix alone: FAIL lr ");
    if (!prefix) {
        tio_puthex(r);
        tio_puts("\n");
    }
    ok &= prefix;
    tio_puts(ok ? "cpu_undef: ok\n" : "cpu_undef: FAIL\n");
    tio_end();
}
