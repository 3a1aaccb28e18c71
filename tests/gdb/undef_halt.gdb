# An undefined instruction in Thumb state ends in the boot monitor's halt: reported as
# SIGILL, with the monitor's message naming the instruction's address.
# image: undef_thumb
# expect: ^boardsim: the firmware halted: undefined instruction at 0x0c1[0-9a-f]{5} \(reported by the boot monitor\)
# expect: Program received signal SIGILL
# expect: ^mode und 1$
# exit: 3
continue
printf "mode und %d\n", ($cpsr & 0x1f) == 0x1b
detach
