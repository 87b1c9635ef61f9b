"""What the Linux window's scenarios share: the window's texts, an X session of its own (Xvfb and
openbox, driven through desktop.py), and starting, finding and closing the window; the runners'
command line. The runners are scenarios.py (the window), kept_clipboard.py (the clipboard after
it) and accessibility.py (as a screen reader reads it); elf.py takes the environment without a
display from here.
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the tests' modules
import design  # noqa: E402
import harness  # noqa: E402
from desktop import Desktop  # noqa: E402
from harness import Failed, WAIT, check  # noqa: E402
from scene import Scene, alive, holders, processes, wait_for, where_it_waits  # noqa: E402
from xdisplay import XDisplay  # noqa: E402

CAPTION = design.Caption
APP_TITLE = design.APP_TITLE
PLACEHOLDER = design.Placeholder
LABEL_TEXT = design.LabelText
STORED = {"client": (design.ClientWidth, design.ClientHeight),
          "edit": (design.EditLeft, design.EditTop, design.EditWidth), "label": (design.LabelLeft, design.LabelTop)}
# What Qt offers for a text on the X11 clipboard; the first three describe the selection itself.
TEXT_TARGETS = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "UTF8_STRING", "STRING", "TEXT",
                "COMPOUND_TEXT", "text/plain", "text/plain;charset=utf-8"}


class Session(Scene, Desktop):
    """Xvfb and openbox on a display of their own, driven as a person does (desktop.py)."""

    def __init__(self, shots, name, dpi=96, authority=False):
        """With `authority` the display admits only the clients that have its cookie, which is in
        HOME/.Xauthority (`self.authority`), XAUTHORITY unset, as startx leaves it."""
        super().__init__("tarnik-qt-")
        self.shots, self.name, self.shot_count, self.dpi = shots, name, 0, dpi
        self.authority = os.path.join(self.tmp, ".Xauthority") if authority else None

    def _stop(self):
        # A holder ends with its X server; one that did not is ended here, and said so.
        left = [pid for pid in self.holders_seen if alive(pid)]
        if self.display:
            self.display.__exit__()
            self.display = None
        for pid in left:
            try:
                wait_for(f"the holder {pid} to end with its X server", lambda: not alive(pid))
            except Failed:
                os.kill(pid, signal.SIGKILL)
                raise

    def holders(self):
        """The pids of the holders serving this display."""
        found = holders(self.env["DISPLAY"])
        self.holders_seen.update(found)
        return found

    def _start(self):
        self.holders_seen = set()
        self.display = XDisplay(dpi=self.dpi, failure=Failed, authority=self.authority).__enter__()
        self.env = dict(self.display.env, XDG_RUNTIME_DIR=self.tmp, HOME=self.tmp)
        for variable in ("QT_QPA_PLATFORM", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR"):
            self.env.pop(variable, None)
        if self.dpi != 96:
            # Desktops announce their scale through Xft.dpi; Qt reads it from the root window.
            self.x(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                    f"Xft.dpi:\t{self.dpi}\n"], check_rc=True)
        return self

    def screenshot(self, step):
        self.shot_count += 1
        return self.capture(os.path.join(self.shots, f"{self.name}-{self.shot_count}-{step}.png"))


def console_hwid(args):
    hwid = subprocess.run([args.cli], capture_output=True, text=True, timeout=WAIT, check=True).stdout.strip()
    check(re.fullmatch(r"[0-9A-F]{32}", hwid), "tarnik-hwid printed a HWID: " + hwid)
    return hwid


def start_window(s, argv):
    """Starts the window and waits for it to be shown and active; gives the process and the window."""
    proc = subprocess.Popen(argv, env=s.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    s.procs.append(proc)
    return proc, await_window(s, proc)


def await_window(s, proc, pid=None):
    """The window of `proc` (of `pid` when a shell runs it), shown and active; a program that ended
    first, or a screen without it, is said with a screenshot."""
    try:
        window = wait_for("the window", lambda: proc.poll() is not None or s.find(CAPTION, pid or proc.pid))
        if proc.poll() is not None:
            # Its errors: on their own pipe where the test builds' reports take the output.
            raise Failed(f"the program ended with {proc.returncode}: {(proc.stderr or proc.stdout).read()!r}")
        wait_for("the window to be active", lambda: s.x(["xdotool", "getactivewindow"]).strip() == window)
    except Failed as failure:
        windows = s.windows(".")
        names = [s.x(["xdotool", "getwindowname", w]).strip() for w in windows]
        raise Failed(f"{failure}: windows {names} (screenshot {s.screenshot('no-window')})")
    return window


# After a close, how long the window may still be shown before the close is taken as lost (a
# window manager starved of processor time on a busy machine) and asked again.
CLOSE_AGAIN = 10


def close_window(s, proc, window, quiet=True):
    """Closes the window as a person does, with the window manager's close (close_and_wait); the
    program ends with 0 and says nothing. One whose output another process holds open fails with
    that process. Gives the seconds from the close the window manager acted on to the program's
    end, and what it said (which `quiet` wants empty)."""
    took = close_and_wait(s, proc, window)
    try:
        out, _ = proc.communicate(timeout=WAIT)
    except subprocess.TimeoutExpired:
        raise Failed(f"the program ended, but its output is held open by {holding_output(proc)}")
    check(proc.returncode == 0 and not (quiet and out), f"exit code {proc.returncode}, output {out!r}")
    return took, out.decode(errors="replace")


def close_and_wait(s, proc, window, pid=None, again=None):
    """Closes the window with the window manager's close and waits for its program to end (`proc`;
    the window's own process is `pid` where `proc` runs it, a shell say). `again` asks once more
    (by default _NET_CLOSE_WINDOW of that window). A close
    the window manager did not act on (the window still shown CLOSE_AGAIN s after it: a window
    manager starved of processor time loses a key at times) is asked again, of that window; a
    program whose window went and that does not end fails with where it waits. Gives the seconds
    from the close the window manager acted on to the program's end."""
    s.close(window)
    asked = time.monotonic()
    deadline = asked + WAIT
    while True:
        try:
            proc.wait(timeout=max(0.1, min(CLOSE_AGAIN, deadline - time.monotonic())))
            return time.monotonic() - asked
        except subprocess.TimeoutExpired:
            pass
        if time.monotonic() >= deadline:
            raise Failed(f"the program did not end within {WAIT} s of the close: {stuck(s, pid or proc.pid)}")
        if s.find(CAPTION, pid or proc.pid) == window:
            focus = s.x(["xdotool", "getwindowfocus"]).strip()
            active = s.x(["xdotool", "getactivewindow"]).strip()
            print(f"  the window {window} is still shown {CLOSE_AGAIN} s after its close (the X focus on {focus}, "
                  f"the active window {active}): asked again", flush=True)
            (again or s.ask_to_close)(window)
            asked = time.monotonic()


