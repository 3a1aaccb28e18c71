"""Runs boardsim with its GDB stub and drives it, for the tests of tests/gdb.

Boardsim is started with --gdb=0 (a free port) and --gdb-wait; the port is read from what it
prints on stderr, so nothing waits on a fixed delay. Every wait has a limit, so a hung run
fails instead of stalling the test run.
"""
import os
import re
import subprocess
import threading
import time

PORT_LINE = re.compile(r"GDB stub on 127\.0\.0\.1:(\d+)")


class Boardsim:
    def __init__(self, boardsim, image, args=(), wait=True, port=0, run_meter=None, serial="none"):
        """run_meter: the path of scripts/run-meter, to start boardsim through it (as make
        debug does; it names the meter's image itself)."""
        cmd = [run_meter, "--no-panel"] if run_meter else [boardsim]
        cmd += ["--fast", "--serial", serial, "--gdb=%d" % port]
        if wait:
            cmd.append("--gdb-wait")
        cmd += list(args)
        if not run_meter:
            cmd.append(image)
        self.cmd = cmd
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, text=True, errors="replace")
        self.lines = []
        self.port = None
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stderr:
            with self.cond:
                self.lines.append(line)
                m = PORT_LINE.search(line)
                if m and self.port is None:
                    self.port = int(m.group(1))
                self.cond.notify_all()
        with self.cond:
            self.cond.notify_all()

    def stderr(self):
        with self.cond:
            return "".join(self.lines)

    def wait_for(self, pattern, timeout=30):
        """Waits until boardsim's stderr matches pattern (or it exits); returns the match."""
        rx = re.compile(pattern)
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                m = rx.search("".join(self.lines))
                if m:
                    return m
                left = end - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not self.reader.is_alive()):
                    return None
                self.cond.wait(min(left, 0.5))

    def wait_port(self, timeout=30):
        if not self.wait_for(PORT_LINE.pattern, timeout):
            raise RuntimeError("boardsim did not start its GDB stub:\n" + self.stderr())
        return self.port

    def finish(self, timeout=60):
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise RuntimeError("boardsim did not end within %d s:\n%s" % (timeout, self.stderr()))
        self._close()
        return code

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._close()

    def _close(self):
        self.reader.join(10)
        if not self.reader.is_alive():
            self.proc.stderr.close()


def run_gdb(gdb, image, port, commands_file, timeout=120):
    """gdb-multiarch in batch mode on the image, connected to the stub, running the file."""
    cmd = [gdb, "-batch", "-nx", "-ex", "set pagination off", "-ex", "set confirm off",
           "-ex", "target remote 127.0.0.1:%d" % port, "-x", commands_file, image]
    # One stream, so that the target's console output stays in order with the rest.
    r = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True, errors="replace", timeout=timeout)
    return r.stdout
