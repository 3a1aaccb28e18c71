/* scheduler: the kernel's tick handler on the board (timer 0, 100 Hz), reached from the
 * monitor's vector through the handler table with every register as the interrupt left it.
 * The same steps as the host's scheduler() in kernelcoop.cpp, on its globals:
 *
 *   - timer 0's in-service flag is cleared first (I_ISPC);
 *   - the tick is counted in uncounted.ticks; until it reaches uncounted.count_at (the
 *     first tick at which a slot falls due) nothing else is done: three registers saved,
 *     eleven instructions;
 *   - at that tick every registered slot below slots_used counts the uncounted ticks; a
 *     slot that reaches its period goes back to 0 and is marked ready; the ticks until the
 *     next slot falls due give the next count_at (at most 2^31, so that the count never
 *     wraps); uncounted.ticks goes back to 0; dispatch_due is raised when a slot was marked.
 *
 * It saves every register it uses and returns as an IRQ handler (subs pc, lr, #4).
 */
        .equ INTC_BASE, 0x01E00000
        .equ I_ISPC_OFFSET, 0x24
        .equ BIT_TIMER0, 1 << 13
        /* task_t: pfunction, period, ticks, ready (kernelcoop.h) */
        .equ TASK_SIZE, 16
        .equ TASK_READY, 12
        .equ TASK_TICKS, 8

        .text
        .arm
        .syntax unified
        .global scheduler
        .type scheduler, %function
scheduler:
        stmfd   sp!, {r0-r2}
        mov     r0, #INTC_BASE
        mov     r1, #BIT_TIMER0
        str     r1, [r0, #I_ISPC_OFFSET]
        ldr     r0, =uncounted
        ldmia   r0, {r1, r2}            /* ticks, count_at */
        add     r1, r1, #1
        cmp     r1, r2
        beq     .Lcount
        str     r1, [r0]
        ldmfd   sp!, {r0-r2}
        subs    pc, lr, #4

        /* r0 = &uncounted, r1 = the ticks to count in every registered slot. */
.Lcount:
        stmfd   sp!, {r3-r8}
        ldr     r3, =tasks
        ldr     r4, =slots_used
        ldr     r4, [r4]
        add     r4, r3, r4, lsl #4      /* one past the last slot to walk */
        mov     r2, #0                  /* 1 once a slot is marked */
        mvn     r8, #0x80000000         /* the fewest ticks until a slot falls due, less one */
        cmp     r3, r4
        beq     3f
1:      ldmia   r3, {r5, r6, r7}        /* pfunction, period, ticks */
        cmp     r5, #0
        beq     2f                      /* a free slot is not counted */
        add     r7, r7, r1
        cmp     r7, r6
        bne     4f
        mov     r7, #0                  /* its period is reached: due */
        mov     r2, #1
        strb    r2, [r3, #TASK_READY]
4:      str     r7, [r3, #TASK_TICKS]
        /* period - ticks - 1 ticks until it falls due, less one (2^32 - 1 when they are
         * equal: a period-0 task at 0) */
        sub     r5, r6, r7
        sub     r5, r5, #1
        cmp     r5, r8
        movlo   r8, r5
2:      add     r3, r3, #TASK_SIZE
        cmp     r3, r4
        bne     1b
3:      add     r8, r8, #1
        mov     r5, #0
        stmia   r0, {r5, r8}            /* uncounted = {0, count_at} */
        cmp     r2, #0
        ldrne   r3, =dispatch_due
        strbne  r2, [r3]
        ldmfd   sp!, {r3-r8}
        ldmfd   sp!, {r0-r2}
        subs    pc, lr, #4
        .ltorg
        .size scheduler, . - scheduler
