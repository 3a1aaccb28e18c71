# make debug's set-up (scripts/run-meter with --gdb-wait): the CPU waits for the debugger,
# then the operator dialogue is answered from the answers file, so a breakpoint at mainTask
# sees the answers (2 cents a minute, stays of 10 to 120 minutes, 8 spaces); after the
# detach the meter runs on to --until.
# run-meter
# boardsim: --until 5
# expect: ^Breakpoint 1, mainTask \(\)
# expect: ^\$1 = 8 '\\b'$
# expect: ^\$2 = 2$
# expect: ^\$3 = 120$
# expect: Inferior 1 \(Remote target\) detached
# exit: 0
break mainTask
continue
print n_places
print rate_x_min
print max_time
delete
detach
