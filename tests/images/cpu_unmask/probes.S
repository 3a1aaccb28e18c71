    .syntax unified
    .text
    .arm

@ Timer 0's IRQ (vectored): notes lr, counts, clears the source, returns.
    .global irq_isr
    .type   irq_isr, %function
irq_isr:
    push    {r0, r1}
    ldr     r0, =irq_seen
    str     lr, [r0]
    ldr     r1, [r0, #4]
    add     r1, r1, #1
    str     r1, [r0, #4]
    ldr     r0, =0x01E00024             @ I_ISPC
    mov     r1, #(1 << 13)              @ timer 0
    str     r1, [r0]
    pop     {r0, r1}
    subs    pc, lr, #4

@ Each probe unmasks IRQs (timer 0's is pending) and runs on through a stretch of plain
@ instructions from the global label after its name; it masks IRQs again before returning.
    .global probe_msr, at_msr
probe_msr:
    mov     r0, #0x53                   @ SVC, IRQs on
    msr     cpsr_c, r0
at_msr:
    .rept   80
    add     r1, r1, #1
    .endr
    msr     cpsr_c, #0xD3
    bx      lr

    .global probe_movs, at_movs
probe_movs:                             @ a return that restores SPSR (IRQs on)
    push    {lr}
    mov     r0, #0x53
    msr     spsr_cxsf, r0
    adr     lr, at_movs
    movs    pc, lr
at_movs:
    .rept   80
    add     r1, r1, #1
    .endr
    msr     cpsr_c, #0xD3
    pop     {lr}
    bx      lr

    .global probe_movs_thumb, at_movs_thumb
probe_movs_thumb:                       @ the same return, into Thumb state
    push    {lr}
    mov     r0, #0x73
    msr     spsr_cxsf, r0
    adr     lr, at_movs_thumb
    movs    pc, lr
    .thumb
at_movs_thumb:
    .rept   80
    adds    r1, r1, #1
    .endr
    ldr     r2, =1f
    bx      r2
    .ltorg
    .arm
    .align  2
1:  msr     cpsr_c, #0xD3
    pop     {lr}
    bx      lr
    .ltorg

    .data
    .align  2
    .global irq_seen
irq_seen:   .word 0, 0                  @ lr, count
