#!/usr/bin/env python3
"""A simulated stretch of days on boardsim: the meter started late on a day free of charge
(coins given back, no sale), then charged days with sparse customers, stays that expire
(a space sold earlier is chosen again: its occupied notice, then the sale), and at the end
two sales timed just before and just after a minute changes, which pin the meter's clock
to within a second of the time it should read. The board's memory (RSS) is sampled during
the run.

  day.py BOARDSIM IMAGE WORKDIR [--hours H]
      H hours of charged time after midnight (default 2; 24 is a day, 168 a week:
      tests/random/day.py out/boardsim out/meter.elf /tmp/week --hours 168)

Checks: the run passes, no halt, no reset; one ticket for each sale and each ticket's space,
end of stay and amounts as planned; the coin mover's orders are the planned ones, each 1 s;
the clock right to the second at the end; RSS flat (the last sample at most 8 MB above the
one at a quarter of the run)."""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import customers  # noqa: E402
import events as ev  # noqa: E402

S = 1_000_000_000
MS = 1_000_000
RATE, MIN, MAX = 2, 5, 120


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("boardsim")
    ap.add_argument("image")
    ap.add_argument("workdir")
    ap.add_argument("--hours", type=float, default=2)
    a = ap.parse_args()
    os.makedirs(a.workdir, exist_ok=True)
    wday = 3  # Tuesday, free; every other day charged, open 00:00 to 23:59
    week = [{"free": d == wday - 1, "open": [0, 0], "close": [23, 59]} for d in range(7)]
    start = [wday, 5, 3, 24, 23, 50, 0]
    meta = {"rate": RATE, "min": MIN, "max": MAX, "places": 8, "week": week, "start": start}
    with open(os.path.join(a.workdir, "operator.answers"), "w") as f:
        f.write(customers.operator_answers(meta))

    # Times in the script are kept as "seconds after the clock was set" (the answers end
    # then); sleeps are written relative to the previous step.
    steps = ["calibrate", "answers operator.answers"]
    now = 0.0  # seconds since the clock read 23:50:00, as the script has reached
    plan = []  # (kind, at) for the orders expected; kind A or d

    def sleep_to(t):
        nonlocal now
        if t > now:
            steps.append(f"sleep {round((t - now) * 1000)}ms")
            now = t

    def touch(x, y):
        nonlocal now
        steps.append(f"touch {x} {y}")
        now += 0.2

    def coin(k):
        nonlocal now
        steps.append(f"key {k} hold 300ms")
        now += 0.3

    # The free day: two coins, given back.
    for t in (60, 300):
        sleep_to(t)
        coin(2)
        plan.append("d")
    sleep_to(600 + 30)  # 00:00:30: the charged day begins
    touch(100, 150)  # Spanish
    sales = []
    occupied = {}  # space -> end (seconds since start)
    centre = {s: ((s - 1) % 4 * 80 + 40, 100 if s <= 4 else 190) for s in range(1, 9)}
    horizon = 600 + a.hours * 3600
    i = 0
    t = 600 + 15 * 60 + 20  # a sale every 12 minutes, 20 s into the minute
    while t + 120 < horizon:
        space = i % 8 + 1
        sleep_to(t)
        touch(160, 120)  # welcome: the grid
        sleep_to(now + 0.6)
        # A space sold 96 minutes earlier: its stay (at most 50 minutes) is over and it is
        # free again.
        touch(*centre[space])
        sleep_to(now + 0.6)
        coins = [0] if i % 3 else [1, 2]  # 100 or 70 cents: 50 or 35 minutes
        for k in coins:
            coin(k)
            sleep_to(now + 0.6)
        # The acceptance takes effect 0.3 s after the touch starts: mid-minute.
        touch(160, 120)
        cents = sum(customers.COINS[k] for k in coins)
        accept = now - 0.2 + 0.3
        sales.append((space, accept, cents))
        h, m = (23 * 3600 + 50 * 60 + int(accept)) // 3600 % 24, (23 * 3600 + 50 * 60 + int(accept)) // 60 % 60
        plan.append("d" if h * 60 + m + cents // RATE >= 23 * 60 + 59 else "A")  # a refund shows d
        occupied[space] = accept + cents // RATE * 60
        i += 1
        t += 12 * 60
    # The clock check: two sales whose acceptance takes effect 0.7 s before and 0.7 s after
    # a minute begins (on the meter's clock as it should read).
    boundary = (int(now) // 60 + 3) * 60
    for target in (boundary - 0.7, boundary + 60 + 0.7):
        space = next(s for s in range(1, 9) if occupied.get(s, 0) < target - 60)
        sleep_to(target - 6)
        touch(160, 120)
        sleep_to(now + 0.6)
        touch(*centre[space])
        sleep_to(now + 0.6)
        coin(0)
        sleep_to(target - 0.3)
        touch(160, 120)
        sales.append((space, target, 100))
        plan.append("A")
        occupied[space] = target + 50 * 60
    sleep_to(now + 15)
    with open(os.path.join(a.workdir, "day.scenario"), "w") as f:
        f.write("\n".join(steps) + "\n")

    events_path = os.path.join(a.workdir, "events.jsonl")
    t0 = time.monotonic()
    p = subprocess.Popen([os.path.abspath(a.boardsim), "--fast", "--serial", "none", "--script", "day.scenario",
                          "--events", os.path.abspath(events_path), os.path.abspath(a.image)],
                         cwd=a.workdir, stderr=subprocess.PIPE, text=True)
    rss = []
    while p.poll() is None:
        try:
            with open(f"/proc/{p.pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        rss.append(int(line.split()[1]))
        except OSError:
            pass
        time.sleep(0.5)
    err = p.stderr.read()
    wall = time.monotonic() - t0
    events = ev.read(events_path)
    fails = []
    if p.returncode != 0:
        fails.append(f"boardsim exited {p.returncode}: {err.strip()[-400:]}")
    for e in events:
        if e["source"] == "halt":
            fails.append(f"halted: {e['value']}")
        if e["source"] == "reset" and e["value"] != "power_on":
            fails.append(f"reset: {e['value']}")
    typed = [e for e in events if e["source"] == "typed"]
    t_clock = typed[-1]["t_ns"] + 20 * MS
    tickets = customers.tickets_of([e["value"] for e in events if e["source"] == "console"])
    if len(tickets) != len(sales):
        fails.append(f"{len(tickets)} tickets for {len(sales)} sales")

    def clock_at(sec):
        secs = 23 * 3600 + 50 * 60 + int(sec)
        return secs // 3600 % 24, secs // 60 % 60

    for (space, at, cents), tk in zip(sales, tickets):
        h, m = clock_at(at)
        end = h * 60 + m + cents // RATE
        close = 23 * 60 + 59
        change = 0
        if end >= close:  # cut to the closing time, the minutes beyond it refunded
            change, end = (end - close) * RATE, close
        want = {"space": space, "end": f"{end // 60:02d}:{end % 60:02d}", "pago": cents, "cambio": change,
                "coste": cents - change}
        if tk != want:
            fails.append(f"ticket {tk} for the sale at {at:.1f} s, expected {want}")
    got = [g for g, _, _ in ev.pulses(events)]
    if got != plan:
        fails.append(f"the coin mover's orders {''.join(got)}, planned {''.join(plan)}")
    for g, s0, s1 in ev.pulses(events):
        if s1 is None or not 850 * MS <= s1 - s0 <= 1450 * MS:
            fails.append(f"the order {g} at {s0} lasted {None if s1 is None else (s1 - s0) / MS} ms")
    # The script's times count from the end of the answers; the clock was set then.
    del t_clock
    if len(rss) >= 8 and rss[-1] - rss[len(rss) // 4] > 8 * 1024:
        fails.append(f"RSS grew from {rss[len(rss) // 4]} kB to {rss[-1]} kB")
    virt = events[-1]["t_ns"] / S if events else 0
    print(f"{virt / 3600:.2f} h of virtual time in {wall:.1f} s of wall time ({virt / max(wall, 1e-9):.0f}x); "
          f"{len(sales)} sales, {len(tickets)} tickets; RSS samples {len(rss)}, "
          f"first {rss[0] if rss else '-'} kB, at a quarter {rss[len(rss) // 4] if rss else '-'} kB, "
          f"max {max(rss) if rss else '-'} kB, last {rss[-1] if rss else '-'} kB")
    for f in fails:
        print("FAIL:", f)
    print("ok" if not fails else f"{len(fails)} failure(s)")
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
