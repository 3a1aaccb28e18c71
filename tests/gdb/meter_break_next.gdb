# The meter after its operator dialogue (the sale scenario answers it): a breakpoint at
# mainTask, the application's globals with their types, and `next` over one source line
# (in mainTask's frame: main, meter_main, dispacher, mainTask).
# image: meter
# boardsim: --script {system}/meter/sale_without_refund.scenario
# expect: Breakpoint 1 at 0x[0-9a-f]+: file \S+/firmware/proyecto_dialogue\.cpp, line \d+\.
# expect: Breakpoint 1, mainTask \(\) at \S+/firmware/proyecto_dialogue\.cpp:\d+
# expect: ^\$1 = 0 '\\000'$
# expect: ^\$2 = \{sec = 0 '\\000', min = 20 '\\024', hour = 19 '\\023', mday = 5 '\\005', wday = 3 '\\003', mon = 3 '\\003', year = 24 '\\030'\}$
# expect: ^next: line (\d+) -> (?!\1\b)\d+ in mainTask, frames 4 -> 4$
# exit: 0
break mainTask
continue
print parking_space
print rtc_time
python
def where():
    f = gdb.selected_frame()
    n, g = 0, f
    while g is not None:
        n, g = n + 1, g.older()
    return f.find_sal().line, f.name(), n
line0, _, n0 = where()
gdb.execute("next")
line1, name, n1 = where()
print("next: line %d -> %d in %s, frames %d -> %d" % (line0, line1, name, n0, n1))
end
delete
detach
