// SWP at an address that is not a multiple of 4 reads the word at address & ~3 rotated
// right by 8 * (address & 3), as LDR does, and stores at address & ~3, as STR does; SWPB
// takes the byte itself.
#include "../common/testio.h"

static volatile uint32 words[2];

static uint32 swp(uint32 value, volatile void* at) {
    uint32 old;
    asm volatile("swp %0, %1, [%2]" : "=&r"(old) : "r"(value), "r"(at) : "memory");
    return old;
}

static uint32 swpb(uint32 value, volatile void* at) {
    uint32 old;
    asm volatile("swpb %0, %1, [%2]" : "=&r"(old) : "r"(value), "r"(at) : "memory");
    return old;
}

int main() {
    tio_init();
    bool ok = true;
    for (uint32 off = 0; off < 4; off++) {
        words[0] = 0x44332211;
        words[1] = 0x88776655;
        uint32 old = swp(0xA0B0C0D0, reinterpret_cast<volatile uint8*>(words) + off);
        tio_puts("cpu_swp: swp at +");
        tio_putdec(off);
        tio_puts(": read ");
        tio_puthex(old);
        tio_puts(", words ");
        tio_puthex(words[0]);
        tio_puts(" ");
        tio_puthex(words[1]);
        tio_puts("\n");
        uint32 rot = 8 * off;
        ok &= old == (rot ? (0x44332211u >> rot) | (0x44332211u << (32 - rot)) : 0x44332211u) && words[0] == 0xA0B0C0D0 &&
              words[1] == 0x88776655;
    }
    words[0] = 0x44332211;
    uint32 old = swpb(0xEE, reinterpret_cast<volatile uint8*>(words) + 3);
    tio_puts("cpu_swp: swpb at +3: read ");
    tio_puthex(old);
    tio_puts(", word ");
    tio_puthex(words[0]);
    tio_puts("\n");
    ok &= old == 0x44 && words[0] == 0xEE332211;
    tio_puts(ok ? "cpu_swp: ok\n" : "cpu_swp: FAIL\n");
    tio_end();
}
