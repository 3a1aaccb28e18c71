"""Reading a Value Change Dump (boardsim --vcd) back: the declarations and every change,
checked as a viewer would read them."""
import bisect


class VcdError(Exception):
    pass


class Vcd:
    """timescale: the text of $timescale; vars: "scope.name" -> (id, width, type);
    changes: "scope.name" -> [(t, value)] in time order, the first at time 0 from
    $dumpvars (values as written: "0", "1", "x", "z" or a binary string)."""

    def __init__(self):
        self.timescale = None
        self.version = None
        self.vars = {}
        self.changes = {}
        self.end = 0

    def value_at(self, name, t):
        ch = self.changes[name]
        j = bisect.bisect_right([c[0] for c in ch], t)
        return ch[j - 1][1] if j else None

    def edges(self, name):
        """(t, value) of each change of a 1-bit wire after the initial value."""
        return self.changes[name][1:]


def parse(text):
    vcd = Vcd()
    by_id = {}
    tokens = text.split()
    i = 0
    scope = []

    def until_end(start):
        j = start
        while j < len(tokens) and tokens[j] != "$end":
            j += 1
        if j == len(tokens):
            raise VcdError(f"{tokens[start - 1]} without $end")
        return tokens[start:j], j + 1

    while i < len(tokens):
        tok = tokens[i]
        if tok in ("$version", "$timescale", "$date", "$comment"):
            body, i = until_end(i + 1)
            if tok == "$version":
                vcd.version = " ".join(body)
            if tok == "$timescale":
                vcd.timescale = "".join(body)
        elif tok == "$scope":
            body, i = until_end(i + 1)
            if len(body) != 2:
                raise VcdError(f"bad $scope {body}")
            scope.append(body[1])
        elif tok == "$upscope":
            _, i = until_end(i + 1)
            if not scope:
                raise VcdError("$upscope outside a scope")
            scope.pop()
        elif tok == "$var":
            body, i = until_end(i + 1)
            if len(body) not in (4, 5):
                raise VcdError(f"bad $var {body}")
            kind, width, ident, name = body[0], int(body[1]), body[2], body[3]
            if ident in by_id:
                raise VcdError(f"identifier {ident!r} declared twice")
            if len(body) == 5 and body[4] != f"[{width - 1}:0]":
                raise VcdError(f"range {body[4]} does not fit width {width}")
            full = ".".join(scope[1:] + [name])
            if full in vcd.vars:
                raise VcdError(f"{full} declared twice")
            vcd.vars[full] = (ident, width, kind)
            vcd.changes[full] = []
            by_id[ident] = full
        elif tok == "$enddefinitions":
            _, i = until_end(i + 1)
            if scope:
                raise VcdError("scopes left open")
            break
        else:
            raise VcdError(f"unexpected {tok!r} in the header")
    else:
        raise VcdError("no $enddefinitions")

    t = None
    in_dump = False
    while i < len(tokens):
        tok = tokens[i]
        i += 1
        if tok.startswith("#"):
            nt = int(tok[1:])
            if t is not None and nt <= t:
                raise VcdError(f"time #{nt} after #{t}")
            t = nt
            continue
        if tok == "$dumpvars":
            if t != 0:
                raise VcdError("$dumpvars not at #0")
            in_dump = True
            continue
        if tok == "$end":
            if not in_dump:
                raise VcdError("$end outside $dumpvars")
            in_dump = False
            continue
        if t is None:
            raise VcdError(f"a change {tok!r} before the first time")
        if tok[0] in "bB":
            value = tok[1:]
            if i >= len(tokens):
                raise VcdError("vector change without identifier")
            ident = tokens[i]
            i += 1
            if not value or any(c not in "01xzXZ" for c in value):
                raise VcdError(f"bad vector value {tok!r}")
        elif tok[0] in "01xzXZ":
            value, ident = tok[0], tok[1:]
        else:
            raise VcdError(f"unexpected {tok!r}")
        if ident not in by_id:
            raise VcdError(f"change of undeclared {ident!r}")
        name = by_id[ident]
        _, width, kind = vcd.vars[name]
        if (width == 1) != (tok[0] not in "bB"):
            raise VcdError(f"{name}: a {'scalar' if width == 1 else 'vector'} written as {tok!r}")
        if len(value) > width:
            raise VcdError(f"{name}: {value!r} wider than {width}")
        ch = vcd.changes[name]
        if ch and ch[-1][0] == t:
            raise VcdError(f"{name} changed twice at #{t}")
        if ch and ch[-1][1] == value and kind != "event":
            raise VcdError(f"{name} written again with the same value at #{t}")
        ch.append((t, value))
    vcd.end = t or 0
    for name, (_, _, kind) in vcd.vars.items():
        if kind != "event" and (not vcd.changes[name] or vcd.changes[name][0][0] != 0):
            raise VcdError(f"{name} has no initial value")
    return vcd


def read(path):
    with open(path, encoding="ascii") as f:
        return parse(f.read())


def decode_line(vcd, line, bit_ns, data_bits=8, stop_bits=1):
    """The bytes a receiver at bit_ns a bit samples from a line wire: at each falling edge
    from idle, each bit in its middle, LSB first; a frame whose stop bit is low is an
    error."""
    edges = vcd.changes[line]
    times = [e[0] for e in edges]
    out = bytearray()

    def level(t):
        j = bisect.bisect_right(times, t)
        return edges[j - 1][1] if j else None

    k = 0
    frame_end = -1
    while k < len(edges):
        t, v = edges[k]
        k += 1
        if v != "0" or t < frame_end:
            continue
        byte = 0
        for b in range(data_bits):
            if level(t + (1.5 + b) * bit_ns) == "1":
                byte |= 1 << b
        for s in range(stop_bits):
            if level(t + (1.5 + data_bits + s) * bit_ns) != "1":
                raise VcdError(f"{line}: framing error in the frame at #{t}")
        out.append(byte)
        frame_end = t + (1 + data_bits + stop_bits - 0.5) * bit_ns
    return bytes(out)
