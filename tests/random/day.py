#!/usr/bin/env python3
"""A simulated stretch of days on boardsim: the meter started at 23:50 on Tuesday 31/12/99, a
day free of charge (coins given back, no sale), then from 00:00 on 01/01/00 charged days with
sparse customers, stays that expire (a space sold earlier is chosen again), a sale in each
day's closing minute 23:59 (everything refunded), a free Tuesday again after six days, and at
the end two sales timed just before and just after a minute changes, on a charged day away
from its closing time, which pin the meter's clock to within a second of the time it should
read. The board's memory (RSS) is sampled during the run.

  day.py BOARDSIM IMAGE WORKDIR [--hours H]
      H hours after the first midnight (default 2; 24 is a day, 168 a week:
      tests/random/day.py out/boardsim out/meter.elf /tmp/week --hours 168)

Checks: the run passes, no halt, no reset; one ticket for each sale and each ticket's space,
date, end of stay and amounts as planned (a refund beyond the closing time included); the
coin mover's orders are the planned ones (a sale with a refund shows d), each 1 s; the idle
screen below the clock's line equals the expected picture (day_welcome.png, the free-service
notice, the language screen) before every customer and at the end; the clock right to the
second at the end; RSS flat (the last sample at most 8 MB above the one at a quarter of the
run)."""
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
CLOSE = 23 * 60 + 59
START_WDAY = 3  # Tuesday 31/12/99, free; every other day charged, open 00:00 to 23:59
START = [START_WDAY, 31, 12, 99, 23, 50, 0]
T0 = 23 * 3600 + 50 * 60  # the clock's time of day when it was set
HERE = os.path.dirname(os.path.abspath(__file__))
WELCOME = os.path.join(HERE, "day_welcome.png")  # the Spanish welcome screen of this timetable
FREE_SERVICE = os.path.join(HERE, "..", "system", "meter", "free_day_free_service.png")
LANGUAGE = os.path.join(HERE, "..", "system", "meter", "free_day_language.png")


def clock_at(sec):
    """(days since the start day, hour, minute) on the meter's clock sec seconds after it was
    set."""
    secs = T0 + int(sec)
    return secs // 86400, secs // 3600 % 24, secs // 60 % 60


def is_free(days):
    # This meter keeps a free day free whenever it comes (coins given back, no sale), not only
    # on the day it starts on.
    return (START_WDAY - 1 + days) % 7 + 1 == START_WDAY


