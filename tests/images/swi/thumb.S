    .syntax unified
    .text
    .thumb
    .global swi_from_thumb
    .type   swi_from_thumb, %function
    .thumb_func
swi_from_thumb:
    push    {lr}
    swi     0x42
    pop     {r0}
    bx      r0
