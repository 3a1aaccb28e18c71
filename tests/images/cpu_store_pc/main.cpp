// A stored PC is the storing instruction's address + 12 on the ARM7TDMI (STR, STM),
// and a store whose condition fails stores nothing.
#include "../common/testio.h"

extern "C" {
void probe_str(volatile uint32*), probe_stm(volatile uint32*);
// Returns the base register as the writeback left it.
uint32 probe_stmdb(volatile uint32*);
void probe_strne(volatile uint32*);
extern char at_str[], at_stm[], at_stmdb[], at_strne[];
}

static volatile uint32 buf[4];

static uint32 addr(const char* p) { return reinterpret_cast<uint32>(p); }

static void show(const char* what, uint32 v) {
    tio_puts("cpu_store_pc: ");
    tio_puts(what);
    tio_puts(": ");
    tio_puthex(v);
    tio_puts("\n");
}

int main() {
    tio_init();
    probe_str(buf);
    // Subtracting the instruction's own address makes the result independent of where the image is
    // linked: 12 is expected.
    show("str pc - insn", buf[0] - addr(at_str));
    probe_stm(buf);
    show("stmia {r1, pc}: r1", buf[0]);
    show("stmia {r1, pc}: pc - insn", buf[1] - addr(at_stm));
    // Decrement-before from buf + 2 stores the single word in buf[1] and should move the base down
    // by 4 bytes.
    uint32 base = probe_stmdb(buf + 2);
    show("stmdb r0!, {pc}: pc - insn", buf[1] - addr(at_stmdb));
    show("stmdb r0!, {pc}: base moved by", reinterpret_cast<uint32>(buf + 2) - base);
    // A marker that must still be there afterwards, as the condition fails and nothing is stored.
    buf[0] = 0x5A5A5A5A;
    probe_strne(buf);
    show("strne pc with Z set: word", buf[0]);
    tio_puts("cpu_store_pc: done\n");
    tio_end();
}
