@ Code of exactly known cost, for the test of boardsim --profile: each function's count of
@ instructions per call is given beside it (conditional instructions count whether or not
@ they pass).
    .text
    .arm
    .syntax unified

    @ r0 = N >= 1: 2 N + 1. The loop goes back to the function's first instruction.
    .global count_loop
    .type count_loop, %function
count_loop:
    subs    r0, r0, #1
    bne     count_loop
    bx      lr
    .size count_loop, . - count_loop

    @ 3
    .global leaf3
    .type leaf3, %function
leaf3:
    mov     r1, r0
    add     r0, r1, #1
    bx      lr
    .size leaf3, . - leaf3

    @ 8 of its own; with leaf3 twice and count_loop(10), 35
    .global outer
    .type outer, %function
outer:
    push    {r4, lr}
    mov     r0, #1
    bl      leaf3
    bl      leaf3
    mov     r0, #10
    bl      count_loop
    pop     {r4, lr}
    bx      lr
    .size outer, . - outer

    @ 2 of its own, then leaf3 (3) takes its place: a tail call
    .global tail_to_leaf
    .type tail_to_leaf, %function
tail_to_leaf:
    mov     r0, #5
    b       leaf3
    .size tail_to_leaf, . - tail_to_leaf

    @ r0 = depth: 7 depth + 2, calling itself depth times from one call site
    .global rec
    .type rec, %function
rec:
    cmp     r0, #0
    bxeq    lr
    push    {lr}
    sub     r0, r0, #1
    bl      rec
    pop     {lr}
    bx      lr
    .size rec, . - rec

    @ A task: 5 a run; counts its runs in fast_runs
    .global task_fast
    .type task_fast, %function
task_fast:
    ldr     r1, =fast_runs
    ldr     r0, [r1]
    add     r0, r0, #1
    str     r0, [r1]
    bx      lr
    .size task_fast, . - task_fast

    @ A task: 5 of its own and count_loop(200000), 400006 a run: longer than a tick
    .global task_slow
    .type task_slow, %function
task_slow:
    push    {lr}
    ldr     r0, =200000
    bl      count_loop
    pop     {lr}
    bx      lr
    .size task_slow, . - task_slow

    @ r0 = the address of a word: polls it through load_word until it is not 0, a loop with
    @ a call in every pass: 4 of its own a pass and 4 more (load_word: 2 a call)
    .global poll_calls
    .type poll_calls, %function
poll_calls:
    push    {r4, lr}
    mov     r4, r0
1:  mov     r0, r4
    bl      load_word
    cmp     r0, #0
    beq     1b
    pop     {r4, lr}
    bx      lr
    .size poll_calls, . - poll_calls

    .global load_word
    .type load_word, %function
load_word:
    ldr     r0, [r0]
    bx      lr
    .size load_word, . - load_word

    @ Timer 2's handler: 6 (the monitor's dispatch before it not included)
    .global isr_exact
    .type isr_exact, %function
isr_exact:
    push    {r0, r1}
    ldr     r0, =0x01E00024         @ I_ISPC
    mov     r1, #(1 << 11)          @ BIT_TIMER2
    str     r1, [r0]
    pop     {r0, r1}
    subs    pc, lr, #4
    .size isr_exact, . - isr_exact

    .ltorg
