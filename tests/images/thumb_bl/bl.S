@ Calls of an empty Thumb function in a Thumb loop, between two stores to the SEGS latch
@ (the host reads the core's counts at each): n passes of bl (two instructions), bx lr,
@ subs, bne are 5n instructions, 5n + 1 with the second store. thumb_bl_split runs the same
@ loop with its BL's first half in the last halfword of a 1 KB page (not of a 4 KB one) and
@ its second half in the next. Each loop is entered
@ through a BL's first half alone, which Unicorn refuses (boardsim runs it): the slice ends
@ there and the next one starts in Thumb state.
    .syntax unified
    .text
    .equ    SEGS, 0x02140000

    .arm
    .global thumb_bl_calls
    .type   thumb_bl_calls, %function
thumb_bl_calls:                     @ r0 = n >= 1
    ldr     r1, =SEGS
    mov     r2, lr
    ldr     r12, =calls + 1
    bx      r12

    .global thumb_bl_split
    .type   thumb_bl_split, %function
thumb_bl_split:                     @ r0 = n >= 1
    ldr     r1, =SEGS
    mov     r2, lr
    ldr     r12, =split + 1
    bx      r12
    .ltorg

    .thumb
    .thumb_func
leaf:
    bx      lr

calls:
    .hword  0xf000                  @ a BL's first half alone (sets LR)
    strb    r1, [r1]
1:  bl      leaf
    subs    r0, #1
    bne     1b
    strb    r1, [r1]
    bx      r2

    .balign 4096
    .space  1024 - 8
split:
    .hword  0xf000
    strb    r1, [r1]
2:  subs    r0, #1
    bl      leaf                    @ first half at a page's last halfword
    bne     2b
    strb    r1, [r1]
    bx      r2
