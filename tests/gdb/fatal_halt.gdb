# Timer 3 unmasked without a handler of its own: the fatal default handler runs, and the
# debugger is told, with the halt's message on its console, and sees the handler's state.
# A continue cannot leave the halt; after the detach the run ends as it does without GDB.
# image: fatal_timer3
# expect: ^boardsim: the firmware halted: endless loop in IRQ mode
# expect: Program received signal SIGABRT
# expect: isr_TIMER3_dummy \(\) at \S+/firmware/BSP/src/system\.cpp:\d+
# expect: ^cpsr +0x[0-9a-f]*d2 +\d+$
# expect: Program received signal SIGABRT
# exit: 3
continue
bt 2
info registers cpsr
continue
detach
