#!/usr/bin/env python3
"""One GDB test: tests/gdb/NAME.gdb is a GDB command file run by gdb-multiarch in batch mode
against boardsim's stub. Its leading comment lines say how:

  # image: NAME          meter (out/meter.elf) or a test image of the board build
  # run-meter            start the meter through scripts/run-meter, as make debug does
  # boardsim: ARGS       more boardsim options ({system} is tests/system)
  # expect: REGEX        each must match GDB's output, in the order given
  # reject: REGEX        must not match anywhere
  # exit: N              boardsim's exit status (default 0)

usage: run_case.py BOARDSIM GDB METER_ELF IMAGES_DIR CASE.gdb
"""
import os
import re
import shlex
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gdbtest  # noqa: E402


def main():
    boardsim, gdb, meter, images, case = sys.argv[1:6]
    here = os.path.dirname(os.path.abspath(case))
    system = os.path.join(os.path.dirname(here), "system")
    image, args, expects, rejects, status = "meter", [], [], [], 0
    run_meter = None
    with open(case) as f:
        for line in f:
            if line.strip() == "# run-meter":
                run_meter = os.path.join(os.path.dirname(os.path.dirname(here)), "scripts", "run-meter")
            m = re.match(r"#\s*(image|boardsim|expect|reject|exit):\s?(.*)$", line.rstrip("\n"))
            if not m:
                continue
            key, value = m.groups()
            if key == "image":
                image = value.strip()
            elif key == "boardsim":
                args += shlex.split(value.replace("{system}", system))
            elif key == "expect":
                expects.append(value)
            elif key == "reject":
                rejects.append(value)
            else:
                status = int(value)
    elf = meter if image == "meter" else os.path.join(images, image + ".elf")
    elf = os.path.abspath(elf)

    b = gdbtest.Boardsim(boardsim, elf, args, run_meter=run_meter)
    try:
        port = b.wait_port()
        out = gdbtest.run_gdb(gdb, elf, port, os.path.abspath(case))
        code = b.finish()
    finally:
        b.kill()

    failures = []
    pos = 0
    for rx in expects:
        m = re.compile(rx, re.M).search(out, pos)
        if not m:
            failures.append("expected (after what matched before): " + rx)
            break
        pos = m.end()
    for rx in rejects:
        if re.search(rx, out, re.M):
            failures.append("not expected: " + rx)
    if code != status:
        failures.append("boardsim exited with %d, expected %d" % (code, status))
    if failures:
        print("---- gdb output ----\n" + out)
        print("---- boardsim stderr ----\n" + b.stderr())
        print("\n".join(failures))
        return 1
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
