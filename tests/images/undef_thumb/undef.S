    .syntax unified
    .text
    .thumb
    .global undef_thumb_here
    .type   undef_thumb_here, %function
    .thumb_func
undef_thumb_here:
    nop
1:  .hword  0xdefe                  @ undefined in Thumb state
    bx      lr
    .align  2

    .arm
    .global undef_thumb_address
    .type   undef_thumb_address, %function
undef_thumb_address:
    ldr     r0, =1b
    bx      lr
    .ltorg
