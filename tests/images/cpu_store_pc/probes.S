    .syntax unified
    .text
    .arm

@ Each probe stores PC (r0 = where) by the instruction at the global label after its name.
    .global probe_str, at_str
probe_str:
at_str:
    str     pc, [r0]
    bx      lr

    .global probe_stm, at_stm
probe_stm:
    mov     r1, #7
at_stm:
    stmia   r0, {r1, pc}
    bx      lr

    .global probe_stmdb, at_stmdb
probe_stmdb:                            @ returns the written-back base
at_stmdb:
    stmdb   r0!, {pc}
    bx      lr

    .global probe_strne, at_strne
probe_strne:                            @ condition false: nothing stored
    movs    r1, #0
at_strne:
    strne   pc, [r0]
    bx      lr
