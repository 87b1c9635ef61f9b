"""One scenario's display server and the programs started on it, for the window tests: a private
XDG_RUNTIME_DIR and HOME, everything started ended on exit (also after a failed start), the test
builds' JSON reports, and the clipboard holders that outlive the window. The display servers
themselves are in xdisplay.py (X11) and wayland.py (weston, sway).
"""

import functools
import json
import os
import queue
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import harness
from harness import Failed, WAIT

HOLDER = "get-my-tarnik-id-holder"


# A window appears within a fraction of a second: looked for more often than the harness's default.
wait_for = functools.partial(harness.wait_for, interval=0.05)


class Scene:
    """A display server for one scenario, a private XDG_RUNTIME_DIR and HOME, and the programs
    started on it; everything started is ended on exit, also after a failed start."""

    def __init__(self, prefix):
        # groups: process groups ended on exit too, for programs whose children outlive them.
        self.procs, self.groups, self.display = [], [], None
        self.tmp = tempfile.mkdtemp(prefix=prefix)
        os.chmod(self.tmp, 0o700)

    def __enter__(self):
        try:
            return self._start()
        except BaseException:
            self.__exit__()
            raise

    def __exit__(self, *exc):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.kill()
            try:
                proc.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                pass
        for group in self.groups:
            try:
                os.killpg(group, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self._stop()
        if self.display:
            self.display.__exit__()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def _stop(self):
        pass

    def start(self, argv):
        proc = subprocess.Popen(argv, env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.procs.append(proc)
        return Program(proc)


class Program:
    """A started program; the test builds report on stdout as JSON lines."""

    def __init__(self, proc):
        self.proc, self.events = proc, queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            try:
                self.events.put(json.loads(line))
            except ValueError:
                pass

    def event(self, kind):
        end = time.monotonic() + WAIT
        while True:
            try:
                item = self.events.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                raise Failed(f"the program reported no {kind} event")
            if item.get("event") == kind:
                return item

    def pending(self):
        """The events reported and not yet taken."""
        found = []
        while True:
            try:
                found.append(self.events.get_nowait())
            except queue.Empty:
                return found

    def dump(self):
        self.proc.stdin.write(b"dump\n")
        self.proc.stdin.flush()
        return self.event("dump")

    def exit_code(self):
        try:
            return self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            raise Failed(f"the program did not end within {WAIT} s: {where_it_waits(self.proc.pid)}")


def where_it_waits(pid):
    """Where each thread of `pid` waits: in the kernel, and with gdb where it is installed, in the
    program."""
    lines = []
    try:
        tasks = sorted(os.listdir(f"/proc/{pid}/task"))
    except OSError:
        return "it has ended"
    for task in tasks:
        facts = []
        for name in ("comm", "wchan", "stack"):
            try:
                with open(f"/proc/{pid}/task/{task}/{name}") as f:
                    facts.append(f.read().strip().replace("\n", " | "))
            except OSError:
                pass
        lines.append(f"thread {task}: " + "; ".join(facts))
    if shutil.which("gdb"):
        trace = subprocess.run(["gdb", "-batch", "-p", str(pid), "-ex", "thread apply all bt 16"],
                               capture_output=True, text=True, timeout=60).stdout
        lines += [line for line in trace.splitlines() if line.startswith(("#", "Thread"))]
    return "\n  ".join(lines)


def processes():
    """The pids of the processes running now."""
    return [int(entry) for entry in os.listdir("/proc") if entry.isdigit()]


def naming(text):
    """The pids of the running processes whose command line holds `text`."""
    found = []
    for pid in processes():
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if text.encode() in f.read() and alive(pid):
                    found.append(pid)
        except OSError:
            continue
    return found


def alive(pid):
    """The process runs (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def holders(display=None, **environment):
    """The pids of the running holders whose X display is `display`, or whose environment has the
    values given."""
    if display:
        environment["DISPLAY"] = display
    found = []
    for pid in processes():
        try:
            if os.path.basename(os.readlink(f"/proc/{pid}/exe")) != HOLDER:
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                variables = f.read().split(b"\0")
        except OSError:
            continue
        if all(f"{name}={value}".encode() in variables for name, value in environment.items()):
            found.append(pid)
    return found

