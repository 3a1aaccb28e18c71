@ The least an IRQ handler of timer 0 can do: save the two registers it needs, clear the
@ source's in-service flag, restore them and return.
    .text
    .arm
    .syntax unified
    .global bare_tick
    .type bare_tick, %function
bare_tick:
    stmfd   sp!, {r0, r1}
    mov     r0, #0x01E00000
    mov     r1, #(1 << 13)          @ BIT_TIMER0
    str     r1, [r0, #0x24]         @ I_ISPC
    ldmfd   sp!, {r0, r1}
    subs    pc, lr, #4
    .size bare_tick, . - bare_tick