def sale_outcome(at, cents):
    """The coin mover's order and the ticket of a sale accepted at `at` seconds."""
    days, h, m = clock_at(at)
    end = h * 60 + m + cents // RATE
    change = 0
    if end >= CLOSE:  # cut to the closing time, the whole minutes beyond it refunded
        change, end = (end - CLOSE) * RATE, CLOSE
    ticket = {"space": None, "date": customers.ticket_date(1, *customers.date_after(*START[:4], days)),
              "end": f"{end // 60:02d}:{end % 60:02d}", "pago": cents, "cambio": change, "coste": cents - change}
    return ("d" if change else "A"), ticket


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("boardsim")
    ap.add_argument("image")
    ap.add_argument("workdir")
    ap.add_argument("--hours", type=float, default=2)
    a = ap.parse_args()
    os.makedirs(a.workdir, exist_ok=True)
    week = [{"free": d == START_WDAY - 1, "open": [0, 0], "close": [CLOSE // 60, CLOSE % 60]} for d in range(7)]
    meta = {"rate": RATE, "min": MIN, "max": MAX, "places": 8, "week": week, "start": START}
    with open(os.path.join(a.workdir, "operator.answers"), "w") as f:
        f.write(customers.operator_answers(meta))

    # Times in the script are kept as "seconds after the clock was set" (the answers end
    # then); sleeps are written relative to the previous step.
    steps = ["calibrate", "answers operator.answers"]
    now = 0.0  # seconds since the clock read 23:50:00, as the script has reached
    plan = []  # the coin mover's orders expected, A or d
    sales = []  # (at, the expected ticket)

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

    def screen(path):
        steps.append(f"expect-screen {path} below 17")  # the clock's line aside

    occupied = {}  # space -> end of its stay (seconds)
    centre = {s: ((s - 1) % 4 * 80 + 40, 100 if s <= 4 else 190) for s in range(1, 9)}
    rotation = [0]

    def sell(t, coins, accept_at=None):
        """A customer from the welcome screen: the grid, a free space (the next in rotation
        whose stay is over), the coins, the acceptance (taking effect at accept_at, else
        0.3 s after the touch that makes it begins)."""
        space = next(s for s in ((rotation[0] + k) % 8 + 1 for k in range(8)) if occupied.get(s, 0) < t - 60)
        rotation[0] = space
        sleep_to(t - 2)
        screen(WELCOME)
        sleep_to(t)
        touch(160, 120)  # welcome: the grid
        sleep_to(now + 0.6)
        touch(*centre[space])
        sleep_to(now + 0.6)
        for k in coins:
            coin(k)
            sleep_to(now + 0.6)
        if accept_at is not None:
            sleep_to(accept_at - 0.3)
        touch(160, 120)
        at = now - 0.2 + 0.3
        cents = sum(customers.COINS[k] for k in coins)
        order, ticket = sale_outcome(at, cents)
        ticket["space"] = space
        plan.append(order)
        sales.append((at, ticket))
        days, h, m = clock_at(at)
        occupied[space] = at + (CLOSE * 60 - (h * 3600 + m * 60) if order == "d" else cents // RATE * 60)

    # The free day: two coins, given back.
    screen(FREE_SERVICE)
    for t in (60, 300):
        sleep_to(t)
        coin(2)
        plan.append("d")
    sleep_to(600 + 20)  # 00:00:20: the charged day begins
    screen(LANGUAGE)
    sleep_to(600 + 30)
    touch(100, 150)  # Spanish
    horizon = 600 + a.hours * 3600
    # A customer every 12 minutes, 20 s into the minute; each charged day also has a sale in
    # its closing minute, 23:59:20, all of whose minutes lie beyond the closing time and are
    # refunded.
    slots = [(t, "slot") for t in range(600 + 15 * 60 + 20, int(horizon) - 120, 12 * 60)]
    slots += [(600 + (d - 1) * 86400 + CLOSE * 60 + 20, "closing") for d in range(1, int(horizon) // 86400 + 2)
              if not is_free(d)]
    i = 0
    for t, what in sorted(s for s in slots if s[0] < horizon):
        days, h, m = clock_at(t)
        if what == "closing":
            sell(t, [0])
        elif is_free(days):
            # A free day: now and then a coin, given back at once, and a press that does nothing.
            if i % 10 == 0:
                sleep_to(t - 2)
                screen(FREE_SERVICE)
                sleep_to(t)
                touch(160, 120)
                sleep_to(now + 0.6)
                coin(1)
                plan.append("d")
        else:
            sell(t, [1, 2] if i % 3 == 0 else [0])  # 70 or 100 cents: 35 or 50 minutes
        i += 1
    # The clock check: two sales whose acceptance takes effect 0.7 s before and 0.7 s after a
    # minute begins (on the meter's clock as it should read), at least 3 minutes on, on a
    # charged day and far enough from its closing time that neither stay is cut.
    boundary = (int(now) // 60 + 3) * 60
    while True:
        days, h, m = clock_at(boundary)
        if not is_free(days) and 5 <= h * 60 + m <= CLOSE - 60:
            break
        boundary += 60
    for target in (boundary - 0.7, boundary + 60 + 0.7):
        sell(target - 6, [0], accept_at=target)
    sleep_to(now + 15)
    screen(WELCOME)  # idle again
    with open(os.path.join(a.workdir, "day.scenario"), "w") as f:
        f.write("\n".join(steps) + "\n")

    events_path = os.path.join(a.workdir, "events.jsonl")
    t0 = time.monotonic()
    p = subprocess.Popen([os.path.abspath(a.boardsim), "--fast", "--serial", "none", "--script", "day.scenario",
                          "--events", os.path.abspath(events_path), "--artifacts", os.path.abspath(a.workdir),
                          os.path.abspath(a.image)],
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
    tickets = customers.tickets_of([e["value"] for e in events if e["source"] == "console"])
    if len(tickets) != len(sales):
        fails.append(f"{len(tickets)} tickets for {len(sales)} sales")
    for (at, want), tk in zip(sales, tickets):
        if tk != want:
            fails.append(f"ticket {tk} for the sale at {at:.1f} s, expected {want}")
    got = [g for g, _, _ in ev.pulses(events)]
    if got != plan:
        fails.append(f"the coin mover's orders {''.join(got)}, planned {''.join(plan)}")
    for g, s0, s1 in ev.pulses(events):
        if s1 is None or not 850 * MS <= s1 - s0 <= 1450 * MS:
            fails.append(f"the order {g} at {s0} lasted {None if s1 is None else (s1 - s0) / MS} ms")
    if len(rss) >= 8 and rss[-1] - rss[len(rss) // 4] > 8 * 1024:
        fails.append(f"RSS grew from {rss[len(rss) // 4]} kB to {rss[-1]} kB")
    virt = events[-1]["t_ns"] / S if events else 0
    print(f"{virt / 3600:.2f} h of virtual time in {wall:.1f} s of wall time ({virt / max(wall, 1e-9):.0f}x); "
          f"{len(sales)} sales, {len(tickets)} tickets; RSS samples {len(rss)}, "
          f"first {rss[0] if rss else '-'} kB, at a quarter {rss[len(rss) // 4] if rss else '-'} kB, "
          f"max {max(rss) if rss else '-'} kB, last {rss[-1] if rss else '-'} kB")
    return ev.report(fails)


if __name__ == "__main__":
    sys.exit(main())
