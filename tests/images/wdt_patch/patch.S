@ answer(): returns 1 as loaded; main patches its first instruction.
    .arm
    .text
    .global answer
    .type answer, %function
    .balign 4
answer:
    mov r0, #1
    bx lr
    .size answer, . - answer
