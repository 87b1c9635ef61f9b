#!/usr/bin/env python3
"""End-to-end scenarios of get-my-tarnik-id under Xvfb with openbox.

Each scenario starts its own X server (a free display chosen by Xvfb -displayfd) and window
manager, drives the real program with xdotool, reads the real clipboard with xclip and the
window manager hints with xprop, and leaves screenshots in --shots. The Wayland scenarios run the
program under weston instead and read the clipboard with wl-paste. Every wait is bounded and
every process started here is ended, also on failure.

    scenarios.py --case NAME... --app PROG --probe PROG --nostyle PROG --cli PROG --manager PROG
                 --holder PROG --reader PROG --shots DIR
    scenarios.py --case arguments --case no-display --app PROG

The program's ELF hardening is checked in elf.py, the packages in packages.py.
"""

import argparse
import ctypes
import functools
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import design  # noqa: E402
import harness  # noqa: E402
import xdisplay  # noqa: E402
from harness import Failed, WAIT, check, skip  # noqa: E402
from xdisplay import XDisplay, stop  # noqa: E402

CAPTION = design.Caption
APP_TITLE = design.APP_TITLE
PLACEHOLDER = design.Placeholder
LABEL_TEXT = design.LabelText
STORED = {"client": (design.ClientWidth, design.ClientHeight),
          "edit": (design.EditLeft, design.EditTop, design.EditWidth), "label": (design.LabelLeft, design.LabelTop)}
# What Qt offers for a text on the X11 clipboard; the first three describe the selection itself.
TEXT_TARGETS = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "UTF8_STRING", "STRING", "TEXT",
                "COMPOUND_TEXT", "text/plain", "text/plain;charset=utf-8"}
# What the holder that keeps the HWID after the window offers.
# (MULTIPLE is how clipboard managers such as xfsettingsd take the text over.)
HOLDER_TARGETS = {"TARGETS", "TIMESTAMP", "MULTIPLE", "UTF8_STRING", "STRING", "TEXT"}
HOLDER = "get-my-tarnik-id-holder"

# The window scenarios: which build, started how, which dialog comes first, what the window shows.
WINDOW_CASES = {
    "start": dict(program="app", dialog=None, shows="hwid", manager=True),
    "layout": dict(program="probe", dialog=None, shows="hwid"),
    # A screen of twice the usual resolution: the designed pixel sizes stay as they are.
    "high-dpi": dict(program="probe", dialog=None, shows="hwid", dpi=192),
    "no-adapter": dict(program="probe", wrap="netns", shows="placeholder",
                       dialog=(design.NoAdapterMessage, ["OK"])),
    "no-style": dict(program="nostyle", shows="hwid", dialog=(design.STYLE_NOT_FOUND, ["Close"])),
}


# The window takes no arguments: what each command line gives, without a display.
# (arguments, exit code, what standard output holds)
ARGUMENT_CASES = [
    (["--help"], 0, "usage"),
    (["-h"], 0, "usage"),
    (["--version"], 0, "version"),
    (["--bogus"], 2, None),
    ([""], 2, None),
    (["file.txt"], 2, None),
    # Qt's own options: a renamed window, an invisible instance, another display.
    (["-qwindowtitle", "EVIL"], 2, None),
    (["-platform", "offscreen"], 2, None),
    (["-platform=offscreen"], 2, None),
    (["-display", ":0"], 2, None),
    (["-style", "fusion"], 2, None),
    (["--help", "--version"], 2, None),
    (["--version", "-qwindowtitle", "EVIL"], 2, None),
]
VERSION_LINE = re.compile(r"get-my-tarnik-id \d+(\.\d+)+\n")


def wait_for(what, probe, timeout=WAIT):
    return xdisplay.wait_for(what, probe, timeout, interval=0.05, failure=Failed)


class Scene:
    """A display server for one scenario, a private XDG_RUNTIME_DIR and HOME, and the programs
    started on it; everything started is ended on exit, also after a failed start."""

    def __init__(self, prefix):
        self.procs, self.display = [], None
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


class Session(Scene):
    """Xvfb and openbox on a display of their own."""

    def __init__(self, shots, name, dpi=96):
        super().__init__("tarnik-qt-")
        self.shots, self.name, self.shot_count, self.dpi = shots, name, 0, dpi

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
        self.display = XDisplay(dpi=self.dpi, failure=Failed).__enter__()
        self.env = dict(self.display.env, XDG_RUNTIME_DIR=self.tmp, HOME=self.tmp)
        for variable in ("QT_QPA_PLATFORM", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR"):
            self.env.pop(variable, None)
        if self.dpi != 96:
            # Desktops announce their scale through Xft.dpi; Qt reads it from the root window.
            self.x(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                    f"Xft.dpi:\t{self.dpi}\n"], check_rc=True)
        return self

    def x(self, argv, stdin=None, check_rc=False):
        result = subprocess.run(argv, env=self.env, input=stdin, capture_output=True, timeout=WAIT)
        if check_rc and result.returncode != 0:
            raise Failed(f"{argv[0]} failed: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode(errors="replace")

    def screenshot(self, step):
        self.shot_count += 1
        path = os.path.join(self.shots, f"{self.name}-{self.shot_count}-{step}.png")
        self.x(["import", "-window", "root", path])
        return path

    # The clipboard, through xclip.
    def set_clipboard(self, text):
        # xclip stays in the background as the owner until someone else takes the selection.
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], env=self.env, input=text.encode(),
                       timeout=WAIT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the clipboard to hold " + text, lambda: self.clipboard() == text)

    def clipboard(self, target="UTF8_STRING", selection="clipboard"):
        return self.x(["xclip", "-selection", selection, "-t", target, "-o"])

    def owner(self, selection="CLIPBOARD"):
        return selection_owner(self.env["DISPLAY"], selection)

    # Windows.
    def find(self, title, pid=None):
        argv = ["xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(title) + "$"]
        ids = self.x(argv).split()
        if pid is not None:
            ids = [i for i in ids if self.x(["xdotool", "getwindowpid", i]).strip() == str(pid)]
        return ids[0] if ids else None

    def geometry(self, window):
        info = self.x(["xwininfo", "-id", window])
        field = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))

    def click(self, x, y):
        self.x(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check_rc=True)

    def activate(self, window):
        self.x(["xdotool", "windowactivate", "--sync", window], check_rc=True)

    def key(self, window, keys):
        self.activate(window)
        self.x(["xdotool", "key", "--clearmodifiers"] + keys, check_rc=True)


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

    def dump(self):
        self.proc.stdin.write(b"dump\n")
        self.proc.stdin.flush()
        return self.event("dump")

    def exit_code(self):
        try:
            return self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            raise Failed("the program did not end")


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
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.basename(os.readlink(f"/proc/{entry}/exe")) != HOLDER:
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                variables = f.read().split(b"\0")
        except OSError:
            continue
        if all(f"{name}={value}".encode() in variables for name, value in environment.items()):
            found.append(int(entry))
    return found


