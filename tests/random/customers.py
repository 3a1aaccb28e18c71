#!/usr/bin/env python3
"""Random customers for the meter on boardsim, with a money check.

  customers.py batch --seed S --count N [--jobs J] [--keep DIR] BOARDSIM IMAGE
      generates N sessions from seed S (session i uses seed S*100000+i), runs each on
      boardsim with --events, checks each, prints one line per failing session and a total.
  customers.py gen SEED DIR       writes DIR/session.scenario, DIR/operator.answers, DIR/meta.json
  customers.py check DIR          checks DIR/events.jsonl against DIR/meta.json

A session: calibration, the operator dialogue (a random timetable, tariff, number of spaces
and start time: midday, a few minutes before closing, just before midnight, a few seconds
before midnight (often the one from 31/12/99 to 01/01/00, or another month's end), or a
free day),
then random touches anywhere on the screen, coins (keys 0..3 = 100, 50, 20, 10 cents) at
any time, and waits across the 5 s and 10 s time-outs; then a quiet tail long enough for
every time-out to end.

The checker reads boardsim's event trace and holds it against its own model of the
customer dialogue and the tariff (written from the rules, not from the firmware):
  - the firmware never halts and the run passes;
  - the digit shows only A or d, each order for 1 s, both LEDs lit exactly while it shows;
  - every coin inserted on the payment screen is kept for exactly one ticket or returned:
    the digit's orders (A accept, d return) are the model's, in order, and each ticket's
    space, date (weekday in the chosen language), end of stay, "Pago", "Cambio" and "Coste"
    are the model's;
  - at the end the dialogue is back at the idle (welcome) screen, nothing pending, and the
    LCD below the clock's line shows the idle screen as it was first drawn (the script's
    last step, expect-screen).
Inputs are spaced so that each takes effect in a known window; where an input's window
meets a time-out or a clock-minute change, the model cannot tell which came first and the
session's order and ticket comparison stops there (counted as "cut"); the LED, digit, halt
and ticket-arithmetic checks still cover the whole session.
"""
import argparse
import concurrent.futures
import json
import os
import random
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import events as ev  # noqa: E402

S = 1_000_000_000
MS = 1_000_000
COINS = {0: 100, 1: 50, 2: 20, 3: 10}
CALIBRATION_QUIET = 500 * MS


# ---------------------------------------------------------------- generator

def operator_answers(m):
    out = []
    for day in m["week"]:
        out.append(f'"(Si: 0/No: 1):"  {0 if day["free"] else 1}')
        if day["free"]:
            continue  # a free day has no opening hours to ask
        out.append(f'"hora de apertura: Hora:"  {day["open"][0]}')
        out.append(f'"Minuto:"  {day["open"][1]}')
        out.append(f'"hora de cierre: Hora:"  {day["close"][0]}')
        out.append(f'"Minuto:"  {day["close"][1]}')
    wday, mday, mon, year, hh, mm, ss = m["start"]
    out += [f'"Precio por minuto (en centimos):"  {m["rate"]}',
            f'"Estancia minima (en minutos):"  {m["min"]}',
            f'"Estancia maxima (en minutos):"  {m["max"]}',
            f'"(max 8):"  {m["places"]}',
            f'"Dia de la semana (1 (dom) - 7 (sab):"  {wday}',
            f'"- Dia:"  {mday}', f'"- Mes:"  {mon}', f'"A\\xF1o (2 digitos):"  {year}',
            f'"Introduzca una hora - Hora:"  {hh}', f'"- Minuto:"  {mm}', f'"- Segundo:"  {ss}']
    return "\n".join(out) + "\n"


def away(v, edges, lo, hi, rng):
    """A coordinate at least 4 pixels from every zone edge (the calibrated reading may be off
    by a pixel or two)."""
    for _ in range(50):
        if all(abs(v - e) > 4 for e in edges):
            return v
        v = rng.randint(lo, hi)
    return v


def lang_touch(x, y):
    """The language a touch at (x, y) chooses (0 none), or None within 5 pixels of a zone's
    or a button's edge, where the calibrated reading may fall either side."""
    zones = {lang_zone(x + dx, y + dy) for dx in range(-5, 6) for dy in range(-5, 6)}
    return zones.pop() if len(zones) == 1 else None


