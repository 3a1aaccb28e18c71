# monitor help, time and reset. With --gdb-wait nothing has run yet; after two steps the
# count says 2; a reset puts the CPU back at the boot monitor's first instruction.
# image: tick100
# expect: monitor commands of boardsim:
# expect: monitor reset
# expect: ^virtual time 0\.000000000 s, 0 instructions$
# expect: ^virtual time 0\.00000[0-9]{4} s, 2 instructions$
# expect: ^the board is reset; the CPU is held at 0x00000000, the boot monitor's first instruction$
# expect: ^pc after the reset 0x0$
# expect: ^unknown monitor command 'frobnicate' \(monitor help lists them\)$
# expect: Inferior 1 \(Remote target\) killed
# exit: 0
monitor help
monitor time
stepi
stepi
monitor time
monitor reset
printf "pc before the flush 0x%x\n", $pc
maintenance flush register-cache
printf "pc after the reset 0x%x\n", $pc
monitor frobnicate
kill
