@ ARM and Thumb code mixed within the core's run slices, each function's count of
@ instructions given beside it: calls from ARM to Thumb and back through BX, calls from
@ Thumb to ARM through a `bx pc` stub (the linker's kind of veneer), a Thumb loop that timer 2
@ interrupts, and that timer's ARM handler, which counts in Thumb code and comes back
@ through `bx pc`. Each measured run is framed by two stores to the SEGS latch, at which the
@ host reads the core's counts.
    .syntax unified
    .text
    .equ    SEGS, 0x02140000
    .equ    I_ISPC, 0x01E00024

    @ r0 = n >= 1: an ARM loop calling a Thumb leaf. 4n + 7 of its own, thumb_leaf 2n;
    @ between the markers 6n + 1.
    .arm
    .global arm_calls_thumb
    .type   arm_calls_thumb, %function
arm_calls_thumb:
    push    {r4, lr}
    mov     r1, #SEGS
    ldr     r4, =thumb_leaf         @ a Thumb function: bit 0 set
    strb    r1, [r1]
1:  mov     lr, pc                  @ the return: the subs below, ARM
    bx      r4
    subs    r0, r0, #1
    bne     1b
    strb    r1, [r1]
    pop     {r4, lr}
    bx      lr
    .size   arm_calls_thumb, . - arm_calls_thumb

    @ 2
    .thumb
    .thumb_func
    .type   thumb_leaf, %function
thumb_leaf:
    adds    r2, #1
    bx      lr
    .size   thumb_leaf, . - thumb_leaf

    @ r0 = n >= 1: from ARM into a Thumb loop calling an ARM leaf. 7 of its own,
    @ thumb_calls_arm_loop 4n + 5 (a BL is two), arm_stub n, arm_leaf 2n; between the markers
    @ 7n + 1.
    .balign 4
    .arm
    .global thumb_calls_arm
    .type   thumb_calls_arm, %function
thumb_calls_arm:
    push    {r4, lr}
    mov     r1, #SEGS
    ldr     r4, =thumb_calls_arm_loop
    mov     lr, pc
    bx      r4
    pop     {r4, lr}
    bx      lr
    .size   thumb_calls_arm, . - thumb_calls_arm

    .thumb
    .thumb_func
    .type   thumb_calls_arm_loop, %function
thumb_calls_arm_loop:
    push    {lr}
    strb    r1, [r1]
1:  bl      arm_stub
    subs    r0, #1
    bne     1b
    strb    r1, [r1]
    pop     {r3}
    bx      r3                      @ back to ARM
    .size   thumb_calls_arm_loop, . - thumb_calls_arm_loop

    @ 1: into ARM state at arm_leaf, LR still the Thumb return
    .balign 4
    .thumb_func
    .type   arm_stub, %function
arm_stub:
    bx      pc
    nop
    .size   arm_stub, . - arm_stub

    @ 2
    .balign 4
    .arm
    .type   arm_leaf, %function
arm_leaf:
    add     r2, r2, #1
    bx      lr
    .size   arm_leaf, . - arm_leaf

    @ r0 = n >= 1: a Thumb loop calling a Thumb step, entered and left from ARM. 9 of its
    @ own, thumb_count_loop 4n + 3 (a BL is two), thumb_step 2n; between the markers 6n + 6 and
    @ timer 2's interrupts.
    .arm
    .global thumb_count
    .type   thumb_count, %function
thumb_count:
    push    {r4, lr}
    mov     r1, #SEGS
    ldr     r4, =thumb_count_loop
    strb    r1, [r1]
    mov     lr, pc
    bx      r4
    strb    r1, [r1]
    pop     {r4, lr}
    bx      lr
    .size   thumb_count, . - thumb_count

    .thumb
    .thumb_func
    .type   thumb_count_loop, %function
thumb_count_loop:
    push    {lr}
1:  bl      thumb_step
    subs    r0, #1
    bne     1b
    pop     {r3}
    bx      r3
    .size   thumb_count_loop, . - thumb_count_loop

    @ 2; returns without a BX (the state stays Thumb)
    .thumb_func
    .type   thumb_step, %function
thumb_step:
    adds    r2, #1
    mov     pc, lr
    .size   thumb_step, . - thumb_step

    @ Timer 2's handler, ARM: 9 of its own, thumb_walk 19 (the monitor's dispatch before it
    @ not included).
    .balign 4
    .arm
    .global isr_mixed
    .type   isr_mixed, %function
isr_mixed:
    push    {r0-r3, lr}
    ldr     r0, =I_ISPC
    mov     r1, #(1 << 11)          @ BIT_TIMER2
    str     r1, [r0]
    ldr     r3, =thumb_walk
    mov     lr, pc
    bx      r3
    pop     {r0-r3, lr}
    subs    pc, lr, #4
    .size   isr_mixed, . - isr_mixed

    @ 19: a count of 8 in Thumb, then back to ARM state through `bx pc` for the return
    .thumb
    .balign 4
    nop                             @ (not run: puts the bx pc below at a word)
    .thumb_func
    .type   thumb_walk, %function
thumb_walk:
    movs    r0, #8
1:  subs    r0, #1
    bne     1b
    bx      pc
    nop
    .balign 4
    .arm
    bx      lr
    .size   thumb_walk, . - thumb_walk

    .ltorg
