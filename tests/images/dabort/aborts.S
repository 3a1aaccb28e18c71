    .syntax unified
    .text
    .arm
    .global dabort_arm
    .type   dabort_arm, %function
dabort_arm:                     @ r0: address to load from
    adr     r1, 1f
1:  ldr     r2, [r0]
    mov     r0, r1
    bx      lr

    .global dabort_store_arm
    .type   dabort_store_arm, %function
dabort_store_arm:               @ r0: address to store to
    adr     r1, 1f
1:  str     r1, [r0]
    mov     r0, r1
    bx      lr

    .global dabort_thumb
    .type   dabort_thumb, %function
dabort_thumb:                   @ r0: address to load from, in Thumb state
    adr     r1, 2f
    orr     r1, r1, #1
    bx      r1
    .thumb
2:  push    {r4, lr}
    mov     r4, pc              @ r4 = this instruction + 4 = the load + 2
3:  ldr     r2, [r0]
    nop                         @ subs pc, lr, #4 resumes 4 bytes past the load: two Thumb instructions on
    subs    r0, r4, #2
    pop     {r4}
    pop     {r1}
    bx      r1
    .align  2

    .arm
    .global pabort_call
    .type   pabort_call, %function
pabort_call:                    @ r0: address to jump to; returns the handler's lr
    push    {r4, lr}
    ldr     r1, =pabort_resume
    adr     r2, 4f
    str     r2, [r1]
    mov     lr, pc
    bx      r0
4:  ldr     r0, =pabort_lr
    ldr     r0, [r0]
    pop     {r4, lr}
    bx      lr

    .global pabort_isr
    .type   pabort_isr, %function
pabort_isr:                     @ ABT mode: note lr, resume at pabort_resume in the old mode
    ldr     sp, =pabort_lr      @ (the abort stack is not needed here)
    str     lr, [sp]
    ldr     lr, =pabort_resume
    ldr     lr, [lr]
    ldr     sp, =0x0C7FF300
    movs    pc, lr
    .ltorg

    .data
    .align  2
pabort_lr:      .word 0
pabort_resume:  .word 0
