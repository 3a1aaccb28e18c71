    .syntax unified
    .text
    .arm

@ Thumb loads and stores, each called with r0 = the address (r1 = a second operand) and
@ returning what it loaded (stores return 0).
    .macro  thumb_probe name, insn:vararg
    .global \name
\name:
    push    {r4, lr}
    adr     r3, 1f + 1
    bx      r3
    .thumb
1:  \insn
    ldr     r3, =2f
    bx      r3
    .ltorg
    .arm
    .align  2
2:  mov     r0, r2
    pop     {r4, lr}
    bx      lr
    .endm

    thumb_probe t_ldr,      ldr r2, [r0, #0]
    thumb_probe t_ldrh,     ldrh r2, [r0, #0]
    thumb_probe t_ldrsh,    ldrsh r2, [r0, r1]
    thumb_probe t_str,      str r1, [r0, #0]
    thumb_probe t_strh,     strh r1, [r0, #0]

@ Thumb LDMIA r0!, {r1, r2}: stores r1, r2 and the written-back r0 at out[0..2].
    .global t_ldmia
t_ldmia:                                @ r0 = the address, r1 = out
    push    {r4, lr}
    mov     r4, r1
    adr     r3, 1f + 1
    bx      r3
    .thumb
1:  ldmia   r0!, {r1, r2}
    str     r1, [r4, #0]
    str     r2, [r4, #4]
    str     r0, [r4, #8]
    ldr     r3, =2f
    bx      r3
    .ltorg
    .arm
    .align  2
2:  pop     {r4, lr}
    bx      lr
