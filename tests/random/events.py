"""Reading boardsim's --events trace (one JSON object a line: t_ns, source, value)."""
import json
import os
import subprocess


def read(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f]


def run(boardsim, image, script, events_path, cwd=None, timeout=600, extra=()):
    """Runs a scenario with --events; returns (exit status, stderr, the events)."""
    boardsim, image = os.path.abspath(boardsim), os.path.abspath(image)
    p = subprocess.run([boardsim, "--fast", "--serial", "none", "--script", script,
                        "--events", os.path.abspath(events_path), *extra, image],
                       cwd=cwd, capture_output=True, text=True, timeout=timeout)
    return p.returncode, p.stderr, read(events_path)


def pulses(events):
    """The digit's orders: (glyph, start, end) for each time it showed something, the LEDs'
    levels checked by the caller."""
    out, cur = [], None
    for e in events:
        if e["source"] != "digit":
            continue
        if cur is not None:
            out.append((cur[0], cur[1], e["t_ns"]))
            cur = None
        if e["value"] != "off":
            cur = (e["value"], e["t_ns"])
    if cur is not None:
        out.append((cur[0], cur[1], None))
    return out


def shown_for_one_second(ns):
    """Whether a coin-mover order was on display as long as the meter shows one: ten runs of
    its 100 ms task. The first run may be one that came late (the dispatcher held by the
    touch scanner until the finger lifted), run just before the next due mark, so the ten
    runs span 900 ms to 1 s (and 20 ms either side for the other tasks' runs)."""
    return 880_000_000 <= ns <= 1_020_000_000


def report(fails):
    """Prints each failure and a verdict; the exit status."""
    for f in fails:
        print("FAIL:", f)
    print("ok" if not fails else f"{len(fails)} failure(s)")
    return 1 if fails else 0
