// Loads and stores at addresses that are not a multiple of their size, in ARM and Thumb
// state, print what they read and what memory holds after them; the scenario holds the
// values the ARM7TDMI gives (run with --exact-alignment).
#include "../common/testio.h"

extern "C" {
uint32 t_ldr(uint32 addr), t_ldrh(uint32 addr), t_ldrsh(uint32 addr, uint32 off);
uint32 t_str(uint32 addr, uint32 v), t_strh(uint32 addr, uint32 v);
// Fills out[0] and out[1] with the words loaded and out[2] with the base after writeback.
void t_ldmia(uint32 addr, uint32* out);
}

static volatile uint32 words[3];

static uint32 base() { return reinterpret_cast<uint32>(words); }

// Every byte differs, so a printed value shows which bytes were read and how they were rotated.
// Called again after a store, so that the next one starts from the known pattern.
static void fill() {
    words[0] = 0x44332211;
    words[1] = 0x88776655;
    words[2] = 0xCCBBAA99;
}

static void show(const char* what, uint32 v) {
    tio_puts("cpu_align: ");
    tio_puts(what);
    tio_puts(": ");
    tio_puthex(v);
    tio_puts("\n");
}

// Prints the neighbouring word too, so a store that spills past the first one shows.
static void show_words(const char* what) {
    tio_puts("cpu_align: ");
    tio_puts(what);
    tio_puts(": words ");
    tio_puthex(words[0]);
    tio_puts(" ");
    tio_puthex(words[1]);
    tio_puts("\n");
}

int main() {
    tio_init();
    uint32 v, a;
    fill();
    for (uint32 off = 1; off < 4; off++) {
        a = base() + off;
        // Inline assembly fixes the instruction; dereferencing a misaligned pointer in C++ would
        // be undefined. The word is read rotated right by 8 * off: at +1, 0x44332211 gives
        // 0x11443322.
        asm volatile("ldr %0, [%1]" : "=r"(v) : "r"(a) : "memory");
        show(off == 1 ? "ldr at +1" : off == 2 ? "ldr at +2" : "ldr at +3", v);
    }
    a = base() + 1;
    asm volatile("ldrh %0, [%1]" : "=r"(v) : "r"(a) : "memory");
    show("ldrh at +1", v);
    // The byte at +7 is 0x88, with its top bit set, so sign extension shows in the upper bits.
    a = base() + 7;
    asm volatile("ldrsh %0, [%1]" : "=r"(v) : "r"(a) : "memory");
    show("ldrsh at +7", v);
    a = base();
    asm volatile("ldr %0, [%1, #1]!" : "=r"(v), "+r"(a) : : "memory");
    show("ldr [r, #1]! value", v);
    show("ldr [r, #1]! base - words", a - base());
    uint32 r1, r2;
    {
        // LDM fills the lowest-numbered register from the lowest address, whatever order the list
        // is written in. Pinning lo to r2 and hi to r3 keeps first and second from being swapped.
        register uint32 lo asm("r2");
        register uint32 hi asm("r3");
        a = base() + 2;
        asm volatile("ldmia %2!, {%0, %1}" : "=r"(lo), "=r"(hi), "+r"(a) : : "memory");
        // Copied out before show() is called, since a call may overwrite r2 and r3.
        r1 = lo;
        r2 = hi;
    }
    show("ldmia at +2 first", r1);
    show("ldmia at +2 second", r2);
    show("ldmia at +2 base - words", a - base());
    a = base() + 1;
    v = 0xA0B0C0D0;
    asm volatile("str %0, [%1]" : : "r"(v), "r"(a) : "memory");
    show_words("str at +1");
    fill();
    a = base() + 3;
    v = 0xBEEF;
    asm volatile("strh %0, [%1]" : : "r"(v), "r"(a) : "memory");
    show_words("strh at +3");
    fill();
    {
        // The list is stored lowest register first: r2, then r3.
        register uint32 lo asm("r2") = 0x01020304;
        register uint32 hi asm("r3") = 0x05060708;
        a = base() + 3;
        asm volatile("stmia %0!, {%1, %2}" : "+r"(a) : "r"(lo), "r"(hi) : "memory");
    }
    show_words("stmia at +3");
    // The base moves by 4 for each register and keeps its low bits: 3 + 8 = 11.
    show("stmia at +3 base - words", a - base());
    fill();
    show("thumb ldr at +1", t_ldr(base() + 1));
    show("thumb ldrh at +3", t_ldrh(base() + 3));
    show("thumb ldrsh at +7", t_ldrsh(base(), 7));
    uint32 out[3];
    t_ldmia(base() + 1, out);
    show("thumb ldmia at +1 first", out[0]);
    show("thumb ldmia at +1 second", out[1]);
    show("thumb ldmia at +1 base - words", out[2] - base());
    // The loads above left the pattern from the last fill() in place, so none is needed here.
    t_str(base() + 2, 0xA0B0C0D0);
    show_words("thumb str at +2");
    fill();
    t_strh(base() + 1, 0xBEEF);
    show_words("thumb strh at +1");
    tio_puts("cpu_align: done\n");
    tio_end();
}
