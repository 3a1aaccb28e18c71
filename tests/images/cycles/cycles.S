@ One instruction of each class between two marker writes to the SEGS latch, so that the
@ host sees the cycles each one takes: the cycles from one marker to the next are those of
@ the instruction measured and of the second marker's own store. The cases, in order, are
@ the table of tests/cpu/timing_test.cpp; the image ends in an endless loop.
    .syntax unified
    .text
    .arm

    .equ    SEGS, 0x02140000
    .equ    INTMSK, 0x01E0000C
    .equ    BANKCON6, 0x01C8001C

    .macro  mark
    strb    r12, [r12]
    .endm

    .global main
    .type   main, %function
main:
    ldr     r12, =SEGS
    ldr     r5, =buf
    ldr     r7, =INTMSK
    mov     r1, #3
    mov     r2, #5
    mov     r3, #2
    adr     r0, 1f
    str     r0, [r5, #4]            @ buf[1]: where the loads of the PC go

    mark                            @ data processing
    mov     r0, r0
    mark
    mark                            @ with a register-specified shift
    add     r0, r1, r2, lsl r3
    mark
    adr     r6, 2f
    mark                            @ writing the PC
    mov     pc, r6
2:  mark
    mark
    mul     r0, r1, r2
    mark
    mark
    mla     r0, r1, r2, r3
    mark
    mark
    umull   r0, r4, r1, r2
    mark
    mark
    umlal   r0, r4, r1, r2
    mark
    mark
    ldr     r0, [r5]
    mark
    mark
    ldrb    r0, [r5]
    mark
    mark
    ldrh    r0, [r5]
    mark
    mark                            @ loading the PC
    ldr     pc, [r5, #4]
1:  mark
    adr     r0, 1f
    str     r0, [r5, #4]
    mark
    str     r0, [r5, #8]
    mark
    mark
    strb    r0, [r5, #8]
    mark
    mark
    strh    r0, [r5, #8]
    mark
    mark
    ldm     r5, {r0-r3}
    mark
    mark                            @ the PC in the list
    ldm     r5, {r0, pc}
1:  mark
    mark
    stm     r5, {r0-r3}
    mark
    mark
    b       1f
1:  mark
    mark
    bl      1f
1:  mark
    mark
    swp     r0, r1, [r5]
    mark
    mark
    mrs     r0, cpsr
    mark
    mark
    msr     cpsr_f, r0
    mark
    movs    r0, #1                  @ Z clear
    mark                            @ a branch not taken
    beq     1f
1:  mark
    mark                            @ a branch taken
    bne     1f
    nop
1:  mark
    mark                            @ a condition that fails
    addeq   r0, r0, #1
    mark
    mark                            @ a special register
    ldr     r0, [r7]
    mark
    mark
    str     r0, [r7]
    mark
    mark                            @ the literal pool
    ldr     r0, =0x12345678
    mark

    ldr     r8, =BANKCON6           @ SDRAM with Trcd 4 clocks
    ldr     r9, [r8]
    orr     r0, r9, #8
    str     r0, [r8]
    b       1f                      @ a new block: translated under the new timing
1:  mark
    mov     r0, r0
    mark
    mark
    ldr     r0, [r5]
    mark
    mark
    b       1f
1:  mark
    str     r9, [r8]                @ back to Trcd 2
    b       1f
1:
    adr     r0, thumb_cases + 1
    bx      r0

    .thumb
    .align  2
thumb_cases:
    ldr     r4, =SEGS
    movs    r1, #3
    strb    r4, [r4]
    adds    r0, #1
    strb    r4, [r4]
    strb    r4, [r4]
    ldr     r0, [r5]
    strb    r4, [r4]
    strb    r4, [r4]
    str     r0, [r5, #8]
    strb    r4, [r4]
    strb    r4, [r4]
    push    {r0-r3}
    strb    r4, [r4]
    strb    r4, [r4]
    pop     {r0-r3}
    strb    r4, [r4]
    strb    r4, [r4]
    b       1f
1:  strb    r4, [r4]
    strb    r4, [r4]
    bl      1f
1:  strb    r4, [r4]
    movs    r0, #1
    strb    r4, [r4]
    beq     1f
1:  strb    r4, [r4]
    strb    r4, [r4]
    muls    r0, r1
    strb    r4, [r4]
    strb    r4, [r4]
    lsls    r0, r1
    strb    r4, [r4]
    ldr     r0, =done
    bx      r0
    .ltorg

    .arm
    .align  2
done:
    mark                            @ the end
    b       .

    .bss
    .align  2
buf:
    .space  16
