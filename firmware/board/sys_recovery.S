/* sys_recovery: entered from sys_init when the boot monitor started the image in a mode other
 * than supervisor. The call chain main -> sys_init sits on the current mode's stack; this
 * moves it onto the supervisor stack and returns in supervisor mode:
 *
 *   - the used part of the old stack (from sp up to its top) is copied word for word to the
 *     same distance below SVCSTACK;
 *   - the old mode's sp is set back to its top (that stack is empty from now on);
 *   - the CPU switches to supervisor mode with sp at the copy, and returns.
 *
 * Nothing inside the copy needs relocating: the board build's code (-O2, no frame pointer)
 * addresses its frames through sp alone, and main, meter_main and sys_init hold no pointer
 * into their frames across this call. In FIQ mode r8-r12 are banked, so r8-r11 (callee-saved values of
 * the callers) are carried over to the supervisor bank; r12 is a scratch register that no
 * caller expects to keep.
 *
 * User and system mode share the user stack and cannot be told apart from the supervisor
 * stack's point of view: there is nothing to move to, so the start-up stops here, silently.
 */
        /* The board's stack tops (s3cev40.h; system.cpp checks that they still agree). */
        .equ UNDSTACK, 0x0C7FF200
        .equ ABTSTACK, 0x0C7FF300
        .equ IRQSTACK, 0x0C7FF400
        .equ FIQSTACK, 0x0C7FF500

        .equ FIQMODE, 0x11
        .equ IRQMODE, 0x12
        .equ SVCMODE, 0x13
        .equ ABTMODE, 0x17
        .equ UNDMODE, 0x1B

        .text
        .arm
        .global sys_recovery
        .type   sys_recovery, %function
sys_recovery:
        mrs     r0, cpsr
        and     r0, r0, #0x1F
        cmp     r0, #FIQMODE
        ldreq   r1, =FIQSTACK
        moveq   r2, #0x400
        beq     1f
        cmp     r0, #IRQMODE
        ldreq   r1, =IRQSTACK
        moveq   r2, #0x300
        beq     1f
        cmp     r0, #ABTMODE
        ldreq   r1, =ABTSTACK
        moveq   r2, #0x200
        beq     1f
        cmp     r0, #UNDMODE
        ldreq   r1, =UNDSTACK
        moveq   r2, #0x100
        beq     1f
0:      b       0b                      @ user or system mode: no way back

        /* r1 = top of the old stack, r2 = its distance above the supervisor stack. Copy the
         * words [sp, r1) to [sp - r2, r1 - r2), from the top down. Only r0-r3 are used:
         * in FIQ mode r8-r12 belong to the FIQ bank and do not survive the switch. */
1:      mov     r3, r1                  @ source
        sub     r2, r1, r2              @ destination
2:      cmp     sp, r3
        ldrlo   r0, [r3, #-4]!
        strlo   r0, [r2, #-4]!
        blo     2b
        /* r2 = sp - distance: the supervisor stack pointer. Park r8-r11 just below it. */
        stmdb   r2, {r8-r11}
        mov     sp, r1                  @ the old mode's stack is empty
        mov     r0, lr                  @ lr is banked too
        mrs     r3, cpsr
        bic     r3, r3, #0x1F
        orr     r3, r3, #SVCMODE
        msr     cpsr_c, r3
        mov     sp, r2
        ldmdb   sp, {r8-r11}
        bx      r0
        .ltorg
        .size   sys_recovery, . - sys_recovery
