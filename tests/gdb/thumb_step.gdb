# Single steps through Thumb code (the irq_thumb image's work_thumb): each stepi moves two
# bytes with CPSR's T bit set, and `step` goes from line to line of the assembly source.
# image: irq_thumb
# expect: ^Breakpoint 1, work_thumb \(\) at \S+workloads\.inc:\d+
# expect: ^thumb steps: \+2 \+2 \+2 \+2 \+2, T bit 1 1 1 1 1$
# expect: ^step: line (\d+) -> (?!\1\b)\d+$
# expect: Kill the program being debugged|Inferior 1 \(Remote target\) killed
# exit: 0
break work_thumb
continue
python
steps, tbits = [], []
for i in range(5):
    pc0 = int(gdb.parse_and_eval("$pc"))
    gdb.execute("stepi", to_string=True)
    steps.append(int(gdb.parse_and_eval("$pc")) - pc0)
    tbits.append((int(gdb.parse_and_eval("$cpsr")) >> 5) & 1)
print("thumb steps: %s, T bit %s" % (" ".join("%+d" % s for s in steps), " ".join(map(str, tbits))))
l0 = gdb.selected_frame().find_sal().line
gdb.execute("step", to_string=True)
print("step: line %d -> %d" % (l0, gdb.selected_frame().find_sal().line))
end
kill
