@ The boot monitor of the simulated S3CEV40 board, at address 0.
@
@ At reset it gives every processor mode its stack at the board's stack tops, programs the
@ memory controller, sets the PLL to 64 MHz and UART0 to
@ 115 200 baud 8N1 with FIFOs, fills the RAM handler table (its own reset and
@ undefined-instruction handlers in pISR_RESET and pISR_UNDEF, a halt loop of its own in
@ every other slot), and enters the loaded image at the entry point the board patched into
@ MON_PARAM_ENTRY, in the mode (with IRQs and FIQs disabled) patched into MON_PARAM_PSR.
@ The watchdog is left as the reset left it, running: the image switches it off (or feeds
@ it) within about a second, or the board resets.
@
@ Every exception vector, and in vectored mode the entry of every interrupt source, jumps
@ through its slot of the handler table with all registers preserved: the handler sees the
@ state the exception left (handlers are ARM code and return as the exception requires,
@ e.g. subs pc, lr, #4 for an IRQ).
@
@ An undefined instruction reports its address on UART0 ("\n*** undefined instruction at
@ 0x........\n") and halts at MON_UNDEF_HALT with the address in r4.

#include "monitor.h"

#define ISR_BASE    0x0C7FFF00
#define USRSTACK    0x0C7FF000
#define SVCSTACK    0x0C7FF100
#define UNDSTACK    0x0C7FF200
#define ABTSTACK    0x0C7FF300
#define IRQSTACK    0x0C7FF400
#define FIQSTACK    0x0C7FF500

#define MEMCON_BASE 0x01C80000
#define UART0_BASE  0x01D00000
#define CLK_BASE    0x01D80000

#define NOINT       0xC0
#define MODE_FIQ    0x11
#define MODE_IRQ    0x12
#define MODE_SVC    0x13
#define MODE_ABT    0x17
#define MODE_UND    0x1B
#define MODE_SYS    0x1F

    .arm
    .section .text, "ax"
    .global _start
_start:
    b       reset                   @ 0x00 reset
    b       undef_entry             @ 0x04 undefined instruction
    b       swi_entry               @ 0x08 software interrupt
    b       pabort_entry            @ 0x0C prefetch abort
    b       dabort_entry            @ 0x10 data abort
    b       unhandled + 5 * 4       @ 0x14 reserved
    b       irq_entry               @ 0x18 IRQ (non-vectored mode)
    b       fiq_entry               @ 0x1C FIQ

    @ 0x20: vectored IRQ entries, one per interrupt source 0..25.
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25
    b       irq_src_\n
    .endr

    .org    MON_PARAM_ENTRY
    .word   0                       @ entry point (patched by the board)
    .word   NOINT | MODE_SVC        @ entry mode (patched by the board)

    @ One halt loop per handler-table slot, so a halt names the slot that had no handler.
    .org    MON_UNHANDLED_BASE
unhandled:
    .rept   MON_UNHANDLED_COUNT
    b       .
    .endr

    .org    MON_UNDEF_HALT
undef_halt:
    b       undef_halt
    .org    MON_RETURN_HALT
return_halt:
    b       return_halt

    .org    MON_CODE

@ Jump through a handler-table slot, every register preserved.
.macro THROUGH slot
    sub     sp, sp, #4
    stmfd   sp!, {r0}
    ldr     r0, =\slot
    ldr     r0, [r0]
    str     r0, [sp, #4]
    ldmfd   sp!, {r0, pc}
.endm

undef_entry:    THROUGH ISR_BASE + 0x04
swi_entry:      THROUGH ISR_BASE + 0x08
pabort_entry:   THROUGH ISR_BASE + 0x0C
dabort_entry:   THROUGH ISR_BASE + 0x10
irq_entry:      THROUGH ISR_BASE + 0x18
fiq_entry:      THROUGH ISR_BASE + 0x1C

    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25
irq_src_\n:     THROUGH ISR_BASE + 0x20 + 4 * \n
    .endr
    .ltorg

reset:
    msr     cpsr_c, #NOINT | MODE_UND
    ldr     sp, =UNDSTACK
    msr     cpsr_c, #NOINT | MODE_ABT
    ldr     sp, =ABTSTACK
    msr     cpsr_c, #NOINT | MODE_IRQ
    ldr     sp, =IRQSTACK
    msr     cpsr_c, #NOINT | MODE_FIQ
    ldr     sp, =FIQSTACK
    msr     cpsr_c, #NOINT | MODE_SYS   @ system mode shares the user registers
    ldr     sp, =USRSTACK
    msr     cpsr_c, #NOINT | MODE_SVC
    ldr     sp, =SVCSTACK

    ldr     r0, =MEMCON_BASE            @ memory controller: BWSCON .. MRSRB7
    adr     r1, memcon_values
    mov     r2, #13
1:  ldr     r3, [r1], #4
    str     r3, [r0], #4
    subs    r2, r2, #1
    bne     1b

    ldr     r0, =CLK_BASE               @ PLL: lock time, then MCLK 64 MHz from 8 MHz
    ldr     r1, =0xFFF
    str     r1, [r0, #0x0C]
    ldr     r1, =0x38021
    str     r1, [r0]

    ldr     r0, =UART0_BASE             @ UART0: FIFOs on, 8N1, 115 200 baud, polled
    mov     r1, #1
    str     r1, [r0, #0x08]             @ UFCON0
    mov     r1, #0
    str     r1, [r0, #0x0C]             @ UMCON0
    mov     r1, #3
    str     r1, [r0, #0x00]             @ ULCON0
    mov     r1, #34
    str     r1, [r0, #0x28]             @ UBRDIV0
    mov     r1, #5
    str     r1, [r0, #0x04]             @ UCON0

    ldr     r0, =ISR_BASE               @ handler table
    ldr     r1, =reset
    str     r1, [r0, #0x00]             @ pISR_RESET
    ldr     r1, =undef_handler
    str     r1, [r0, #0x04]             @ pISR_UNDEF
    mov     r2, #2
    ldr     r1, =unhandled + 2 * 4
2:  str     r1, [r0, r2, lsl #2]
    add     r1, r1, #4
    add     r2, r2, #1
    cmp     r2, #MON_UNHANDLED_COUNT
    blt     2b

    ldr     r0, =MON_PARAM_ENTRY        @ enter the image
    ldr     r4, [r0]
    ldr     r5, [r0, #4]
    msr     cpsr_c, r5
    ldr     lr, =return_halt
    mov     r0, #0
    mov     r1, #0
    mov     r2, #0
    mov     r3, #0
    bx      r4

memcon_values:
    .word   0x11111110                  @ BWSCON: 16-bit banks
    .word   0x00000700, 0x00000700, 0x00000700, 0x00000700   @ BANKCON0..3
    .word   0x00000700, 0x00000700                           @ BANKCON4..5
    .word   0x00018000, 0x00018000      @ BANKCON6..7: SDRAM
    .word   0x00860459                  @ REFRESH
    .word   0x00000010                  @ BANKSIZE
    .word   0x00000020, 0x00000020      @ MRSRB6, MRSRB7

@ Undefined instruction: report the address, halt.
undef_handler:
    mrs     r0, spsr
    tst     r0, #0x20
    subne   r4, lr, #2
    subeq   r4, lr, #4
    adr     r0, undef_msg
    bl      mon_puts
    mov     r0, r4
    bl      mon_puthex
    mov     r0, #'\n'
    bl      mon_putc
    b       undef_halt

@ r0: byte to send. Waits while the transmit FIFO is full, but not for ever (a UART the
@ image switched off must not hang the report). Uses r1, r2.
mon_putc:
    ldr     r1, =UART0_BASE
    ldr     r2, =100000
1:  subs    r2, r2, #1
    bxeq    lr
    ldr     r12, [r1, #0x18]            @ UFSTAT0
    tst     r12, #0x200                 @ transmit FIFO full
    bne     1b
    strb    r0, [r1, #0x20]             @ UTXH0
    bx      lr

@ r0: NUL-terminated string. Uses r0..r3, r6, r12.
mon_puts:
    mov     r6, lr
    mov     r3, r0
1:  ldrb    r0, [r3], #1
    cmp     r0, #0
    bxeq    r6
    bl      mon_putc
    b       1b

@ r0: value, sent as 0x and eight hexadecimal digits. Uses r0..r3, r6, r7, r12.
mon_puthex:
    mov     r6, lr
    mov     r3, r0
    mov     r0, #'0'
    bl      mon_putc
    mov     r0, #'x'
    bl      mon_putc
    mov     r7, #28
1:  mov     r0, r3, lsr r7
    and     r0, r0, #0xF
    cmp     r0, #10
    addlt   r0, r0, #'0'
    addge   r0, r0, #'a' - 10
    bl      mon_putc
    subs    r7, r7, #4
    bge     1b
    bx      r6

undef_msg:
    .asciz  "\n*** undefined instruction at "
    .align  2
    .ltorg
