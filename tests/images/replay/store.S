    .syntax unified
    .text
    .arm
    .global store_writeback
    .type   store_writeback, %function
store_writeback:                @ r0: address, r1: value, r2: where to put the next pc
    adr     r3, 1f
    str     r3, [r2]
    str     r1, [r0], #4
1:  nop
    bx      lr

    .global enable_and_count
    .type   enable_and_count, %function
enable_and_count:               @ r0: counter the handler bumps, r1: its value now
    mov     r2, #0              @ returns the passes of the loop before the counter moved
    msr     cpsr_c, #0x53       @ SVC, IRQs on
1:  ldr     r3, [r0]
    cmp     r3, r1
    addeq   r2, r2, #1
    beq     1b
    mov     r0, r2
    bx      lr
