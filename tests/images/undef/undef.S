    .syntax unified
    .text
    .arm
    .global undef_here
    .type   undef_here, %function
undef_here:
    .word   0xe7f000f0              @ permanently undefined
    bx      lr

    .global undef_address
    .type   undef_address, %function
undef_address:
    adr     r0, undef_here
    bx      lr
