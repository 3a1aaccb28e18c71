// A data abort leaves the base register of an access with writeback updated, as the
// ARM7TDMI does (its "base updated" abort model), in ARM and in Thumb state; an access
// without writeback leaves it as it was.
#include "../common/testio.h"

extern "C" {
void abort_isr();
uint32 probe_ldr_pre(uint32), probe_ldr_post(uint32), probe_str_pre_down(uint32), probe_ldr_reg(uint32);
uint32 probe_ldrh_pre(uint32), probe_ldrsb_post(uint32), probe_ldm(uint32), probe_stmdb(uint32);
uint32 probe_ldm_base_in(uint32), probe_ldr_plain(uint32), probe_thumb_ldmia(uint32), probe_thumb_stmia(uint32);
extern volatile uint32 aborts;
}

static constexpr uint32 kUnmapped = 0x08000100;

struct Case {
    const char* what;
    uint32 (*run)(uint32);
    int32 moved;  // the base after the abort, less the base before
};

static constexpr Case kCases[] = {
    {"ldr r2, [r0, #4]!", probe_ldr_pre, 4},
    {"ldr r2, [r0], #8", probe_ldr_post, 8},
    {"str r1, [r0, #-4]!", probe_str_pre_down, -4},
    {"ldr r2, [r0, r1, lsl #2]!", probe_ldr_reg, 12},
    {"ldrh r2, [r0, #2]!", probe_ldrh_pre, 2},
    {"ldrsb r2, [r0], #-6", probe_ldrsb_post, -6},
    {"ldmia r0!, {r2-r4}", probe_ldm, 12},
    {"stmdb r0!, {r1, r2}", probe_stmdb, -8},
    {"ldmia r0!, {r0, r2}", probe_ldm_base_in, 8},
    {"ldr r2, [r0, #4]", probe_ldr_plain, 0},
    {"thumb ldmia r0!, {r1, r2}", probe_thumb_ldmia, 8},
    {"thumb stmia r0!, {r1-r3}", probe_thumb_stmia, 12},
};

int main() {
    tio_init();
    pISR_DABORT = abort_isr;
    bool ok = true;
    for (const Case& c : kCases) {
        uint32 n = aborts;
        uint32 after = c.run(kUnmapped);
        bool good = aborts == n + 1 && after == kUnmapped + static_cast<uint32>(c.moved);
        ok &= good;
        tio_puts("cpu_abort_base: ");
        tio_puts(c.what);
        tio_puts(good ? ": aborted, base " : ": FAIL base ");
        tio_puthex(after);
        if (!good) {
            tio_puts(" aborts ");
            tio_putdec(aborts - n);
        }
        tio_puts("\n");
    }
    tio_puts(ok ? "cpu_abort_base: ok\n" : "cpu_abort_base: FAIL\n");
    tio_end();
}
