#!/usr/bin/env python3
"""The GDB stub as a raw client sees it: what GDB itself cannot easily provoke (malformed
packets, a second debugger, a port in use, the interrupt byte) and the protocol's rules.

usage: protocol_test.py [-v] BOARDSIM IMAGES_DIR
"""
import os
import json
import random
import socket
import struct
import subprocess
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gdbtest  # noqa: E402

BOARDSIM = IMAGES = None


def checksum(data):
    return "%02x" % (sum(data) & 0xFF)


def framed(payload):
    data = payload.encode("latin-1") if isinstance(payload, str) else payload
    return b"$" + data + b"#" + checksum(data).encode()


class Client:
    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=20)
        # As GDB does: no waiting to gather small writes (an ack, then a packet).
        self.s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = b""
        self.acks = True

    def close(self):
        self.s.close()

    def raw(self, b):
        self.s.sendall(b)

    def _byte(self):
        while not self.buf:
            chunk = self.s.recv(65536)
            if not chunk:
                raise EOFError("the stub closed the connection")
            self.buf += chunk
        b, self.buf = self.buf[:1], self.buf[1:]
        return b

    def ack(self):
        return self._byte()

    def packet(self):
        """The next packet from the stub (checksum checked, escapes undone); acked."""
        while self._byte() != b"$":
            pass
        data = b""
        while True:
            c = self._byte()
            if c == b"#":
                break
            data += c
        cs = self._byte() + self._byte()
        assert cs.decode() == checksum(data), "bad checksum from the stub: %r" % data
        if self.acks:
            self.raw(b"+")
        out, i = b"", 0
        while i < len(data):
            if data[i:i + 1] == b"}":
                out += bytes([data[i + 1] ^ 0x20])
                i += 2
            else:
                out += data[i:i + 1]
                i += 1
        return out.decode("latin-1")

    def cmd(self, payload):
        self.raw(framed(payload))
        if self.acks:
            a = self.ack()
            assert a == b"+", "expected an ack for %r, got %r" % (payload, a)
        return self.packet()