def holding_output(proc):
    """The processes that have the pipe of `proc`'s output open, with their command lines."""
    pipe = f"pipe:[{os.fstat(proc.stdout.fileno()).st_ino}]"
    found = []
    for pid in processes():
        try:
            if any(os.readlink(f"/proc/{pid}/fd/{fd}") == pipe for fd in os.listdir(f"/proc/{pid}/fd")) \
                    and pid != os.getpid():
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
                found.append(f"{pid} {command}")
        except OSError:
            continue
    return ", ".join(found) or "nobody now"


def stuck(s, pid):
    """What a program that did not end is doing: whether its window is still shown (the close did
    not reach it) and where each of its threads waits."""
    shown = s.find(CAPTION, pid)
    return ("its window is still shown" if shown else "its window is gone") + "\n  " + where_it_waits(pid)


def no_display_env():
    return {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY")}


def free_display():
    for number in range(90, 400):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    raise Failed("no free display number")


def main(cases):
    """Runs the scenarios of cases(args) that --case names, all of them when none is."""
    parser = argparse.ArgumentParser()
    names = [name for name, _ in cases(None)]
    parser.add_argument("--case", action="append", choices=names, help="run this scenario (all when not given)")
    for name in ("app", "probe", "nostyle", "cli", "manager", "holder", "reader", "hostile", "stuck", "shots"):
        parser.add_argument("--" + name)
    args = parser.parse_args()
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))  # ctest's timeout still cleans up
    return harness.run(cases(args), only=args.case)