def selection_owner(display, selection):
    """The window that owns `selection` on `display` (0: none), asked through libX11."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XGetSelectionOwner.restype = ctypes.c_ulong
    x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x.XOpenDisplay(display.encode())
    if not connection:
        raise Failed(f"cannot open the display {display}")
    try:
        return x.XGetSelectionOwner(connection, x.XInternAtom(connection, selection.encode(), 0))
    finally:
        x.XCloseDisplay(connection)


def hints(session, window):
    """WM_NORMAL_HINTS sizes, MOTIF functions and decorations, class and title of a window."""
    props = session.x(["xprop", "-id", window, "WM_NORMAL_HINTS", "_MOTIF_WM_HINTS", "WM_CLASS", "_NET_WM_NAME"])
    size = lambda what: tuple(int(v) for v in re.search(what + r" size: (\d+) by (\d+)", props).groups())
    motif = [int(v, 16) for v in re.search(r"_MOTIF_WM_HINTS\(\w+\) = (.*)", props).group(1).split(", ")]
    return dict(minimum=size("minimum"), maximum=size("maximum"), motif=motif,
                placed="specified location" not in props,
                wm_class=re.search(r'WM_CLASS\(\w+\) = "([^"]*)", "([^"]*)"', props).groups(),
                title=re.search(r'_NET_WM_NAME\(\w+\) = "(.*)"', props).group(1))


def expected_layout(dump):
    """Where FormCreate puts the caption, from the sizes the controls have."""
    edit, label = dump["edit"], dump["label"]
    return dict(client=(edit["width"], edit["height"] + label["height"]),
                label=(int((edit["width"] - label["width"]) / 2), edit["height"]))


def window_case(args, name, case):
    """The window on X11: dialog first where one is due, clipboard, hints, layout, clicks, close."""
    hwid = console_hwid(args)
    argv = [getattr(args, case["program"])]
    if case.get("wrap") == "netns":
        if not (shutil.which("unshare") and subprocess.run(["unshare", "--net", "true"], capture_output=True,
                                                           timeout=WAIT).returncode == 0):
            skip("an empty network namespace needs unshare and the right to use it (root)")
        argv = ["unshare", "--net", "--"] + argv
    shows = hwid if case["shows"] == "hwid" else PLACEHOLDER
    with Session(args.shots, name, case.get("dpi", 96)) as s:
        manager = s.start([args.manager]) if case.get("manager") else None
        if manager:
            manager.event("ready")
        s.set_clipboard("before start")
        program = s.start(argv)
        report = answer_dialog(s, program, *case["dialog"]) if case["dialog"] else None
        window = wait_for("the window", lambda: s.find(CAPTION, program.proc.pid))
        wait_for("the window to be active", lambda: s.x(["xdotool", "getactivewindow"]).strip() == window)
        s.screenshot("window")
        origin_x, origin_y, width, height = s.geometry(window)
        check_start_clipboard(s, case["shows"] == "hwid", hwid)
        check_hints(s, window, width, height)
        if case["program"] != "app":
            rects = check_widgets(s, program, window, case, shows, (width, height))
        else:
            # Without the hook: the caption is the strip under the field, centred.
            rects = {"field": (0, 0, width, height // 2), "caption": (width // 2 - 20, height - 6, 40, 4)}
        check_clicks(s, program, (origin_x, origin_y), rects, shows, None if shows == hwid else report)
        check_closed(s, program, window, manager, shows, shows == hwid)


def console_hwid(args):
    hwid = subprocess.run([args.cli], capture_output=True, text=True, timeout=WAIT, check=True).stdout.strip()
    check(re.fullmatch(r"[0-9A-F]{32}", hwid), "tarnik-hwid printed a HWID: " + hwid)
    return hwid


def answer_dialog(s, program, text, buttons):
    """The message box that comes before the window: what it says; Enter closes it."""
    box = wait_for("the message box", lambda: s.find(APP_TITLE, program.proc.pid))
    report = program.event("message")
    check(report["title"] == APP_TITLE and report["text"] == text and report["critical"]
          and report["buttons"] == buttons, f"message box: {report}")
    check(s.find(CAPTION, program.proc.pid) is None, "the message box comes before the window")
    check(s.clipboard() == "before start", "the clipboard is untouched while the box shows")
    s.screenshot("message")
    s.key(box, ["Return"])
    return report


def check_start_clipboard(s, has_hwid, hwid):
    """The HWID, offered as text only; the placeholder is never put there at start."""
    if has_hwid:
        check(s.clipboard() == hwid, f"clipboard holds the HWID: {s.clipboard()!r}")
        targets = set(s.clipboard("TARGETS").split())
        check(targets and targets <= TEXT_TARGETS, f"text targets only: {sorted(targets)}")
    else:
        check(s.clipboard() == "before start", "nothing is put on the clipboard without a HWID")


def check_hints(s, window, width, height):
    """Window manager hints: title, fixed size, close box only, placed by the window manager."""
    h = hints(s, window)
    check(h["title"] == CAPTION, "title: " + h["title"])
    check(h["minimum"] == h["maximum"] == (width, height), f"fixed size {width}x{height}: {h}")
    functions, decorations = h["motif"][1], h["motif"][2]
    check(functions & 0x20 and not functions & (0x01 | 0x08 | 0x10), f"MOTIF functions {functions:#x}")
    check(decorations & 0x08 and not decorations & (0x01 | 0x20 | 0x40), f"MOTIF decorations {decorations:#x}")
    check(h["placed"], "no position is asked of the window manager")
    check(h["wm_class"][1] == "get-my-tarnik-id", f"window class {h['wm_class']}")
    check("_NET_WM_ICON(CARDINAL)" in s.x(["xprop", "-id", window, "_NET_WM_ICON"]), "the window has an icon")


def check_widgets(s, program, window, case, shows, size):
    """What the test build reports of its widgets: style, text, focus, sizes and places; typing
    changes nothing. Gives the field's and the caption's rectangles."""
    d = program.dump()
    check(d["style"].lower() == ("fusion" if case["program"] == "nostyle" else "glossy"), "style " + d["style"])
    edit, label = d["edit"], d["label"]
    check((d["client"]["width"], d["client"]["height"]) == size, f"client area {d['client']} in X")
    check(edit["text"] == shows and edit["readOnly"], f"field: {edit}")
    check(edit["focus"] and edit["selected"] == shows, f"whole text selected when active: {edit}")
    check(edit["height"] == edit["font"]["ascent"] + edit["font"]["descent"] + 8, f"field height {edit}")
    check((label["width"], label["height"]) == (label["advance"], label["font"]["ascent"] + label["font"]["descent"])
          and label["text"] == LABEL_TEXT, f"caption sized to its text: {label}")
    check((edit["left"], edit["top"]) == (0, 0), f"field at 0,0: {edit}")
    if case["shows"] == "hwid":
        want = expected_layout(d)
        check(size == want["client"], f"client {size}, want {want['client']}")
        check((label["left"], label["top"]) == want["label"], f"caption at {label}, want {want['label']}")
    else:
        check(size == STORED["client"] and edit["width"] == STORED["edit"][2]
              and (label["left"], label["top"]) == STORED["label"], f"stored layout kept: {d}")
    s.key(window, ["x", "BackSpace", "Delete"])
    check(program.dump()["edit"]["text"] == shows, "typing does not change the field")
    return {what: (w["left"], w["top"], w["width"], w["height"]) for what, w in (("caption", label), ("field", edit))}


def check_clicks(s, program, origin, rects, shows, report):
    """Clicks on the caption and on the field put the HWID back. Without one (`report` is the
    start-up failure) they leave the clipboard alone and show the failure again, in the same box."""
    for what in ("caption", "field"):
        x, y, w, h = rects[what]
        s.set_clipboard("changed elsewhere")
        s.click(origin[0] + x + w // 2, origin[1] + y + h // 2)
        if report is None:
            wait_for(f"a click on the {what} to copy", lambda: s.clipboard() == shows)
            continue
        box = wait_for(f"the failure box after a click on the {what}", lambda: s.find(APP_TITLE, program.proc.pid))
        check(program.event("message") == report, f"a click on the {what} shows the start-up report again")
        s.screenshot(f"{what}-clicked")
        s.key(box, ["Return"])
        wait_for("the box to close", lambda: s.find(APP_TITLE, program.proc.pid) is None)
        check(s.clipboard() == "changed elsewhere", f"a click on the {what} left the clipboard alone")
        check(program.dump()["edit"]["text"] == shows, "the field keeps its placeholder")
    s.screenshot("clicked")


def check_closed(s, program, window, manager, shows, has_hwid):
    """Closing through the window manager ends the program with 0, and the HWID stays on the
    clipboard: a clipboard manager takes it over, or else the holder serves it (it holds it before
    the program ends). Without a HWID nothing is held."""
    s.key(window, ["alt+F4"])
    code = program.exit_code()
    check(code == 0, f"exit code {code}")
    errors = program.proc.stderr.read().decode(errors="replace")
    check("QXcbClipboard" not in errors and "Cannot" not in errors and "clipboard" not in errors,
          "no complaints: " + errors)
    if manager:
        check(manager.event("saved")["text"] == shows, "the clipboard manager took the HWID over")
        check(s.clipboard() == shows, "the clipboard still holds the HWID after the program ended")
        wait_for("the holder to end once the manager has the HWID", lambda: not s.holders())
    elif has_hwid:
        check(len(s.holders()) == 1, f"one holder keeps the HWID: {s.holders()}")
        check(s.clipboard() == shows, "the clipboard still holds the HWID after the program ended")
    else:
        check(not s.holders(), "no holder without a HWID")
        check(s.clipboard() == "changed elsewhere", "the clipboard keeps what was copied elsewhere")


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
            raise Failed(f"the program ended with {proc.returncode}: {proc.stdout.read()!r}")
        wait_for("the window to be active", lambda: s.x(["xdotool", "getactivewindow"]).strip() == window)
    except Failed as failure:
        windows = s.x(["xdotool", "search", "--name", "."]).split()
        names = [s.x(["xdotool", "getwindowname", w]).strip() for w in windows]
        raise Failed(f"{failure}: windows {names} (screenshot {s.screenshot('no-window')})")
    return window


def close_window(s, proc, window):
    """Closes the window as a person does, with the window manager's close; the program ends with 0
    and says nothing."""
    s.key(window, ["alt+F4"])
    out, _ = proc.communicate(timeout=WAIT)
    check(proc.returncode == 0 and not out, f"exit code {proc.returncode}, output {out!r}")


def child_of(pid):
    """The first child process of `pid`, or None."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            children = f.read().split()
    except OSError:
        return None
    return int(children[0]) if children else None


