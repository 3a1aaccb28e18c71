@ The loops boardsim's fast-forward passes over, and one it must not, each written out so
@ that the compiler cannot arrange them otherwise.
    .syntax unified
    .text
    .arm

@ void poll_bit(volatile uint32* reg, uint32 mask): until *reg & mask.
    .global poll_bit
    .type   poll_bit, %function
poll_bit:
1:  ldr     r2, [r0]
    tst     r2, r1
    beq     1b
    bx      lr

@ void poll_bit_call(volatile uint32* reg, uint32 mask): the same through a call per pass.
    .global poll_bit_call
    .type   poll_bit_call, %function
poll_bit_call:
    push    {r4, lr}
1:  bl      read_masked
    cmp     r0, #0
    beq     1b
    pop     {r4, lr}
    bx      lr
read_masked:                    @ r0 stays the register's address: the result goes to r3
    ldr     r3, [r0]
    ands    r3, r3, r1
    mov     r12, r0
    movne   r0, #1
    moveq   r0, #0
    cmp     r0, #0
    mov     r0, r12
    movne   r0, #1
    bx      lr

@ void delay_bottom(volatile uint32* counter): decrement *counter to 0, the test at the
@ bottom (the board support's loop).
    .global delay_bottom
    .type   delay_bottom, %function
delay_bottom:
    ldr     r3, [r0]
    cmp     r3, #0
    bxeq    lr
1:  ldr     r3, [r0]
    sub     r3, r3, #1
    str     r3, [r0]
    ldr     r3, [r0]
    cmp     r3, #0
    bne     1b
    bx      lr

@ The same with the test at the top and a branch back, as an unoptimised build has it.
    .global delay_top
    .type   delay_top, %function
delay_top:
    b       2f
1:  ldr     r3, [r0]
    sub     r3, r3, #1
    str     r3, [r0]
2:  ldr     r3, [r0]
    cmp     r3, #0
    bne     1b
    bx      lr

@ The same counting up from a negative count, the flags from the subtraction itself.
    .global delay_subs
    .type   delay_subs, %function
delay_subs:
1:  ldr     r1, [r0]
    adds    r1, r1, #1
    str     r1, [r0]
    bne     1b
    bx      lr

@ void two_words(volatile uint32* counter): decrements counter[0] to 0 and leaves each
@ count in counter[1] too, a second word: not a loop that only counts.
    .global two_words
    .type   two_words, %function
two_words:
1:  ldr     r1, [r0]
    sub     r1, r1, #1
    str     r1, [r0]
    str     r1, [r0, #4]
    cmp     r1, #0
    bne     1b
    bx      lr
