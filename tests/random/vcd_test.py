#!/usr/bin/env python3
"""boardsim --vcd read back: a sale's dump is a well-formed Value Change Dump in 1 ns steps;
the coin mover's pulse (the digit lit, both LEDs lit) lasts 1 s; UART0's TX line, sampled as
a receiver at the UART's rate, gives every byte the serial log holds and its RX line every
byte typed; the interrupt requests, the lines to the core and the idle core show; and the
edges are at the times --events gives in the same run.

usage: vcd_test.py BOARDSIM IMAGE SCENARIO_DIR WORK_DIR"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import events as ev  # noqa: E402
import vcd as vcdlib  # noqa: E402

MS = 1_000_000
SEGMENTS = ["segs." + s for s in "abcdefg"]


def lit_spans(dump):
    """(start, end) of each time some segment a..g was lit."""
    changes = sorted({t for s in SEGMENTS for t, _ in dump.changes[s]})
    spans, start = [], None
    for t in changes:
        lit = any(dump.value_at(s, t) == "1" for s in SEGMENTS)
        if lit and start is None:
            start = t
        elif not lit and start is not None:
            spans.append((start, t))
            start = None
    if start is not None:
        spans.append((start, None))
    return spans


def main():
    boardsim, image, scenarios, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    vcd_path = os.path.join(work, "answers_sale.vcd")
    events_path = os.path.join(work, "answers_sale.events")
    log_path = os.path.join(work, "answers_sale.serial")
    p = subprocess.run([os.path.abspath(boardsim), "--fast", "--serial", "none", "--script", "answers_sale.scenario",
                        "--vcd", os.path.abspath(vcd_path), "--events", os.path.abspath(events_path),
                        "--serial-log", os.path.abspath(log_path), os.path.abspath(image)],
                       cwd=scenarios, capture_output=True, text=True, timeout=600)
    fails = []
    if p.returncode != 0:
        fails.append(f"boardsim exited {p.returncode}: {p.stderr}")
    try:
        dump = vcdlib.read(vcd_path)
    except vcdlib.VcdError as e:
        print("FAIL: the dump does not read back:", e)
        return 1
    events = ev.read(events_path)
    if dump.timescale != "1ns":
        fails.append(f"timescale {dump.timescale!r}, not 1ns")
    if [t for t, _ in dump.changes["cpu.reset"]] != [0]:
        fails.append(f"resets at {dump.changes['cpu.reset']}, not one power-on at 0")
    if dump.end < events[-1]["t_ns"]:
        fails.append(f"the dump ends at {dump.end}, before the run's end {events[-1]['t_ns']}")

    # The coin mover: one order, shown for ten runs (about 1 s), both LEDs lit with it.
    spans = lit_spans(dump)
    if len(spans) != 1 or spans[0][1] is None:
        fails.append(f"expected one lit digit, got {spans}")
    else:
        start, end = spans[0]
        if not ev.shown_for_one_second(end - start):
            fails.append(f"the digit was lit {(end - start) / MS} ms, not ten runs of 100 ms (0.9 to 1 s)")
        for led in ("leds.left", "leds.right"):
            if [v for _, v in dump.edges(led)] != ["1", "0"] or \
                    any(abs(t - want) > MS for (t, _), want in zip(dump.edges(led), (start, end))):
                fails.append(f"{led} did not light and go dark with the digit: {dump.changes[led]}")
        if dump.value_at("segs.latch", start + 1) != format(0x18, "b") or dump.value_at("segs.dp", start + 1) != "0":
            fails.append(f"the digit did not show A: latch {dump.value_at('segs.latch', start + 1)}")
    # The same edges --events gave.
    for led, src in (("leds.left", "led_left"), ("leds.right", "led_right")):
        want = [(e["t_ns"], "1" if e["value"] else "0") for e in events if e["source"] == src]
        got = dump.changes[led]
        if got[1:] != [w for w in want if w[0] > 0] or got[0][1] != want[0][1]:
            fails.append(f"{led} in the dump {got} is not --events' {want}")

    # UART0's lines, sampled as a receiver would: TX at its own rate (tx_byte holds the byte
    # for the 9 bits after the start bit), RX at the terminal's 115200 baud.
    frames = dump.changes["uart0.tx_byte"]
    lengths = {b[0] - a[0] for a, b in zip(frames, frames[1:]) if a[1] != "z" and b[1] == "z"}
    if not lengths or max(lengths) - min(lengths) > 1:
        fails.append(f"TX frames of several lengths: {sorted(lengths)[:5]}")
    else:
        bit = max(lengths) / 9
        with open(log_path, "rb") as f:
            sent = f.read()
        try:
            got = vcdlib.decode_line(dump, "uart0.tx", bit)
            if got != sent:
                fails.append(f"the TX line carries {len(got)} bytes, the serial log {len(sent)}; first "
                             f"difference at {next((i for i, (a, b) in enumerate(zip(got, sent)) if a != b), None)}")
        except vcdlib.VcdError as e:
            fails.append(str(e))
        tx_bytes = bytes(int(v, 2) for _, v in frames if v != "z")
        if tx_bytes != sent:
            fails.append("tx_byte does not carry the bytes of the serial log")
    typed = "".join(e["value"] for e in events if e["source"] == "typed").encode("latin-1")
    try:
        got = vcdlib.decode_line(dump, "uart0.rx", 1e9 / 115200)
        if got != typed or not typed:
            fails.append(f"the RX line carries {got[:40]!r}..., typed was {typed[:40]!r}...")
    except vcdlib.VcdError as e:
        fails.append(str(e))

    # Interrupts: the tick and the UART's requests come and go, each with the IRQ line to the
    # core; the core idles between them and wakes for them.
    for name in ("intc.TICK", "intc.TIMER0", "cpu.idle"):
        rises = [t for t, v in dump.edges(name) if v == "1"]
        falls = [t for t, v in dump.edges(name) if v == "0"]
        if len(rises) < 2 or len(falls) < 2:
            fails.append(f"{name} does not come and go: {dump.changes[name][:6]}")
    # Each source's wire is its bit of pending (TICK is bit 20, EINT2 bit 23).
    for name, bit in (("intc.TICK", 20), ("intc.EINT2", 23)):
        if any(dump.value_at(name, t) != str(int(v, 2) >> bit & 1) for t, v in dump.changes["intc.pending"]):
            fails.append(f"{name} does not follow bit {bit} of pending")
    # The core wakes from idle as a request comes, and takes it at once.
    wakes = [t for t, v in dump.edges("cpu.idle") if v == "0"]
    serving = {t for t, v in dump.edges("intc.in_service") if v != "0"}
    if not wakes or any(t not in serving for t in wakes):
        fails.append(f"the core woke from idle without taking an interrupt: "
                     f"{[t for t in wakes if t not in serving][:5]}")
    if dump.changes["cpu.halted"] != [(0, "0")]:
        fails.append(f"halted: {dump.changes['cpu.halted']}")
    return ev.report(fails)


if __name__ == "__main__":
    sys.exit(main())
