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
