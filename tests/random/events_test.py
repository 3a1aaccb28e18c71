#!/usr/bin/env python3
"""boardsim --events read back: a sale's coin-mover pulse (the digit shows A, both LEDs lit)
lasts its ten runs (about 1 s) of virtual time, in a trace whose times never go back and which ends with the
run's status.

usage: events_test.py BOARDSIM IMAGE SCENARIO_DIR WORK_DIR"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import events as ev  # noqa: E402

MS = 1_000_000


def main():
    boardsim, image, scenarios, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    path = os.path.join(work, "answers_sale.events")
    status, err, events = ev.run(boardsim, image, "answers_sale.scenario", path, cwd=scenarios)
    fails = []
    if status != 0:
        fails.append(f"boardsim exited {status}: {err}")
    times = [e["t_ns"] for e in events]
    if times != sorted(times):
        fails.append("the trace's times go back")
    if not events or events[0] != {"t_ns": 0, "source": "reset", "value": "power_on"}:
        fails.append(f"the trace does not start with the power-on: {events[:1]}")
    if not events or events[-1]["source"] != "end" or events[-1]["value"] != {"status": 0}:
        fails.append(f"the trace does not end with status 0: {events[-1:]}")
    lines = [e["value"] for e in events if e["source"] == "console"]
    if "Pago: 2,00 euros" not in lines:
        fails.append("no ticket line 'Pago: 2,00 euros' among the console lines")
    pulses = ev.pulses(events)
    if [p[0] for p in pulses] != ["A"]:
        fails.append(f"expected one pulse showing A, got {pulses}")
    else:
        _, start, end = pulses[0]
        if end is None or not ev.shown_for_one_second(end - start):
            fails.append(f"the pulse lasted {None if end is None else (end - start) / MS} ms, not ten runs of 100 ms (0.9 to 1 s)")
        leds = [e for e in events if e["source"] in ("led_left", "led_right")]
        on = [e for e in leds if e["value"] and abs(e["t_ns"] - start) < MS]
        off = [e for e in leds if not e["value"] and end is not None and abs(e["t_ns"] - end) < MS]
        if len(on) != 2 or len(off) != 2:
            fails.append(f"the LEDs did not light and go dark with the digit: {leds}")
    return ev.report(fails)


if __name__ == "__main__":
    sys.exit(main())