class Stub(unittest.TestCase):
    def start(self, image="tick100", args=(), wait=True):
        b = gdbtest.Boardsim(BOARDSIM, os.path.join(IMAGES, image + ".elf"), args, wait=wait)
        self.addCleanup(b.kill)
        b.wait_port()
        return b

    def connect(self, b):
        c = Client(b.port)
        self.addCleanup(c.close)
        return c

    def test_malformed_packets_are_answered_as_the_protocol_says(self):
        b = self.start()
        c = self.connect(b)
        self.assertTrue(c.cmd("?").startswith("T05"))
        # A wrong checksum is refused with '-' and nothing else; the next packet is read.
        c.raw(b"$g#00")
        self.assertEqual(c.ack(), b"-")
        c.raw(b"$m0}#1a")  # an escape at the end
        self.assertEqual(c.ack(), b"-")
        # Noise between packets is ignored.
        c.raw(b"\r\nhello")
        rom = c.cmd("m0,4")
        self.assertRegex(rom, r"^[0-9a-f]{8}$")
        cases = [
            ("jfoo", ""),                 # unknown: empty
            ("m12", "E01"),               # no length
            ("mzz,4", "E01"),             # not hex
            ("mffff0000,4", "E01"),       # nothing there
            ("M0,4:00000000", "E01"),     # the monitor ROM is read-only
            ("M0c100000,4:0000", "E01"),  # length and data disagree
            ("p99", "E01"),               # no such register
            ("P19=123", "E01"),           # a value of the wrong size
            ("P19=00000000", "E01"),      # CPSR with no valid mode
            ("P19=1a000000", "E01"),
            ("G00", "E01"),               # too short
            ("Z7,0,4", ""),               # no such breakpoint type
            ("Z2,0,4", "E01"),            # only SDRAM is watched
            ("Z0,0c100000", "E01"),       # no kind
            ("vCont;x", "E01"),
            ("qXfer:features:read:other.xml:0,100", "E00"),
            ("qRcmd,zz", "E01"),
        ]
        for packet, reply in cases:
            self.assertEqual(c.cmd(packet), reply, packet)
        self.assertEqual(c.cmd("m0,4"), rom, "a refused write changes nothing")
        # A packet beyond the announced size is acknowledged and refused.
        c.raw(framed("M0c100000,1:" + "00" * 0x3000))
        self.assertEqual(c.ack(), b"+")
        self.assertEqual(c.packet(), "E02")
        self.assertTrue(c.cmd("?").startswith("T05"), "the session goes on")
        self.assertIn("PacketSize=4000", c.cmd("qSupported:swbreak+;hwbreak+"))

    def test_random_packets_never_end_the_session(self):
        # Seeded, so a failure repeats: every command letter with arguments cut, swapped and
        # made up; the stub answers each (or refuses the checksum) and stays up. Letters that
        # resume the CPU or end the session are left out.
        rng = random.Random(13)
        b = self.start()
        c = self.connect(b)
        letters = "?gGpPmMXZzqQHTjx!"
        pieces = ["0", "1", "4", "19", "1a", "ff", "c100000", "c7ffff00", "1d00024", "ffffffff",
                  "100000000", ",", ":", ";", "=", "}", "*", "Supported", "Rcmd,", "Xfer:features:read:",
                  "target.xml:", "Attached", "StartNoAckMode", "7265736574", "zz", ""]
        for i in range(1500):
            payload = rng.choice(letters) + "".join(rng.choice(pieces) for _ in range(rng.randrange(6)))
            if payload.startswith("QStartNoAckMode"):
                continue
            payload = payload.replace("}", "}]").replace("*", "}\x0a")  # escaped, as GDB sends them
            self.assertIsInstance(c.cmd(payload), str, payload)
        self.assertTrue(c.cmd("?").startswith("T"))
        self.assertRegex(c.cmd("g"), r"^[0-9a-f]{144}$")

    def test_binary_write_with_escapes_and_registers(self):
        b = self.start()
        c = self.connect(b)
        data = bytes([0x23, 0x24, 0x7D, 0x2A, 0x03, 0x00, 0xFF, 0x41])
        esc = b"".join(b"}" + bytes([x ^ 0x20]) if x in (0x23, 0x24, 0x7D, 0x2A) else bytes([x]) for x in data)
        c.raw(framed(b"X0c200000,8:" + esc))
        self.assertEqual(c.ack(), b"+")
        self.assertEqual(c.packet(), "OK")
        self.assertEqual(c.cmd("m0c200000,8"), data.hex())
        self.assertEqual(c.cmd("X0c200000,0:"), "OK")
        # r3 and then all registers: 16 core registers, cpsr and spsr, little-endian.
        self.assertEqual(c.cmd("P3=78563412"), "OK")
        self.assertEqual(c.cmd("p3"), "78563412")
        g = c.cmd("g")
        self.assertEqual(len(g), 18 * 8)
        self.assertEqual(g[3 * 8:4 * 8], "78563412")
        self.assertEqual(g[16 * 8:17 * 8], "d3000000", "SVC mode, IRQ and FIQ off, after reset")
        self.assertEqual(c.cmd("G" + g), "OK")
        self.assertEqual(c.cmd("g"), g)
        xml = c.cmd("qXfer:features:read:target.xml:0,fff")
        self.assertTrue(xml.startswith("l<?xml"))
        self.assertIn('<reg name="cpsr" bitsize="32" regnum="25"/>', xml)

    def test_a_second_debugger_is_refused_and_the_first_keeps_its_session(self):
        b = self.start()
        first = self.connect(b)
        self.assertTrue(first.cmd("?").startswith("T05"))
        self.assertEqual(first.cmd("P0=efbeadde"), "OK")
        second = Client(b.port)
        self.addCleanup(second.close)
        # The stub closes the connection at once: the send may already meet the reset.
        try:
            second.raw(framed("?"))
            while True:
                second._byte()
        except TimeoutError:
            self.fail("the second connection was left open")
        except (EOFError, OSError):
            pass
        self.assertTrue(b.wait_for(r"refused a debugger from 127\.0\.0\.1:\d+: another one is attached"))
        self.assertEqual(first.cmd("p0"), "efbeadde")
        self.assertTrue(first.cmd("?").startswith("T05"))

    def test_interrupt_stops_a_running_board_and_time_stands_still_while_stopped(self):
        b = self.start()
        c = self.connect(b)
        # The interrupt may come before the board has run an instruction: then again.
        for attempt in range(100):
            c.raw(framed("vCont;c"))
            self.assertEqual(c.ack(), b"+")
            c.raw(b"\x03")
            self.assertRegex(c.packet(), r"^T02")
            t1 = c.cmd("qRcmd," + b"time".hex())
            if not t1.endswith(b" 0 instructions\n".hex()):
                break
        time.sleep(0.3)  # wall time passes; virtual time must not
        t2 = c.cmd("qRcmd," + b"time".hex())
        self.assertEqual(t1, t2)
        text = bytes.fromhex(t1).decode()
        self.assertRegex(text, r"^virtual time \d+\.\d{9} s, [1-9]\d* instructions\n$")
        # A single step then moves exactly one instruction.
        c.raw(framed("s"))
        self.assertEqual(c.ack(), b"+")
        self.assertRegex(c.packet(), r"^T05")
        n1 = int(text.split(", ")[1].split()[0])
        n2 = int(bytes.fromhex(c.cmd("qRcmd," + b"time".hex())).decode().split(", ")[1].split()[0])
        self.assertEqual(n2, n1 + 1)

    def test_stop_replies_name_the_watchpoint_and_the_breakpoint(self):
        # tick100's handler reads and writes its tick count: each kind of watchpoint stops
        # there and says which kind and where.
        nm = subprocess.run(["arm-none-eabi-nm", os.path.join(IMAGES, "tick100.elf")],
                            capture_output=True, text=True, check=True).stdout
        syms = {line.split()[2]: int(line.split()[0], 16) for line in nm.splitlines() if len(line.split()) == 3}
        ticks, isr = syms["_ZL5ticks"], syms["_ZL10timer0_isrv"]
        b = self.start()
        c = self.connect(b)
        c.cmd("qSupported:swbreak+;hwbreak+")
        for z, name in (("2", "watch"), ("3", "rwatch"), ("4", "awatch")):
            self.assertEqual(c.cmd("Z%s,%x,4" % (z, ticks)), "OK")
            c.raw(framed("c"))
            self.assertEqual(c.ack(), b"+")
            self.assertRegex(c.packet(), r"^T05%s:0*%x;" % (name, ticks))
            self.assertEqual(c.cmd("z%s,%x,4" % (z, ticks)), "OK")
        code = c.cmd("m%x,4" % isr)
        for z, name in (("0", "swbreak"), ("1", "hwbreak")):
            self.assertEqual(c.cmd("Z%s,%x,4" % (z, isr)), "OK")
            self.assertEqual(c.cmd("m%x,4" % isr), code, "a read shows the instruction, not the breakpoint")
            c.raw(framed("c"))
            self.assertEqual(c.ack(), b"+")
            self.assertRegex(c.packet(), r"^T05%s:;f:%s;" % (name, struct.pack("<I", isr).hex()))
            self.assertEqual(c.cmd("z%s,%x,4" % (z, isr)), "OK")

    def test_the_panel_and_the_console_keep_working_while_stopped(self):
        b = gdbtest.Boardsim(BOARDSIM, os.path.join(IMAGES, "uart_echo.elf"), ["--panel=0"], serial="tcp:0")
        self.addCleanup(b.kill)
        b.wait_port()
        panel = int(b.wait_for(r"front panel on http://127\.0\.0\.1:(\d+)/").group(1))
        uart = int(b.wait_for(r"UART0 is on TCP 127\.0\.0\.1:(\d+)").group(1))
        c = self.connect(b)
        for attempt in range(200):  # until the echo has started and waits for a line
            c.raw(framed("c"))
            self.assertEqual(c.ack(), b"+")
            c.raw(b"\x03")
            self.assertRegex(c.packet(), r"^T02")
            if self._said_ready(uart):
                break
        self.assertTrue(self._said_ready(uart), "the echo never started")
        # Stopped: the panel answers, and shows the time standing still.
        held = bytes.fromhex(c.cmd("qRcmd," + b"time".hex())).decode()
        count = int(held.split(", ")[1].split()[0])
        state = lambda: json.load(urllib.request.urlopen("http://127.0.0.1:%d/api/state" % panel, timeout=10))
        # The panel publishes every 20 ms, from the run loop: it comes to the stopped state...
        end = time.monotonic() + 10
        while state()["instructions"] != count and time.monotonic() < end:
            time.sleep(0.02)
        first = state()
        self.assertEqual(first["instructions"], count)
        # ...and stays there.
        time.sleep(0.1)
        self.assertEqual(state()["time_ns"], first["time_ns"])
        req = urllib.request.Request("http://127.0.0.1:%d/api/key" % panel, data=b'{"k": 1, "down": true}',
                                     headers={"Content-Type": "application/json"}, method="POST")
        self.assertEqual(urllib.request.urlopen(req, timeout=10).status, 204)
        # A line typed on the console while stopped is kept, and answered once the CPU runs.
        self.console.sendall(b"hello\n")
        self.assertEqual(bytes.fromhex(c.cmd("qRcmd," + b"time".hex())).decode(), held)
        c.raw(framed("c"))
        self.assertEqual(c.ack(), b"+")
        got = b""
        while b"echo: HELLO" not in got:
            chunk = self.console.recv(4096)
            self.assertTrue(chunk, "the console closed")
            got += chunk
        c.raw(b"\x03")
        self.assertRegex(c.packet(), r"^T02")

    def _said_ready(self, uart):
        if not hasattr(self, "console"):
            self.console = socket.create_connection(("127.0.0.1", uart), timeout=20)
            self.addCleanup(self.console.close)
            self.console_seen = b""
        self.console.setblocking(False)
        try:
            self.console_seen += self.console.recv(4096)
        except BlockingIOError:
            pass
        finally:
            self.console.setblocking(True)
            self.console.settimeout(20)
        return b"uart_echo ready\n" in self.console_seen

    def test_no_ack_mode(self):
        b = self.start()
        c = self.connect(b)
        self.assertEqual(c.cmd("QStartNoAckMode"), "OK")
        c.acks = False
        self.assertTrue(c.cmd("?").startswith("T05"))
        c.raw(b"$g#00")  # a bad packet is dropped quietly in this mode
        self.assertEqual(c.cmd("m0c200000,1"), "00")

    def test_kill_ends_the_run_and_detach_lets_it_run_on(self):
        b = self.start()
        c = self.connect(b)
        c.raw(framed("k"))
        self.assertEqual(b.finish(30), 0)
        self.assertIn("the debugger ended the run", b.stderr())

        b = self.start(args=["--until", "0.2"])
        c = self.connect(b)
        self.assertEqual(c.cmd("D"), "OK")
        self.assertEqual(b.finish(30), 0)
        self.assertIn("the debugger detached; the board runs on", b.stderr())

    def test_a_port_in_use_is_refused(self):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        s.listen(1)
        self.addCleanup(s.close)
        port = s.getsockname()[1]
        b = gdbtest.Boardsim(BOARDSIM, os.path.join(IMAGES, "tick100.elf"), port=port)
        self.addCleanup(b.kill)
        self.assertEqual(b.finish(30), 2)
        self.assertIn("boardsim: --gdb: TCP port %d on 127.0.0.1 is in use" % port, b.stderr())

    def test_without_wait_the_board_runs_until_a_debugger_connects(self):
        b = self.start(wait=False)
        c = self.connect(b)
        self.assertTrue(c.cmd("?").startswith("T05"))
        text = bytes.fromhex(c.cmd("qRcmd," + b"time".hex())).decode()
        self.assertRegex(text, r"^virtual time \d+\.\d{9} s, \d+ instructions\n$")
        self.assertEqual(c.cmd("qRcmd," + b"help".hex())[:8], b"moni".hex())


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if not a.startswith("-")]
    BOARDSIM, IMAGES = args[0], args[1]
    unittest.main(argv=[sys.argv[0]] + [a for a in sys.argv[1:] if a.startswith("-")])