def holder_facts(pid):
    """What a holder keeps of whoever started it: its session, terminal, files, folder, environment."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    files = {}
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            files[int(fd)] = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            pass
    with open(f"/proc/{pid}/environ", "rb") as f:
        names = {v.split(b"=", 1)[0].decode() for v in f.read().split(b"\0") if v}
    return dict(session=int(fields[3]), tty=int(fields[4]), files=files, cwd=os.readlink(f"/proc/{pid}/cwd"),
                environment=names)


def kept_case(args):
    """X11 without a clipboard manager: after the window manager closed the window the HWID is still
    pasted, served by one holder in a session of its own, until another program copies, a new
    window takes the clipboard, or the X server goes."""
    hwid = console_hwid(args)
    with Session(args.shots, "kept") as s:
        s.set_clipboard("before start")
        # Started from a shell whose output is read to its end, as `$(get-my-tarnik-id; echo $?)`
        # would: the shell gives the status and its output ends, while the holder runs on.
        shell = subprocess.Popen(["sh", "-c", '"$0"; echo "status $?"', args.app], env=s.env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        s.procs.append(shell)
        window = await_window(s, shell, pid=wait_for("the window's process", lambda: child_of(shell.pid)))
        wait_for("the HWID on the clipboard", lambda: s.clipboard() == hwid)
        s.screenshot("window")
        s.key(window, ["alt+F4"])
        out, _ = shell.communicate(timeout=WAIT)
        check(out == b"status 0\n", f"the shell's output ends with the status 0: {out!r}")
        first = s.holders()
        check(len(first) == 1, f"one holder: {first}")
        facts = holder_facts(first[0])
        check(facts["session"] == first[0] and facts["tty"] == 0, f"a session of its own, no terminal: {facts}")
        others = {fd: target for fd, target in facts["files"].items() if not target.startswith("socket:")}
        check(others == {0: "/dev/null", 1: "/dev/null", 2: "/dev/null"} and len(facts["files"]) == 4,
              f"standard streams on /dev/null and the X connection, nothing else: {facts['files']}")
        check(facts["cwd"] == "/" and facts["environment"] <= {"DISPLAY", "XAUTHORITY"}, f"nothing else kept: {facts}")

        # What pasting programs ask for: xclip for each text target, a Qt client, the targets.
        for target in ("UTF8_STRING", "STRING", "TEXT"):
            check(s.clipboard(target) == hwid, f"{target}: {s.clipboard(target)!r}")
        check(set(s.clipboard("TARGETS").split()) == HOLDER_TARGETS, f"targets {s.clipboard('TARGETS')!r}")
        check(re.fullmatch(r"\d+\s*", s.clipboard("TIMESTAMP")), f"timestamp {s.clipboard('TIMESTAMP')!r}")
        pasted = s.x([args.reader])
        check(pasted == hwid, f"a Qt client pastes the HWID: {pasted!r}")
        # (MULTIPLE without its list of pairs, as xclip asks for it)
        for target in ("image/png", "MULTIPLE", "text/html", "SAVE_TARGETS"):
            check(s.clipboard(target) == "", f"{target} is refused")
        check(s.clipboard(selection="primary") != hwid, "PRIMARY is not served")
        check(s.holders() == first, "the holder is still there after the hostile requests")

        # A second window takes the clipboard: the first holder ends; one holder after it closes.
        proc, window = start_window(s, [args.app])
        wait_for("the first holder to end", lambda: not alive(first[0]))
        close_window(s, proc, window)
        second = s.holders()
        check(len(second) == 1 and second != first and s.clipboard() == hwid, f"one holder again: {second}")

        # Another program copies: the holder ends.
        s.set_clipboard("copied elsewhere")
        wait_for("the holder to end after another copy", lambda: not alive(second[0]))
        check(not s.holders(), "no holder left")

        # The X server goes: the holder goes with it.
        proc, window = start_window(s, [args.app])
        close_window(s, proc, window)
        third = s.holders()
        check(len(third) == 1 and s.clipboard() == hwid, f"one holder: {third}")
        s.display.xvfb.kill()
        wait_for("the holder to end with the X server", lambda: not alive(third[0]))
        s.display.xvfb.wait()


def xfsettingsd_missing():
    if not shutil.which("xfsettingsd"):
        return "xfsettingsd is not installed (Debian package xfce4-settings)"
    if not shutil.which("dbus-daemon"):
        return "dbus-daemon is not installed (Debian package dbus-daemon)"
    return None


def kept_manager_case(args):
    """X11 with Xfce's clipboard manager (xfsettingsd, the owner of CLIPBOARD_MANAGER): on close the
    manager takes the HWID over and keeps offering it; no holder of ours runs."""
    missing = xfsettingsd_missing()
    if missing:
        skip(missing)
    hwid = console_hwid(args)
    with Session(args.shots, "kept-manager") as s:
        # Its settings come over a session bus of its own, ended with the scene.
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=s.env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        s.procs.append(bus)
        address = bus.stdout.readline().decode().strip()
        check(address, "the session bus started")
        manager = subprocess.Popen(["xfsettingsd", "--no-daemon", "--disable-wm-check"],
                                   env=dict(s.env, DBUS_SESSION_BUS_ADDRESS=address, NO_AT_BRIDGE="1"),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        s.procs.append(manager)
        owner = wait_for("xfsettingsd to own CLIPBOARD_MANAGER", lambda: s.owner("CLIPBOARD_MANAGER"))
        s.set_clipboard("before start")
        proc, window = start_window(s, [args.app])
        wait_for("the HWID on the clipboard", lambda: s.clipboard() == hwid)
        check(s.owner() != owner, "the window owns the clipboard")
        close_window(s, proc, window)
        wait_for("the manager to own the clipboard", lambda: s.owner() == owner)
        check(s.clipboard() == hwid, f"the manager offers the HWID: {s.clipboard()!r}")
        wait_for("the holder to end once the manager has the HWID", lambda: not s.holders())
        check(manager.poll() is None, "the manager runs on")
        # And a paste later, after the manager was asked again.
        check(s.x([args.reader]) == hwid, "a Qt client pastes the HWID from the manager")


def failing_manager_case(args):
    """A clipboard manager that never answers SAVE_TARGETS, or answers that it saved nothing: the
    window still ends at once, and the holder goes on serving the HWID."""
    hwid = console_hwid(args)
    for mode in ("--silent", "--refuse"):
        with Session(args.shots, "failing-manager") as s:
            manager = s.start([args.manager, mode])
            manager.event("ready")
            proc, window = start_window(s, [args.app])
            wait_for("the HWID on the clipboard", lambda: s.clipboard() == hwid)
            close_window(s, proc, window)
            check(manager.event("asked"), f"{mode}: the manager was asked to save the HWID")
            kept = s.holders()
            check(len(kept) == 1 and s.clipboard() == hwid, f"{mode}: the holder serves the HWID: {kept}")
            # Past the holder's second of patience with the manager.
            time.sleep(1.5)
            check(s.holders() == kept and s.clipboard() == hwid, f"{mode}: the holder goes on holding")


class XRequestor:
    """A requestor of our own through libX11, for requests xclip cannot make: MULTIPLE with its
    list of (target, property) pairs, and properties of any type."""

    SELECTION_NOTIFY = 31

    def __init__(self, display):
        x = self.x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 \
            + [ctypes.c_ulong] * 2
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                      ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        x.XConvertSelection.argtypes = [ctypes.c_void_p] + [ctypes.c_ulong] * 5
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                         ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XGetAtomName.restype = ctypes.c_void_p
        x.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        self.d = x.XOpenDisplay(display.encode())
        check(self.d, f"cannot open the display {display}")
        self.window = x.XCreateSimpleWindow(self.d, x.XDefaultRootWindow(self.d), 0, 0, 1, 1, 0, 0, 0)

    def close(self):
        self.x.XCloseDisplay(self.d)

    def atom(self, name):
        return self.x.XInternAtom(self.d, name.encode(), 0) if name else 0

    def name(self, atom):
        if not atom:
            return None
        pointer = self.x.XGetAtomName(self.d, atom)
        name = ctypes.string_at(pointer).decode()
        self.x.XFree(pointer)
        return name

    def set(self, prop, type_name, format, values):
        data = (ctypes.c_long * max(1, len(values)))(*values) if format == 32 else bytes(values)
        self.x.XChangeProperty(self.d, self.window, self.atom(prop), self.atom(type_name), format, 0, data, len(values))

    def get(self, prop):
        """(type, values) of a property of our window: atoms' names for ATOM and ATOM_PAIR, else bytes."""
        kind, format, count, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), \
            ctypes.c_void_p()
        self.x.XGetWindowProperty(self.d, self.window, self.atom(prop), 0, 1024, 0, 0, ctypes.byref(kind),
                                  ctypes.byref(format), ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
        kind_name = self.name(kind.value)
        if not data.value:
            return kind_name, None
        if format.value == 32:
            values = [self.name(v) for v in (ctypes.c_ulong * count.value).from_address(data.value)]
        else:
            values = ctypes.string_at(data.value, count.value)
        self.x.XFree(data)
        return kind_name, values

    def convert(self, target, prop):
        """Asks the CLIPBOARD's owner for `target` into `prop`; gives the property it answered with."""
        self.x.XConvertSelection(self.d, self.atom("CLIPBOARD"), self.atom(target), self.atom(prop), self.window, 0)
        self.x.XFlush(self.d)
        event = (ctypes.c_long * 24)()

        def notified():
            while self.x.XPending(self.d):
                self.x.XNextEvent(self.d, event)
                if event[0] & 0xffffffff == self.SELECTION_NOTIFY:
                    return [self.name(event[7]) or "None"]
            return None
        return wait_for(f"the answer to {target}", notified)[0]


# MULTIPLE requests: (the pairs asked for, as (target, property); the list's type; what the answer
# is (the MULTIPLE property, or None for a refusal); the pairs as the holder leaves them)
MULTIPLE_CASES = [
    ([("UTF8_STRING", "P1"), ("TARGETS", "P2")], "ATOM_PAIR", "LIST", [("UTF8_STRING", "P1"), ("TARGETS", "P2")]),
    ([("image/png", "P1"), ("STRING", "P2")], "ATOM_PAIR", "LIST", [("image/png", None), ("STRING", "P2")]),
    ([("MULTIPLE", "P1")], "ATOM_PAIR", "LIST", [("MULTIPLE", None)]),               # never within itself
    ([("SAVE_TARGETS", "P1"), ("TEXT", None)], "ATOM_PAIR", "LIST", [("SAVE_TARGETS", None), ("TEXT", None)]),
    ([("UTF8_STRING", "P1")] * 40, "ATOM_PAIR", "LIST", [("UTF8_STRING", "P1")] * 32),  # read no further
    ([("UTF8_STRING", "P1")], "INTEGER", "None", None),                                # not a list of pairs
    ([], "ATOM_PAIR", "None", None),                                                   # an empty list
    ([("UTF8_STRING", None)], None, "None", None),                                     # no list at all
]


def holder_requests_case(args):
    """The holder asked for MULTIPLE, as clipboard managers ask, and with lists that are wrong: it
    converts what it has, marks the rest refused, and goes on serving."""
    hwid = console_hwid(args)
    with Session(args.shots, "holder-requests") as s:
        proc, window = start_window(s, [args.app])
        close_window(s, proc, window)
        kept = s.holders()
        check(len(kept) == 1, f"one holder: {kept}")
        r = XRequestor(s.env["DISPLAY"])
        try:
            for pairs, kind, answer, left in MULTIPLE_CASES:
                what = f"MULTIPLE {pairs[:2]}{'...' if len(pairs) > 2 else ''} as {kind}"
                for prop in ("LIST", "P1", "P2"):
                    r.set(prop, "STRING", 8, b"")
                if kind:
                    flat = [r.atom(name) for pair in pairs for name in pair]
                    # (an odd count for the wrong type, as a careless requestor might leave it)
                    r.set("LIST", kind, 32, flat if kind == "ATOM_PAIR" else flat[:1])
                got = r.convert("MULTIPLE", "LIST")
                check(got == answer, f"{what}: answered {got}, want {answer}")
                if left is not None:
                    _, values = r.get("LIST")
                    check(list(zip(values[::2], values[1::2])) == left, f"{what}: the pairs left {values}")
                    if ("UTF8_STRING", "P1") in left or ("STRING", "P2") in left:
                        prop = "P1" if ("UTF8_STRING", "P1") in left else "P2"
                        check(r.get(prop)[1] == hwid.encode(), f"{what}: {prop} holds the HWID: {r.get(prop)}")
                    if ("TARGETS", "P2") in left:
                        check(set(r.get("P2")[1]) == HOLDER_TARGETS, f"{what}: the targets {r.get('P2')}")
            # An obsolete requestor that names no property: the target is the property.
            check(r.convert("UTF8_STRING", None) == "UTF8_STRING" and r.get("UTF8_STRING")[1] == hwid.encode(),
                  "a request without a property is answered in the target")
        finally:
            r.close()
        check(s.holders() == kept and s.clipboard() == hwid, "the holder goes on serving the HWID")


# What the holder is given on standard input, as the window gives it or not: (input, state byte,
# exit status). A second line names the window that owned the clipboard for the program.
HOLDER_INPUTS = [
    (b"", b"I", 2),
    (b"\n", b"I", 2),
    (b"0c5e275cf9c915c529abfbc21c65bc70", b"I", 2),       # lower case: the placeholder's digits
    (b"A" * 33, b"I", 2),
    (b"A" * 100000, b"I", 2),
    (b"ABC\0DEF", b"I", 2),
    (b"ABC DEF", b"I", 2),
    (b"\xff\xfe" * 8, b"I", 2),
    (b"\x1b[31mABC", b"I", 2),
    (b"ABC\n\n", b"I", 2),
    (b"ABC\n-1\n", b"I", 2),
    (b"ABC\n4294967296\n", b"I", 2),                    # past 32 bits
    (b"ABC\n12345678901\n", b"I", 2),
    (b"ABC\n1\nmore", b"I", 2),
    (b"ABC\n1\n", b"N", 0),                                # the clipboard is someone else's: left alone
    (b"ABC", b"N", 0),
]


def holder_input_case(args):
    """The holder run by itself: a table of inputs that are not what the window gives is refused
    and takes nothing; a clipboard that someone else owns is left alone; no display is said."""
    with Session(args.shots, "holder-input") as s:
        s.set_clipboard("before start")
        for given, state, status in HOLDER_INPUTS:
            result = subprocess.run([args.holder], env=s.env, input=given, capture_output=True, timeout=WAIT)
            check((result.stdout, result.returncode) == (state, status) and result.stderr == b"",
                  f"{given[:40]!r}: state {result.stdout!r}, status {result.returncode}, {result.stderr!r}")
            check(s.clipboard() == "before start" and not s.holders(), f"{given[:40]!r}: nothing taken")
        # An owner named as the program's: taken over, and served.
        owner = s.owner()
        proc = subprocess.Popen([args.holder], env=s.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        s.procs.append(proc)
        proc.stdin.write(f"ABC\n{owner}\n".encode())
        proc.stdin.close()
        check(proc.stdout.read() == b"H", "holding")
        check(s.clipboard() == "ABC" and s.holders() == [proc.pid], "the holder serves the text")
        proc.send_signal(signal.SIGTERM)
        check(proc.wait(timeout=WAIT) == -signal.SIGTERM and proc.stderr.read() == b"", "SIGTERM ends it")
        proc = subprocess.Popen([args.holder], env=s.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        s.procs.append(proc)
        proc.stdin.write(b"ABCD\n" + str(s.owner()).encode())
        proc.stdin.close()
        check(proc.stdout.read() == b"H" and s.clipboard() == "ABCD", "held again")
        proc.send_signal(signal.SIGHUP)
        check(proc.wait(timeout=WAIT) == -signal.SIGHUP, "SIGHUP ends it")
    with tempfile.TemporaryDirectory() as tmp:
        for what, changes in (("no X display", {}), ("no Wayland compositor", {"WAYLAND_DISPLAY": "wayland-missing"})):
            env = dict(no_display_env(), XDG_RUNTIME_DIR=tmp, **changes)
            result = subprocess.run([args.holder], env=env, input=b"ABC", capture_output=True, timeout=WAIT)
            check((result.stdout, result.returncode, result.stderr) == (b"D", 1, b""), f"{what}: {result}")


class Weston(Scene):
    """weston with the program's environment for Wayland. Its X11 backend, inside a private Xvfb,
    gives it a seat with a keyboard and a pointer, hence a clipboard; its kiosk shell shows the
    window centred on its output, where a click can find it. The headless backend has no seat."""

    SOCKET = "tarnik-wayland"

    def __init__(self, shots, name, headless=False):
        super().__init__("tarnik-wayland-")
        self.shots, self.name, self.headless, self.weston = shots, name, headless, None

    def _start(self):
        base = {k: v for k, v in os.environ.items() if k not in ("QT_QPA_PLATFORM", "QT_STYLE_OVERRIDE",
                                                                  "QT_SCALE_FACTOR", "WAYLAND_DISPLAY")}
        base.update(XDG_RUNTIME_DIR=self.tmp, HOME=self.tmp)
        argv = ["weston", "--no-config", "--socket=" + self.SOCKET, "--log=" + os.path.join(self.tmp, "weston.log")]
        if self.headless:
            env = base
            argv += ["--backend=headless-backend.so", "--width=800", "--height=600"]
        else:
            self.display = XDisplay(failure=Failed, base_env=base).__enter__()
            env = self.display.env
            argv += ["--backend=x11-backend.so", "--use-pixman", "--width=800", "--height=600",
                     "--shell=kiosk-shell.so"]
        self.weston = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("weston's socket", lambda: self.weston.poll() is not None
                 or os.path.exists(os.path.join(self.tmp, self.SOCKET)))
        check(self.weston.poll() is None, "weston started: " + self.log())
        # What a Wayland session gives its programs; no X display to fall back to.
        self.env = {k: v for k, v in env.items() if k != "DISPLAY"}
        self.env.update(WAYLAND_DISPLAY=self.SOCKET, XDG_SESSION_TYPE="wayland")
        return self

    def _stop(self):
        stop(self.weston)

    def log(self):
        try:
            return open(os.path.join(self.tmp, "weston.log"), errors="replace").read()[-2000:]
        except OSError:
            return ""

    def paste(self):
        result = subprocess.run(["wl-paste", "--no-newline"], env=self.env, capture_output=True, timeout=WAIT)
        return result.stdout.decode(errors="replace") if result.returncode == 0 else None

    def copy(self, text):
        # wl-copy stays in the background as the source until another one replaces it.
        subprocess.run(["wl-copy", "--", text], env=self.env, timeout=WAIT, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        wait_for("the clipboard to hold " + text, lambda: self.paste() == text)

    def output_origin(self):
        """Where weston's output sits on the X screen."""
        # weston names its window in _NET_WM_NAME only, which xdotool does not search.
        window = re.search(r"^\s*(0x[0-9a-f]+) \"Weston Compositor", self.display_x(["xwininfo", "-root", "-tree"]), re.M)
        check(window, "weston's window on the X display")
        info = self.display_x(["xwininfo", "-id", window.group(1)])
        return tuple(int(re.search(name + r":\s+(-?\d+)", info).group(1))
                     for name in ("Absolute upper-left X", "Absolute upper-left Y"))

    def display_x(self, argv):
        return subprocess.run(argv, env=self.display.env, capture_output=True, text=True, timeout=WAIT).stdout

    def click(self, x, y):
        self.display_x(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"])

    def screenshot(self, step):
        path = os.path.join(self.shots, f"{self.name}-{step}.png")
        self.display_x(["import", "-window", "root", path])


class Sway(Weston):
    """sway on its X11 backend inside a private Xvfb, which gives its seat a keyboard (its headless
    backend has none, and a window without the keyboard focus cannot offer the clipboard). sway
    refuses to run as root: it runs as the unprivileged user `nobody`, whose runtime folder is the
    scene's; the programs under test connect to it from here."""

    USER = 65534

    def __init__(self, shots, name):
        Scene.__init__(self, "tarnik-sway-")
        self.shots, self.name, self.weston = shots, name, None
        os.chown(self.tmp, self.USER, self.USER)

    def _start(self):
        base = {k: v for k, v in os.environ.items() if k not in ("QT_QPA_PLATFORM", "QT_STYLE_OVERRIDE",
                                                                  "QT_SCALE_FACTOR", "WAYLAND_DISPLAY")}
        base.update(XDG_RUNTIME_DIR=self.tmp, HOME=self.tmp)
        self.display = XDisplay(failure=Failed, base_env=base).__enter__()
        config = os.path.join(self.tmp, "config")
        with open(config, "w") as f:
            f.write("default_border none\n")
        os.chown(config, self.USER, self.USER)
        env = dict(self.display.env, WLR_BACKENDS="x11", WLR_RENDERER="pixman", WLR_X11_OUTPUTS="1")
        self.weston = subprocess.Popen(["setpriv", f"--reuid={self.USER}", f"--regid={self.USER}", "--clear-groups",
                                        "--", "sway", "--config", config], env=env,
                                       stdout=open(os.path.join(self.tmp, "weston.log"), "w"),
                                       stderr=subprocess.STDOUT)
        sockets = lambda: [f for f in os.listdir(self.tmp) if f.startswith("wayland-") and not f.endswith(".lock")]
        wait_for("sway's socket", lambda: self.weston.poll() is not None or sockets())
        check(self.weston.poll() is None, "sway started: " + self.log())
        self.SOCKET = sockets()[0]
        self.env = {k: v for k, v in self.display.env.items() if k != "DISPLAY"}
        self.env.update(WAYLAND_DISPLAY=self.SOCKET, XDG_SESSION_TYPE="wayland")
        return self

    def holders(self):
        return holders(WAYLAND_DISPLAY=self.SOCKET, XDG_RUNTIME_DIR=self.tmp)


def sway_missing():
    missing = wayland_missing()
    if missing:
        return missing
    for tool, package in (("sway", "sway"), ("setpriv", "util-linux")):
        if not shutil.which(tool):
            return f"{tool} is not installed (Debian package {package})"
    if os.geteuid() != 0:
        return "sway runs as the user nobody here, which needs root to switch to"
    return None


def sway_case(args):
    """sway keeps nothing of a client that goes: after the close the holder keeps the HWID through
    the data-control protocol, until another client copies or sway ends."""
    missing = sway_missing()
    if missing:
        skip(missing)
    hwid = console_hwid(args)
    with Sway(args.shots, "sway") as w:
        w.copy("before start")
        for round_number in (1, 2):
            program = w.start([args.probe])
            wait_for("the HWID on the clipboard with no click", lambda: w.paste() == hwid)
            check(program.dump()["platform"] == "wayland", "the program runs on Wayland")
            if round_number == 1:
                w.screenshot("window")
            program.proc.stdin.write(b"close\n")
            program.proc.stdin.flush()
            check(program.exit_code() == 0, "the program ended with 0")
            kept = w.holders()
            check(len(kept) == 1, f"one holder: {kept}")
            check(w.paste() == hwid, f"the HWID is pasted after the window closed: {w.paste()!r}")
            types = subprocess.run(["wl-paste", "--list-types"], env=w.env, capture_output=True, text=True,
                                   timeout=WAIT).stdout.split()
            check(types and set(types) <= TEXT_TARGETS, f"text types only: {types}")
            if round_number == 1:
                w.copy("copied elsewhere")
                wait_for("the holder to end after another copy", lambda: not alive(kept[0]))
                check(not w.holders() and w.paste() == "copied elsewhere", "no holder left")
        w.weston.kill()
        wait_for("the holder to end with sway", lambda: not alive(kept[0]))


def wayland_missing():
    """Why the Wayland scenarios cannot run here, or None."""
    for tool, package in (("weston", "weston"), ("wl-copy", "wl-clipboard"), ("wl-paste", "wl-clipboard")):
        if not shutil.which(tool):
            return f"{tool} is not installed (Debian package {package})"
    plugins = subprocess.run(["qtpaths6", "--query", "QT_INSTALL_PLUGINS"], capture_output=True, text=True,
                             timeout=WAIT).stdout.strip() if shutil.which("qtpaths6") else ""
    if not plugins or not os.path.exists(os.path.join(plugins, "platforms", "libqwayland-generic.so")):
        return "Qt's Wayland platform plugin is not installed (Debian package qt6-wayland)"
    return None


def wayland_case(args):
    """On Wayland the HWID is on the clipboard after start-up without a click (the compositor
    takes an offer only once the window has the keyboard focus), and clicks put it back."""
    missing = wayland_missing()
    if missing:
        skip(missing)
    hwid = subprocess.run([args.cli], capture_output=True, text=True, timeout=WAIT, check=True).stdout.strip()
    with Weston(args.shots, "wayland") as w:
        w.copy("before start")
        program = w.start([args.probe])
        wait_for("the HWID on the clipboard with no click", lambda: w.paste() == hwid)
        d = program.dump()
        check(d["platform"] == "wayland", "the program runs on Wayland: " + d["platform"])
        check(d["edit"]["text"] == hwid and d["edit"]["focus"], f"field: {d['edit']}")
        w.screenshot("window")
        types = subprocess.run(["wl-paste", "--list-types"], env=w.env, capture_output=True, text=True,
                               timeout=WAIT).stdout.split()
        check(types and all(t in TEXT_TARGETS for t in types), f"text types only: {types}")

        # The kiosk shell centres the window, which has no frame there, on its 800 by 600 output.
        left, top = w.output_origin()
        left += (800 - d["client"]["width"]) // 2
        top += (600 - d["client"]["height"]) // 2
        for what in ("label", "edit"):
            rect = d[what]
            w.copy("changed elsewhere")
            w.click(left + rect["left"] + rect["width"] // 2, top + rect["top"] + rect["height"] // 2)
            wait_for(f"a click on the {what} to put the HWID back", lambda: w.paste() == hwid)
        w.screenshot("clicked")
        seen = []
        while not program.events.empty():
            seen.append(program.events.get())
        check(not any(e.get("event") == "message" for e in seen), f"no failure reported: {seen}")
        # Closed, the program ends; weston keeps the selection itself, and no holder is started.
        program.proc.stdin.write(b"close\n")
        program.proc.stdin.flush()
        check(program.exit_code() == 0, "the program ended with 0")
        errors = program.proc.stderr.read().decode(errors="replace")
        check("wl_" not in errors and "protocol error" not in errors.lower(), "no Wayland complaints: " + errors)
        check(w.paste() == hwid, f"weston keeps the HWID after the program: {w.paste()!r}")
        check(not holders(WAYLAND_DISPLAY=w.SOCKET, XDG_RUNTIME_DIR=w.tmp), "weston keeps it: no holder runs")


def wayland_no_seat_case(args):
    """A compositor without a seat has no clipboard to give: the program says so."""
    missing = wayland_missing()
    if missing:
        skip(missing)
    with Weston(args.shots, "wayland-no-seat", headless=True) as w:
        program = w.start([args.probe])
        report = program.event("message")
        check(report["title"] == APP_TITLE and report["critical"] and report["buttons"] == ["OK"]
              and "clipboard" in report["text"], f"the failure is reported: {report}")
        check(program.proc.poll() is None, "the program goes on")
        check(program.dump()["platform"] == "wayland", "the program runs on Wayland")


def no_display_env():
    return {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY")}


def free_display():
    for number in range(90, 400):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    raise Failed("no free display number")


NO_DISPLAY, FAILED = 3, 1  # the window program's exit statuses


def no_display_cases(tmp, display):
    """(what, environment, exit status, what standard error says, what it must not say)"""
    missing = os.path.join(tmp, "wayland-missing")
    return [
        ("nothing set", {}, NO_DISPLAY, ["X11: DISPLAY is not set"], ["Wayland"]),
        ("DISPLAY at no server", {"DISPLAY": display}, NO_DISPLAY, [f"X11: the X display {display} "], []),
        ("WAYLAND_DISPLAY names no socket", {"WAYLAND_DISPLAY": "wayland-missing"}, NO_DISPLAY,
         [f"Wayland: no socket {missing} (WAYLAND_DISPLAY=wayland-missing)", "X11: DISPLAY is not set"],
         ["no display is set"]),
        ("Wayland only, a full path", {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": missing}, NO_DISPLAY,
         [f"Wayland: no socket {missing} "], ["X11"]),
        ("Wayland socket without XDG_RUNTIME_DIR", {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": "w-0",
                                                    "XDG_RUNTIME_DIR": None},
         NO_DISPLAY, ["XDG_RUNTIME_DIR is not set"], []),
        ("DISPLAY with an escape sequence", {"DISPLAY": "\x1b[31m:5"}, NO_DISPLAY,
         ["X11: the X display \\e[31m:5 "], ["\x1b"]),
        # Not a display's fault: start-up failed, the console tool would only hide it.
        ("no such platform plugin", {"QT_QPA_PLATFORM": "tarnik-none"}, FAILED,
         ["the window system could not be started", "tarnik-none"], ["no display"]),
    ]


def no_display_case(args):
    """Without a display: what was tried is named, the status says "no display" (run.sh falls back
    to the console tool on it), and a start-up that fails otherwise has a status of its own."""
    base = no_display_env()
    with tempfile.TemporaryDirectory() as tmp:
        base["XDG_RUNTIME_DIR"] = tmp
        for what, changes, status, says, never in no_display_cases(tmp, free_display()):
            env = dict(base)
            for name, value in changes.items():
                if value is None:
                    env.pop(name, None)
                else:
                    env[name] = value
            result = subprocess.run([args.app], env=env, capture_output=True, text=True, timeout=WAIT, cwd=tmp)
            check(result.returncode == status, f"{what}: exit code {result.returncode}, stderr {result.stderr!r}")
            # (libwayland-client may say something of its own first)
            check("get-my-tarnik-id: " in result.stderr and "Aborted" not in result.stderr
                  and all(s in result.stderr for s in says) and not any(n in result.stderr for n in never),
                  f"{what}: {result.stderr!r}")
            if status == NO_DISPLAY:
                check("no display could be opened" in result.stderr and "platform plugin" not in result.stderr,
                      f"{what}: {result.stderr!r}")
            check(not any(f.startswith("core") for f in os.listdir(tmp)), f"{what}: core dumped")


def arguments_case(args):
    """--help and --version answered on standard output; anything else refused, Qt's options included."""
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(no_display_env(), XDG_RUNTIME_DIR=tmp)
        for argv, code, out in ARGUMENT_CASES:
            what = " ".join(map(repr, argv))
            try:
                result = subprocess.run([args.app] + argv, env=env, capture_output=True, text=True,
                                        timeout=WAIT, cwd=tmp)
            except subprocess.TimeoutExpired:
                raise Failed(f"{what}: still running after {WAIT} s (a window was started)")
            check(result.returncode == code, f"{what}: exit code {result.returncode}, stderr {result.stderr!r}")
            if out == "usage":
                check(result.stdout.startswith("Usage: get-my-tarnik-id [--help | --version]\n")
                      and result.stderr == "", f"{what}: {result.stdout!r} {result.stderr!r}")
            elif out == "version":
                check(VERSION_LINE.fullmatch(result.stdout) and result.stderr == "",
                      f"{what}: {result.stdout!r} {result.stderr!r}")
            else:
                check(result.stdout == "" and "Usage: get-my-tarnik-id" in result.stderr
                      and result.stderr.startswith("get-my-tarnik-id: "), f"{what}: {result.stdout!r} {result.stderr!r}")
                check("the window cannot be shown" not in result.stderr, f"{what}: tried to open a display")
        # The wrong argument is named, control characters escaped.
        result = subprocess.run([args.app, "\x1b[31mX"], env=env, capture_output=True, text=True, timeout=WAIT)
        check(result.returncode == 2 and "unknown argument '\\e[31mX'" in result.stderr
              and "\x1b" not in result.stderr, f"escape sequence echoed: {result.stderr!r}")
        # A failed write is said and is not success.
        for option in ("--help", "--version"):
            with open("/dev/full", "w") as full:
                result = subprocess.run([args.app, option], env=env, stdout=full, stderr=subprocess.PIPE,
                                        text=True, timeout=WAIT)
            check(result.returncode == 1 and "cannot write to standard output" in result.stderr,
                  f"{option} >/dev/full: exit code {result.returncode}, stderr {result.stderr!r}")


def cases(args):
    """Every scenario, by name: those of WINDOW_CASES and the special ones."""
    table = [(name, functools.partial(window_case, args, name, case)) for name, case in WINDOW_CASES.items()]
    for name, function in (("no-display", no_display_case), ("arguments", arguments_case),
                           ("wayland", wayland_case), ("wayland-no-seat", wayland_no_seat_case),
                           ("kept", kept_case), ("kept-manager", kept_manager_case), ("sway", sway_case),
                           ("failing-manager", failing_manager_case), ("holder-requests", holder_requests_case),
                           ("holder-input", holder_input_case)):
        table.append((name, functools.partial(function, args)))
    return table


def main():
    parser = argparse.ArgumentParser()
    names = [name for name, _ in cases(None)]
    parser.add_argument("--case", action="append", choices=names, help="run this scenario (all when not given)")
    for name in ("app", "probe", "nostyle", "cli", "manager", "holder", "reader", "shots"):
        parser.add_argument("--" + name)
    args = parser.parse_args()
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))  # ctest's timeout still cleans up
    return harness.run(cases(args), only=args.case)


if __name__ == "__main__":
    sys.exit(main())
