# The run ends while the debugger waits for a stop (--until): GDB is told the program exited
# with boardsim's exit status.
# image: tick100
# boardsim: --until 300ms
# expect: ^\[Inferior 1 \(Remote target\) exited normally\]$
# exit: 0
continue
