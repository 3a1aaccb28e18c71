    .syntax unified
    .text
    .arm
    .global stm_three
    .type   stm_three, %function
stm_three:                      @ r0: address
    push    {r4, r5}
    mov     r1, #0x11
    mov     r2, #0x22
    mov     r3, #0x33
    adr     r4, 1f
    stmia   r0, {r1, r2, r3}
1:  mov     r0, r4
    pop     {r4, r5}
    bx      lr

    .global ldm_three
    .type   ldm_three, %function
ldm_three:                      @ r0: address, r1: where to put the three words
    push    {r4-r6}
    adr     r12, 2f
    ldmia   r0, {r4, r5, r6}
2:  stmia   r1, {r4, r5, r6}
    mov     r0, r12
    pop     {r4-r6}
    bx      lr
