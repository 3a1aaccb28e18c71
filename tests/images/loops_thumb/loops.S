@ Thumb loops written out, so that the compiler cannot arrange them otherwise: polls and
@ delays boardsim's fast-forward passes over, and one loop it must not.
    .syntax unified
    .text
    .thumb

@ void t_poll_lsl(void): until INTPND's timer 0 bit, its address read again each pass and the
@ bit shifted into the sign.
    .global t_poll_lsl
    .type   t_poll_lsl, %function
    .thumb_func
t_poll_lsl:
1:  ldr     r3, =0x01E00004
    ldr     r2, [r3]
    lsls    r2, r2, #18
    bpl     1b
    bx      lr

@ void t_poll_byte(volatile uint8* reg, uint32 mask): until *reg & mask, a byte at a time.
    .global t_poll_byte
    .type   t_poll_byte, %function
    .thumb_func
t_poll_byte:
1:  ldrb    r2, [r0]
    tst     r2, r1
    beq     1b
    bx      lr

@ void t_delay_bottom(volatile uint32* counter): decrement *counter to 0, the test at the
@ bottom.
    .global t_delay_bottom
    .type   t_delay_bottom, %function
    .thumb_func
t_delay_bottom:
    ldr     r3, [r0]
    cmp     r3, #0
    beq     2f
1:  ldr     r3, [r0]
    subs    r3, r3, #1
    str     r3, [r0]
    ldr     r3, [r0]
    cmp     r3, #0
    bne     1b
2:  bx      lr

@ The same with the test at the top and a branch back, and the counter's address in a high
@ register.
    .global t_delay_top
    .type   t_delay_top, %function
    .thumb_func
t_delay_top:
    mov     r12, r0
    b       2f
1:  mov     r1, r12
    ldr     r3, [r1]
    subs    r3, #1
    str     r3, [r1]
2:  mov     r2, r12
    ldr     r3, [r2]
    cmp     r3, #0
    bne     1b
    bx      lr

@ uint32 t_delay_cs(uint32 n): a counter in a register down past 0 (the carry from the
@ subtraction), n + 1 passes; returns what is left.
    .global t_delay_cs
    .type   t_delay_cs, %function
    .thumb_func
t_delay_cs:
1:  subs    r0, r0, #1
    bcs     1b
    bx      lr

@ void t_two_words(volatile uint32* counter): decrements counter[0] to 0 and leaves each count
@ in counter[1] too, a second word: not a loop that only counts.
    .global t_two_words
    .type   t_two_words, %function
    .thumb_func
t_two_words:
1:  ldr     r1, [r0]
    subs    r1, r1, #1
    str     r1, [r0]
    str     r1, [r0, #4]
    cmp     r1, #0
    bne     1b
    bx      lr

@ void t_end(volatile uint32* counter): a last delay, then the core stays in Thumb state for
@ good, interrupts off (boardsim sees a halt).
    .global t_end
    .type   t_end, %function
    .thumb_func
t_end:
    bl      t_delay_bottom
1:  b       1b
    .pool
