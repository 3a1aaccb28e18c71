    .syntax unified
    .text
    .arm

@ UND mode: notes lr and spsr, counts, and returns to the instruction after the undefined one.
    .global undef_isr
    .type   undef_isr, %function
undef_isr:
    push    {r0, r1}
    ldr     r0, =undef_seen
    str     lr, [r0]
    mrs     r1, spsr
    str     r1, [r0, #4]
    ldr     r1, [r0, #8]
    add     r1, r1, #1
    str     r1, [r0, #8]
    pop     {r0, r1}
    movs    pc, lr

@ Each probe runs one instruction at the global label after its name.
    .global probe_mrc15, at_mrc15
probe_mrc15:
at_mrc15:
    mrc     p15, 0, r1, c0, c0, 0       @ the ID register of a core with CP15
    bx      lr

    .global probe_mcr15, at_mcr15
probe_mcr15:
at_mcr15:
    mcr     p15, 0, r1, c1, c0, 0       @ the control register
    bx      lr

    .global probe_mrc14, at_mrc14
probe_mrc14:
at_mrc14:
    mrc     p14, 0, r1, c0, c0, 0
    bx      lr

    .global probe_cdp, at_cdp
probe_cdp:
at_cdp:
    cdp     p3, 0, c0, c1, c2, 0
    bx      lr

    .global probe_mrcne, at_mrcne
probe_mrcne:                            @ condition false: skipped, not undefined
    movs    r1, #0
at_mrcne:
    mrcne   p15, 0, r1, c0, c0, 0
    bx      lr

@ Thumb probes: return in r0 what the code after the instruction saw.
    .global probe_cbz, at_cbz
probe_cbz:                              @ 1: trapped and resumed after it; 0: ran as CBZ
    push    {r4, lr}
    adr     r1, 1f + 1
    bx      r1
    .thumb
1:  movs    r0, #0
at_cbz:
    .hword  0xB100                      @ cbz r0, at_cbz + 4
    movs    r0, #1
    ldr     r1, =arm_return
    bx      r1

    .arm
    .global probe_cbnz, at_cbnz
probe_cbnz:                             @ 2: trapped and resumed after it; 1: ran as CBNZ
    push    {r4, lr}
    adr     r1, 1f + 1
    bx      r1
    .thumb
1:  movs    r0, #1
at_cbnz:
    .hword  0xB900                      @ cbnz r0, at_cbnz + 4
    movs    r0, #2
    ldr     r1, =arm_return
    bx      r1

    .arm
    .global probe_it, at_it
probe_it:                               @ 1 when resumed after it
    push    {r4, lr}
    adr     r1, 1f + 1
    bx      r1
    .thumb
1:  movs    r0, #0
at_it:
    .hword  0xBF08                      @ it eq
    movs    r0, #1
    ldr     r1, =arm_return
    bx      r1

    .arm
    .global probe_blx, at_blx
probe_blx:                              @ returns the LR the BL prefix left
    push    {r4, lr}
    adr     r1, 1f + 1
    bx      r1
    .thumb
1:  nop
at_blx:
    .hword  0xF000, 0xE800              @ blx (v5) to at_blx + 4
    mov     r0, lr
    ldr     r1, =arm_return
    bx      r1

    .arm
    .global probe_bl_prefix, at_bl_prefix
probe_bl_prefix:                        @ a BL prefix alone: returns the LR it left
    push    {r4, lr}
    adr     r1, 1f + 1
    bx      r1
    .thumb
1:  nop
at_bl_prefix:
    .hword  0xF7FF                      @ LR = at_bl_prefix + 4 - 0x1000
    mov     r0, lr
    ldr     r1, =arm_return
    bx      r1
    .ltorg

    .arm
    .align  2
arm_return:
    pop     {r4, lr}
    bx      lr
    .ltorg

    .data
    .align  2
    .global undef_seen
undef_seen: .word 0, 0, 0               @ lr, spsr, count
