    .syntax unified
    .text
    .arm

@ ABT mode: counts, and resumes after the aborted instruction.
    .global abort_isr
    .type   abort_isr, %function
abort_isr:
    push    {r0, r1}
    ldr     r0, =aborts
    ldr     r1, [r0]
    add     r1, r1, #1
    str     r1, [r0]
    pop     {r0, r1}
    subs    pc, lr, #4

@ Each probe takes the base address in r0, runs one access that aborts, and returns the
@ base register as the abort left it.
    .macro  probe name, insn:vararg
    .global \name
\name:
    push    {r4-r6, lr}
    mov     r1, #3
    \insn
    pop     {r4-r6, lr}
    bx      lr
    .endm

    probe   probe_ldr_pre,      ldr r2, [r0, #4]!
    probe   probe_ldr_post,     ldr r2, [r0], #8
    probe   probe_str_pre_down, str r1, [r0, #-4]!
    probe   probe_ldr_reg,      ldr r2, [r0, r1, lsl #2]!
    probe   probe_ldrh_pre,     ldrh r2, [r0, #2]!
    probe   probe_ldrsb_post,   ldrsb r2, [r0], #-6
    probe   probe_ldm,          ldmia r0!, {r2-r4}
    probe   probe_stmdb,        stmdb r0!, {r1, r2}
    probe   probe_ldm_base_in,  ldmia r0!, {r0, r2}
    probe   probe_ldr_plain,    ldr r2, [r0, #4]

    .global probe_thumb_ldmia
probe_thumb_ldmia:
    push    {r4-r6, lr}
    adr     r1, 1f + 1
    bx      r1
    .thumb
1:  ldmia   r0!, {r1, r2}
    nop                                 @ the return resumes 4 bytes past the access
    ldr     r1, =2f
    bx      r1
    .ltorg
    .arm
    .align  2
2:  pop     {r4-r6, lr}
    bx      lr

    .global probe_thumb_stmia
probe_thumb_stmia:
    push    {r4-r6, lr}
    adr     r1, 1f + 1
    bx      r1
    .thumb
1:  stmia   r0!, {r1, r2, r3}
    nop
    ldr     r1, =2f
    bx      r1
    .ltorg
    .arm
    .align  2
2:  pop     {r4-r6, lr}
    bx      lr
    .ltorg

    .data
    .align  2
    .global aborts
aborts: .word 0