def generate(seed):
    rng = random.Random(seed)
    kind = rng.choice(["midday", "closing", "midnight", "midday", "free", "new_day"])
    rate = rng.choice([1, 2, 5, 10])
    mn = rng.randint(1, 10)
    mx = rng.randint(mn, mn + rng.choice([5, 30, 120]))
    places = rng.randint(1, 8)
    wday = rng.randint(1, 7)
    week = []
    for d in range(7):
        close = [23, 59] if kind in ("midnight", "new_day") else [rng.randint(18, 22), rng.choice([0, 15, 30])]
        week.append({"free": rng.random() < 0.2, "open": [rng.randint(0, 9), 0], "close": close})
    today = week[wday - 1]
    today["free"] = kind == "free"
    if kind in ("midnight", "new_day"):
        week[wday % 7]["free"] = False  # tomorrow charged too: midnight stays within the charged rules
    ch, cm = today["close"]
    date = [rng.randint(1, 28), rng.randint(1, 12), rng.randint(0, 99)]
    if kind in ("closing", "midnight"):
        t = ch * 3600 + cm * 60 - rng.randint(40, 150)
    elif kind == "new_day":
        # Midnight a few seconds into the session, often the one from 99 to 00; the last
        # day of a month, February's in and out of leap years.
        t = 24 * 3600 - rng.randint(3, 45)
        date = list(rng.choice([(31, 12, 99)] * 4 + [(31, 12, rng.randint(0, 98)), (28, 2, 0), (29, 2, 96),
                                                     (28, 2, 99), (30, 4, rng.randint(0, 99)), (31, 1, rng.randint(0, 99))]))
    else:
        t = rng.randint(10 * 3600, 16 * 3600)
    start = [wday, *date, t // 3600, t // 60 % 60, t % 60]
    meta = {"seed": seed, "kind": kind, "rate": rate, "min": mn, "max": mx, "places": places,
            "week": week, "start": start}

    # The screen the session must end on, below the clock's line: the first one (language
    # screen, or the free-service notice) until a touch chooses a language, the welcome
    # screen as first drawn after that; None when a touch falls too near a language zone's
    # edge to tell.
    steps = ["calibrate", "answers operator.answers", "sleep 500ms", "screenshot start.png"]
    idle, decided = "start.png", kind == "free"
    x_edges, y_edges = [80, 160, 240, 189], [40, 60, 99, 159, 178, 218]
    # The first touch picks a language most of the time.
    if rng.random() < 0.9:
        while True:
            x, y = rng.choice([rng.randint(5, 180), rng.randint(200, 315)]), rng.randint(66, 172)
            if lang_touch(x, y):
                break
        steps.append(f"touch {x} {y}")
        steps.append("sleep 600ms")
        if not decided:
            steps.append("screenshot welcome.png")
            idle, decided = "welcome.png", True
    budget = rng.randint(8, 50) * S
    used = 0
    while used < budget:
        first = len(steps)
        r = rng.random()
        if r < (0.6 if kind == "new_day" else 0.25):  # sales on both sides of midnight
            # A customer who knows what to do: the grid, a space, coins, the acceptance.
            steps.append(f"touch {rng.randint(5, 315)} {rng.randint(5, 235)}")
            steps.append(f"sleep {rng.randint(500, 900)}ms")
            col, row = rng.randint(0, 3), rng.randint(0, 1 if places > 4 else 0)
            steps.append(f"touch {col * 80 + rng.randint(8, 72)} {[rng.randint(46, 152), rng.randint(165, 212)][row]}")
            steps.append(f"sleep {rng.randint(500, 900)}ms")
            for _ in range(rng.randint(0, 5)):
                steps.append(f"key {rng.randint(0, 3)} hold 300ms")
                steps.append(f"sleep {rng.randint(1300, 1600)}ms")
            if rng.random() < 0.6:
                x = away(rng.randint(0, 319), x_edges, 0, 319, rng)
                steps.append(f"touch {x} {away(rng.randint(0, 239), y_edges, 0, 239, rng)}")  # the acceptance
                steps.append(f"sleep {rng.randint(500, 900)}ms")
            used += 10 * S
        elif r < 0.50:
            x = away(rng.randint(0, 319), x_edges, 0, 319, rng)
            y = away(rng.randint(0, 239), y_edges, 0, 239, rng)
            steps.append(f"touch {x} {y}")
            used += 200 * MS
        elif r < 0.85:
            steps.append(f"key {rng.choice([0, 1, 2, 3, 3, 2])} hold 300ms")
            used += 300 * MS
        else:
            # Across a notice's 5 s or a payment's 10 s, clear of both ends.
            w = rng.choice([rng.randint(1500, 3500), rng.randint(6000, 8500), rng.randint(11500, 14000)])
            steps.append(f"sleep {w}ms")
            used += w * MS
        # Mostly clear of the coin mover's 1.1 s cycle; now and then a burst.
        gap = rng.randint(450, 900) if rng.random() < 0.15 else rng.randint(1300, 2200)
        steps.append(f"sleep {gap}ms")
        used += gap * MS
        # Still on the language screen: does a touch of this round choose a language? Every
        # touch is followed by a sleep of at least 450 ms, by when the welcome screen is up.
        i = first
        while not decided and i < len(steps):
            if steps[i].startswith("touch "):
                zone = lang_touch(*map(int, steps[i].split()[1:3]))
                if zone is None:
                    idle, decided = None, True
                elif zone:
                    steps.insert(i + 2, "screenshot welcome.png")
                    idle, decided = "welcome.png", True
            i += 1
    steps.append("sleep 16s")  # every time-out over, the last order shown
    if idle:
        steps.append(f"expect-screen {idle} below 17")  # the idle screen is back
    meta["idle_screen"] = idle
    return meta, "\n".join(steps) + "\n"


def write_session(seed, d):
    os.makedirs(d, exist_ok=True)
    meta, script = generate(seed)
    with open(os.path.join(d, "meta.json"), "w") as f:
        json.dump(meta, f)
    with open(os.path.join(d, "operator.answers"), "w") as f:
        f.write(operator_answers(meta))
    with open(os.path.join(d, "session.scenario"), "w") as f:
        f.write(script)
    return meta


# ---------------------------------------------------------------- the model

WDAYS = {1: ["dom", "lun", "mar", "mie", "jue", "vie", "sab"], 2: ["sun", "mon", "tue", "wed", "thu", "fri", "sat"]}


def month_days(mon, year):
    """Days in a month on the meter's clock: two-digit years, February 29 days in every year
    divisible by 4 (00 too)."""
    if mon == 2:
        return 29 if year % 4 == 0 else 28
    return 30 if mon in (4, 6, 9, 11) else 31


def date_after(wday, mday, mon, year, days):
    """(wday, mday, mon, year) the given number of days later; 99 is followed by 00."""
    for _ in range(days):
        wday = wday % 7 + 1
        mday += 1
        if mday > month_days(mon, year):
            mday, mon = 1, mon + 1
            if mon > 12:
                mon, year = 1, (year + 1) % 100
    return wday, mday, mon, year


def ticket_date(lang, wday, mday, mon, year):
    return f"{WDAYS[lang][wday - 1]} ,{mday:02d}/{mon:02d}/{year:02d}"


ORDER_SLACK = 300 * MS  # an order lights within this of the moment the model gives it


class Cut(Exception):
    """The model cannot tell the order of two things from here on."""


def lang_zone(x, y):
    # This meter takes a press inside a drawn button, its outline included, as that
    # button's language, before the two zones (which would give Spanish left of x 189).
    for lang, (left, top, right, bottom) in ((1, (29, 119, 139, 179)), (2, (159, 119, 269, 179))):
        if left <= x <= right and top <= y <= bottom:
            return lang
    col, row = int((x - 29) / 160), int((y - 119) / 60)
    if row != 0 or col < 0 or col > 1:
        return 0
    return col + 1


def grid_space(x, y):
    col, row = x // 80, int((y - 99) / 60)
    if row < 0 or row > 1 or col > 3:
        return 0
    return row * 4 + col + 1


class Model:
    """The customer dialogue at the resolution of its inputs' effects."""

    MARGIN = 500 * MS

    def __init__(self, meta, t_clock):
        self.m = meta
        self.t_clock = t_clock  # virtual time at which the clock read meta["start"]
        self.state = "init"
        self.lang = 1  # Spanish until a language is chosen
        self.credit = 0
        self.deadline = None  # (time, what) of the running time-out that changes the state
        self.space = 0
        self.occupied = {}  # space -> (hour, min) end of stay
        self.orders = []  # (time, "A" or "d")
        self.holds = []  # (from, to): the meter held by a press
        self.tickets = []
        self.coins_in = 0
        self.kept = 0
        self.returned = 0

    # The clock, as (wday, hour, min), at virtual time t; Cut when t is near a minute change.
    def clock(self, t):
        wday, _, _, _, hh, mm, ss = self.m["start"]
        secs = hh * 3600 + mm * 60 + ss + (t - self.t_clock) / S
        if abs(secs / 60 - round(secs / 60)) * 60 < 1.5:
            raise Cut("a clock minute changes within the input's window")
        days, secs = divmod(int(secs), 86400)
        self.day = days
        return (wday - 1 + days) % 7 + 1, secs // 3600, secs // 60 % 60

    def order(self, t, glyph):
        self.orders.append((t, glyph))

    def run_deadline(self, t):
        """Time-outs that end before an input taking effect at t."""
        if self.deadline is None:
            return
        when, what = self.deadline
        if abs(when - t) < self.MARGIN:
            raise Cut(f"an input meets the {what} time-out")
        if when < t:
            self.deadline = None
            if what == "payment":
                if self.credit:
                    self.returned += self.credit
                    self.credit = 0
                    self.order(when, "d")
                self.state = "welcome"
            elif what == "select":
                self.state = "welcome"
            # "notice": the welcome screen replaces the notice; the state stays.

    def free_expired(self, t):
        """Every space whose stay is over is free again (this meter frees them all, not only
        the current one, before the grid is drawn or a press on it taken); a stay sold on
        another date is over."""
        if not self.occupied:
            return
        _, h, mi = self.clock(t)
        for s, (day, eh, em) in list(self.occupied.items()):
            if day != self.day or h > eh or (h == eh and mi >= em):
                del self.occupied[s]

    def touch(self, t, x, y):
        # The press held the whole meter from its start until 100 ms after its release: a
        held_from = t - 375 * MS
        self.holds.append((held_from, t - 75 * MS))
        # count stood still that long, less the one run made when the meter goes on (the
        # runs due meanwhile are dropped but one): 300 ms held, two runs of 100 ms lost.
        if self.deadline is not None:
            if abs(self.deadline[0] - held_from) < self.MARGIN:
                raise Cut(f"a press begins as the {self.deadline[1]} time-out ends")
            if self.deadline[0] > held_from:
                self.deadline = (self.deadline[0] + 200 * MS, self.deadline[1])
        self.run_deadline(t)
        if self.state in ("welcome", "select"):
            self.free_expired(t)
        if self.state == "init":
            if lang_zone(x, y):
                self.lang = lang_zone(x, y)
                self.state = "welcome"
        elif self.state == "welcome":
            self.state = "select"
            self.deadline = (t + 10 * S, "select")
        elif self.state == "select":
            s = grid_space(x, y)
            if s > self.m["places"]:
                s = 0
            self.space = s
            self.credit = 0
            if s and s in self.occupied:
                self.state = "welcome"
                self.deadline = (t + 5 * S, "notice")
            elif s:
                self.state = "payment"
                self.deadline = (t + 10 * S, "payment")
        elif self.state == "payment":
            self.accept(t)

    def minutes(self):
        return self.credit // self.m["rate"]

    def accept(self, t):
        if self.minutes() < self.m["min"]:
            self.returned += self.credit
            self.credit = 0  # returned: the figure left behind holds no coin
            self.order(t, "d")
            self.state = "select"
            self.deadline = (t + 5 * S, "select")
            return
        wday, h, mi = self.clock(t)
        mins = self.minutes()
        eh, em = h + mins // 60, mi + mins % 60
        if em >= 60:
            em, eh = em - 60, eh + 1
        ch, cm = self.m["week"][wday - 1]["close"]
        if h * 60 + mi > ch * 60 + cm:
            raise Cut("a sale after closing time")
        change = 0
        if ch < eh or (ch == eh and cm <= em):
            change = ((eh * 60 + em) - (ch * 60 + cm)) * self.m["rate"] % 65536
            eh, em = ch, cm
        self.occupied[self.space] = (self.day, eh, em)
        self.order(t, "d" if change else "A")
        self.kept += self.credit - change
        self.returned += change
        self.tickets.append({"space": self.space, "date": ticket_date(self.lang, *date_after(*self.m["start"][:4], self.day)),
                             "end": f"{eh % 24:02d}:{em:02d}", "pago": self.credit,
                             "cambio": change, "coste": (self.credit - change) % 65536})
        self.credit = 0
        self.state = "welcome"
        # The running count of the payment goes on; its end only redraws the welcome screen.
        self.deadline = None

    def coin(self, t, cents):
        self.run_deadline(t)
        self.coins_in += cents
        if self.state != "payment":
            self.returned += cents
            self.order(t, "d")
            return
        self.credit += cents
        if self.minutes() > self.m["max"]:
            self.returned += self.credit
            self.credit = 0
            self.order(t, "d")
            self.state = "select"
            self.deadline = (t + 5 * S, "select")

    def finish(self, t):
        self.run_deadline(t)


def shown(orders, holds):
    """The coin mover's view of a list of posted orders: each is shown for 1 s (longer by a
    press that holds the meter meanwhile) if the mover is free, else the last one posted
    meanwhile is shown 100 ms after the display goes dark. Returns (glyph, when it should
    light) for each order shown."""
    out, busy_until, pending = [], -1, None

    def lasts(start):
        end = start + S
        for a, b in holds:
            if a < end and b > start:
                end += b - a
        return end

    for t, g in orders + [(1 << 62, None)]:
        while pending is not None and busy_until + 100 * MS <= t:
            start = busy_until + 100 * MS
            if abs(start - t) < 300 * MS and g is not None:
                raise Cut("an order meets the end of the one shown")
            out.append((pending[1], start))
            busy_until = lasts(start)
            pending = None
        if g is None:
            break
        if t >= busy_until + 150 * MS:
            out.append((g, t))
            busy_until = lasts(t)
        elif t < busy_until - 250 * MS:
            pending = (t, g)
        else:
            raise Cut("an order meets the end of the one shown")
    return out


# ---------------------------------------------------------------- the checker

DASHES = " ".join("-" * 26)
AMOUNT = re.compile(r"^(Pago|Payment|Cambio|Change|Coste|Cost): (\d+),(\d\d) euros$")


def tickets_of(lines):
    out = []
    for i, line in enumerate(lines):
        if line != DASHES:
            continue
        t = {}
        block = lines[i + 1:i + 7]
        if len(block) < 6:
            t["broken"] = block
            out.append(t)
            continue
        m = re.match(r"^(Plaza|Place) (\d+)$", block[0])
        t["space"] = int(m.group(2)) if m else None
        m = re.match(r"^(\S+ ,\d\d/\d\d/\d\d) (\d\d:\d\d)$", block[2])
        t["date"] = m.group(1) if m else None
        t["end"] = m.group(2) if m else None
        for key, line2 in zip(("pago", "cambio", "coste"), block[3:6]):
            m = AMOUNT.match(line2)
            t[key] = int(m.group(2)) * 100 + int(m.group(3)) if m else None
        out.append(t)
    return out


def check(meta, events, status):
    """Returns (failures, cut reason or None, counts)."""
    fails = []
    if status != 0:
        fails.append(f"boardsim exited {status}")
    if any(e["source"] == "halt" for e in events):
        fails.append("the firmware halted: " + next(e["value"] for e in events if e["source"] == "halt"))
    resets = [e for e in events if e["source"] == "reset"]
    if len(resets) != 1:
        fails.append(f"resets besides the power-on: {resets[1:]}")

    # The digit and the LEDs: lit exactly while the digit shows, each order 1 s, A or d only.
    left = right = False
    digit = "off"
    for e in events:
        s = e["source"]
        if s == "led_left":
            left = e["value"]
        elif s == "led_right":
            right = e["value"]
        elif s == "digit":
            digit = e["value"]
        else:
            continue
        if s == "digit" and digit not in ("off", "A", "d"):
            fails.append(f"the digit shows {digit!r} at {e['t_ns']}")
    pulses = ev.pulses(events)
    led_events = [e for e in events if e["source"] in ("led_left", "led_right")]
    # A touch holds the whole meter until 100 ms after its release, the coin mover's count
    # included: an order shown across one lasts that much longer (less the due runs dropped).
    holds = []
    for e in events:
        if e["source"] == "touch":
            holds.append([e["t_ns"], None])
        elif e["source"] == "release" and holds and holds[-1][1] is None:
            holds[-1][1] = e["t_ns"] + 100 * MS
    for g, start, end in pulses:
        if end is None:
            fails.append(f"the digit still shows {g} at the end")
            continue
        held = any(a < end and (b or end) > start - 150 * MS for a, b in holds)
        if held and not 850 * MS <= end - start <= 1450 * MS:
            fails.append(f"the order {g} at {start}, shown across a touch, lasted {(end - start) / MS:.0f} ms")
        elif not held and abs(end - start - S) > 20 * MS:
            fails.append(f"the order {g} at {start} lasted {(end - start) / MS:.0f} ms")
    # Each LED changes only within a millisecond of a digit change, to the digit's state.
    digit_changes = [(e["t_ns"], e["value"] != "off") for e in events if e["source"] == "digit"]
    di = 0
    for e in led_events:
        while di + 1 < len(digit_changes) and digit_changes[di + 1][0] <= e["t_ns"] + MS:
            di += 1
        if e["t_ns"] == 0:
            if e["value"]:
                fails.append("an LED lit at power-on")
            continue
        t, on = digit_changes[di] if digit_changes else (0, False)
        if e["value"] != on or abs(e["t_ns"] - t) > MS:
            fails.append(f"{e['source']} {'on' if e['value'] else 'off'} at {e['t_ns']} while the digit "
                         f"{'shows' if on else 'is dark'} (since {t})")
    if left or right:
        fails.append("an LED is lit at the end")
    for g, start, end in pulses:
        for led in ("led_left", "led_right"):
            lit = [e["t_ns"] for e in led_events if e["source"] == led and e["value"] and abs(e["t_ns"] - start) <= MS]
            dark = [e["t_ns"] for e in led_events
                    if e["source"] == led and not e["value"] and end is not None and abs(e["t_ns"] - end) <= MS]
            if not lit or (end is not None and not dark):
                fails.append(f"{led} does not light and go dark with the order {g} at {start}")

    lines = [e["value"] for e in events if e["source"] == "console"]
    tickets = tickets_of(lines)
    for t in tickets:
        if "broken" in t or None in t.values():
            fails.append(f"a ticket that cannot be read: {t}")
        elif (t["pago"] - t["cambio"]) % 65536 != t["coste"]:
            fails.append(f"a ticket whose cost is not payment minus change: {t}")

    # The model, fed the inputs as they took effect.
    typed = [e for e in events if e["source"] == "typed"]
    if not typed:
        fails.append("no operator dialogue in the trace")
        return fails, None, {}
    t_clock = typed[-1]["t_ns"] + 20 * MS  # the clock is set once the seconds' answer is read
    model = Model(meta, t_clock)
    cut = None
    free = meta["week"][meta["start"][0] - 1]["free"]
    try:
        if free:
            # A free day: no sale, no ticket; each coin is given back at once (held in the
            # acceptor until the next charged day it would be money taken for nothing).
            for e in events:
                if e["t_ns"] >= typed[-1]["t_ns"] and e["source"] == "key" and e["value"]["down"]:
                    model.coins_in += COINS[e["value"]["key"]]
                    model.returned += COINS[e["value"]["key"]]
                    model.order(e["t_ns"] + 125 * MS, "d")
            model.state = "welcome"
        else:
            after_calibration = typed[-1]["t_ns"]
            last_touch = None
            for e in events:
                if e["t_ns"] < after_calibration:
                    continue
                if e["source"] == "touch":
                    last_touch = e["value"]
                elif e["source"] == "release" and last_touch:
                    model.touch(e["t_ns"] + 175 * MS, last_touch["x"], last_touch["y"])
                elif e["source"] == "key" and e["value"]["down"]:
                    model.coin(e["t_ns"] + 125 * MS, COINS[e["value"]["key"]])
            model.finish(events[-1]["t_ns"] - 3 * S)
        want_orders = shown(model.orders, model.holds)
    except Cut as c:
        cut = str(c)
    if cut is None:
        got = [g for g, _, _ in pulses]
        if got != [g for g, _ in want_orders]:
            fails.append(f"the digit's orders {''.join(got)} are not the model's {''.join(g for g, _ in want_orders)}")
        else:
            # Each order lights when the model says: the same letters at other moments are other
            # orders (a coin gone missing can leave the letters and the tickets as they were).
            for (g, start, _), (_, want) in zip(pulses, want_orders):
                if abs(start - want) > ORDER_SLACK:
                    fails.append(f"the order {g} lit at {start / S:.3f} s, the model's at {want / S:.3f} s")
                    break
        if [{k: v for k, v in t.items()} for t in tickets] != model.tickets:
            fails.append(f"the tickets {tickets} are not the model's {model.tickets}")
        # Idle: the welcome screen, or the language screen when no touch ever chose a language.
        if model.state not in ("welcome", "init") or model.credit:
            fails.append(f"the model ends in {model.state} with {model.credit} cents")
        if model.coins_in != model.kept + model.returned:
            fails.append("the model lost coins")
    counts = {"orders": len(pulses), "tickets": len(tickets), "coins": model.coins_in}
    return fails, cut, counts


def run_one(boardsim, image, seed, d):
    meta = write_session(seed, d)
    path = os.path.join(d, "events.jsonl")
    try:
        status, err, events = ev.run(boardsim, image, "session.scenario", path, cwd=d, timeout=300)
    except subprocess.TimeoutExpired:
        return seed, meta, ["boardsim did not finish within 300 s"], None, {}
    fails, cut, counts = check(meta, events, status)
    if status != 0:
        fails.append(err.strip()[-500:])
    # The checker must see a coin go missing: the same trace with the last coin before the
    # first ticket dropped has to fail.
    if not fails and not cut and counts.get("tickets"):
        first = next(i for i, e in enumerate(events) if e["source"] == "console" and e["value"] == DASHES)
        coin = max(i for i, e in enumerate(events[:first]) if e["source"] == "key" and e["value"]["down"])
        m_fails, m_cut, _ = check(meta, events[:coin] + events[coin + 1:], status)
        counts["mutants"] = 1
        if not m_fails and not m_cut:
            fails.append("the checker passed the trace with a coin dropped")
    return seed, meta, fails, cut, counts


def batch(args):
    base = args.keep or tempfile.mkdtemp(prefix="customers-")
    seeds = [args.seed * 100000 + i for i in range(args.count)]
    bad = cuts = tickets = orders = coins = mutants = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futs = [pool.submit(run_one, args.boardsim, args.image, s, os.path.join(base, str(s))) for s in seeds]
        for f in futs:
            seed, meta, fails, cut, counts = f.result()
            tickets += counts.get("tickets", 0)
            orders += counts.get("orders", 0)
            coins += counts.get("coins", 0)
            mutants += counts.get("mutants", 0)
            if cut:
                cuts += 1
            if fails:
                bad += 1
                print(f"session {seed} ({meta['kind']}) FAILED, in {os.path.join(base, str(seed))}:")
                for x in fails:
                    print("   ", x)
            elif not args.keep:
                for name in os.listdir(os.path.join(base, str(seed))):
                    os.unlink(os.path.join(base, str(seed), name))
                os.rmdir(os.path.join(base, str(seed)))
    print(f"{args.count} sessions, {bad} failed; {tickets} tickets, {orders} coin-mover orders, "
          f"{coins / 100:.2f} euros inserted; {mutants} traces with a coin dropped caught; {cuts} compared with the model only up to an undecidable point")
    if not args.keep and bad == 0:
        os.rmdir(base)
    return 1 if bad else 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="cmd", required=True)
    b = sub.add_parser("batch")
    b.add_argument("--seed", type=int, default=1)
    b.add_argument("--count", type=int, default=100)
    b.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    b.add_argument("--keep", help="keep every session's files under this directory")
    b.add_argument("boardsim")
    b.add_argument("image")
    g = sub.add_parser("gen")
    g.add_argument("seed", type=int)
    g.add_argument("dir")
    c = sub.add_parser("check")
    c.add_argument("dir")
    a = p.parse_args()
    if a.cmd == "batch":
        return batch(a)
    if a.cmd == "gen":
        write_session(a.seed, a.dir)
        return 0
    with open(os.path.join(a.dir, "meta.json")) as f:
        meta = json.load(f)
    events = ev.read(os.path.join(a.dir, "events.jsonl"))
    end = events[-1]["value"]["status"] if events and events[-1]["source"] == "end" else -1
    fails, cut, counts = check(meta, events, end)
    for x in fails:
        print("FAIL:", x)
    print(f"cut: {cut}" if cut else "compared to the end", counts)
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
