#!/usr/bin/env python3
"""What becomes of the HWID on the clipboard after get-my-tarnik-id's window closes: the holder
that serves it on X11 and on sway, clipboard managers that take it over or fail to, and the
holder itself asked what clipboard managers and careless programs ask and given what the window
never gives. Run as scenarios.py is, on the same arguments and scenes.

    kept_clipboard.py --case NAME... --app PROG --probe PROG --cli PROG --manager PROG
                      --holder PROG --reader PROG --hostile PROG --stuck PROG --shots DIR
"""

import ctypes
import functools
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import window_session  # puts tests/ on the path
import desktop
from harness import WAIT, check, skip
from window_session import (TEXT_TARGETS, Session, await_window, close_and_wait, close_window, console_hwid,
                            no_display_env, start_window)
from scene import alive, wait_for
from wayland import Sway, sway_missing

# What the holder that keeps the HWID after the window offers.
# (MULTIPLE is how clipboard managers such as xfsettingsd take the text over.)
HOLDER_TARGETS = {"TARGETS", "TIMESTAMP", "MULTIPLE", "UTF8_STRING", "STRING", "TEXT"}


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
        pid = wait_for("the window's process", lambda: child_of(shell.pid))
        window = await_window(s, shell, pid=pid)
        wait_for("the HWID on the clipboard", lambda: s.clipboard() == hwid)
        s.screenshot("window")
        close_and_wait(s, shell, window, pid=pid)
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


def kept_authority_case(args):
    """A display that admits only the clients with its cookie: found in HOME/.Xauthority with
    XAUTHORITY unset (startx, ssh -X), or in the file XAUTHORITY names, the holder opens the
    display the window opened and keeps the HWID after the close; a display that refuses the holder
    all the same is said on the window's standard error, with the file tried."""
    hwid = console_hwid(args)
    with Session(args.shots, "kept-authority", authority=True) as s:
        check("XAUTHORITY" not in s.env and os.path.exists(os.path.join(s.env["HOME"], ".Xauthority")),
              "the cookie is in HOME/.Xauthority only")
        check(subprocess.run(["xclip", "-o"], env=dict(s.env, HOME="/nonexistent"), capture_output=True,
                             timeout=WAIT).returncode != 0, "the display refuses a client without the cookie")
        named = os.path.join(s.tmp, "elsewhere", "cookie")
        for where in ("HOME", "XAUTHORITY"):
            if where == "XAUTHORITY":
                os.makedirs(os.path.dirname(named))
                os.rename(s.authority, named)
                s.env["XAUTHORITY"] = named
            s.set_clipboard("before start")
            proc, window = start_window(s, [args.app])
            wait_for(f"{where}: the HWID on the clipboard", lambda: s.clipboard() == hwid)
            close_window(s, proc, window)
            kept = s.holders()
            check(len(kept) == 1 and s.clipboard() == hwid, f"{where}: one holder serves the HWID: {kept}, "
                  f"{s.clipboard()!r}")
            s.set_clipboard("copied elsewhere")
            wait_for(f"{where}: the holder to end after another copy", lambda: not s.holders())

        # The cookie changed while the window was open, as when a session renews it.
        proc, window = start_window(s, [args.app])
        wait_for("the HWID on the clipboard", lambda: s.clipboard() == hwid)
        with open(named, "rb") as f:
            good = f.read()
        with open(named, "wb") as f:
            f.write(good[:-16] + bytes(16))
        # (the test's own clients keep the right one)
        s.env["XAUTHORITY"] = named + ".kept"
        with open(s.env["XAUTHORITY"], "wb") as f:
            f.write(good)
        _, said = close_window(s, proc, window, quiet=False)
        check(f"the X display {s.env['DISPLAY']} refused the holder with the X authority in "
              f"{named} (XAUTHORITY)" in said, f"the refusal is said: status {proc.returncode}, {said!r}")
        check(not s.holders(), "no holder")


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


CLOSE_BOUND = 10


def failing_manager_case(args):
    """A clipboard manager that never answers SAVE_TARGETS, answers that it saved nothing, or that it
    saved without having fetched the HWID: the window still ends at once, and the holder goes on
    serving the HWID. The manager is asked once, by the holder: not again by Qt as the window ends,
    also where the HWID was selected in the field (PRIMARY), which would keep the window waiting on
    a manager that never answers."""
    hwid = console_hwid(args)
    for mode in ("--silent", "--refuse", "--lie"):
        with Session(args.shots, "failing-manager") as s:
            manager = s.start([args.manager, mode])
            manager.event("ready")
            proc, window = start_window(s, [args.app])
            wait_for("the HWID on the clipboard", lambda: s.clipboard() == hwid)
            if mode == "--silent":
                left, top, _, _ = s.geometry(window)
                s.x(["xdotool", "mousemove", "--sync", str(left + 40), str(top + 20), "click", "--repeat", "2", "1"])
                wait_for("the HWID selected in the field", lambda: s.clipboard(selection="primary") == hwid)
            took, _ = close_window(s, proc, window)
            print(f"  {mode}: the window ended {took:.1f} s after its close", flush=True)
            # Its bound: a second for the holder's answer and one for Qt to see it; with a margin.
            check(took < CLOSE_BOUND, f"{mode}: the window ended within {CLOSE_BOUND} s of its close: {took:.1f} s")
            check(manager.event("asked"), f"{mode}: the manager was asked to save the HWID")
            kept = s.holders()
            check(len(kept) == 1 and s.clipboard() == hwid, f"{mode}: the holder serves the HWID: {kept}")
            # Past the holder's second of patience with the manager.
            time.sleep(1.5)
            check(s.holders() == kept and s.clipboard() == hwid, f"{mode}: the holder goes on holding")
            again = [e for e in manager.pending() if e.get("event") == "asked"]
            check(not again, f"{mode}: the manager was asked once, by the holder, not by the window too ({again})")


class XRequestor:
    """A requestor of our own through libX11, for requests xclip cannot make: MULTIPLE with its
    list of (target, property) pairs, and properties of any type."""

    SELECTION_NOTIFY = 31

    def __init__(self, display):
        x = self.x = desktop.libx11()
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
    # every pair kept, however many: the ones not converted with None
    ([("UTF8_STRING", "P1"), ("image/png", "P2")] * 20, "ATOM_PAIR", "LIST", [("UTF8_STRING", "P1"), ("image/png", None)] * 20),
    # longer than the answer one request of the core protocol can carry: refused whole, not cut
    ([("UTF8_STRING", "P1")] * 40000, "ATOM_PAIR", "None", None),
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
                    atoms = {name: r.atom(name) for pair in set(pairs) for name in pair}
                    flat = [atoms[name] for pair in pairs for name in pair]
                    # (an odd count for the wrong type, as a careless requestor might leave it)
                    r.set("LIST", kind, 32, flat if kind == "ATOM_PAIR" else flat[:1])
                    check(r.get("LIST")[0] == kind, f"{what}: the list is there to be read")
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
            check((result.stdout, result.returncode, result.stderr) == (b"D", 3, b""), f"{what}: {result}")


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
        w.copy("copied elsewhere")
        wait_for("the holder to end after another copy", lambda: not alive(kept[0]))
        # The application object's end never returns (as Qt's Wayland connection at times does): the
        # program says so after its bound, and the holder keeps the HWID all the same.
        program = w.start([args.probe])
        wait_for("the HWID on the clipboard", lambda: w.paste() == hwid)
        program.proc.stdin.write(b"hang-at-exit\nclose\n")
        program.proc.stdin.flush()
        check(program.exit_code() == 0, "the program ended with 0")
        said = program.proc.stderr.read().decode(errors="replace")
        check("connection did not close within 10 s; the program ends without it" in said, f"it says why: {said!r}")
        kept = w.holders()
        check(len(kept) == 1 and w.paste() == hwid, f"one holder serves the HWID: {kept}, {w.paste()!r}")
        w.weston.kill()
        wait_for("the holder to end with sway", lambda: not alive(kept[0]))


GTK_PASTE = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk
print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or "", end="")
"""


def kept_gtk_case(args):
    """A GTK 3 program pastes the HWID the holder keeps after the close, as xclip does."""
    # Debian's interpreter has python3-gi where the one running the tests may not.
    interpreters = [p for p in (sys.executable, "/usr/bin/python3") if p and os.path.exists(p) and subprocess.run(
        [p, "-c", GTK_PASTE.split("print(")[0]], env=no_display_env(), capture_output=True, timeout=WAIT).returncode == 0]
    if not interpreters:
        skip("GTK 3 cannot be used from Python here (Debian packages python3-gi, gir1.2-gtk-3.0)")
    hwid = console_hwid(args)
    with Session(args.shots, "kept-gtk") as s:
        proc, window = start_window(s, [args.app])
        close_window(s, proc, window)
        check(len(s.holders()) == 1, f"one holder: {s.holders()}")
        gtk = subprocess.run([interpreters[0], "-c", GTK_PASTE], env=dict(s.env, NO_AT_BRIDGE="1"), capture_output=True,
                             text=True, timeout=WAIT)
        check(gtk.stdout == hwid and s.clipboard() == hwid, f"GTK pastes {gtk.stdout!r} ({gtk.stderr.strip()}), "
              f"xclip {s.clipboard()!r}")


# What clients other than the server may do to end the holder or to keep it busy: (what, the
# arguments of tests/qt/holder/hostile-x11.c). None of it ends it; afterwards it serves the HWID.
HOSTILE_X11 = [
    ("a SelectionClear sent by a client, naming no owner", ["forge-clear", "none"]),
    ("a SelectionClear sent by a client, naming the holder's window", ["forge-clear", "holder"]),
    # which would make the holder write the HWID where the client says, and pass for a manager's fetch
    ("a SelectionRequest sent by a client", ["forge-request"]),
    # 10,000 requests from 50 clients, 8 at a time each: every one answered with the HWID
    ("a burst of 10,000 requests from 50 clients", ["burst", "50", "200", "8"]),
]


def holder_hostile_case(args):
    """The holder believes only the X server: events other clients send it change nothing, and a
    burst of requests is answered whole; it goes on holding the HWID."""
    hwid = console_hwid(args)
    with Session(args.shots, "holder-hostile") as s:
        proc, window = start_window(s, [args.app])
        close_window(s, proc, window)
        kept, owner = s.holders(), s.owner()
        check(len(kept) == 1, f"one holder: {kept}")
        for what, argv in HOSTILE_X11:
            argv = [args.hostile] + argv + ([hwid] if argv[0] == "burst" else [])
            result = subprocess.run(argv, env=s.env, capture_output=True, text=True, timeout=120)
            check(result.returncode == 0, f"{what}: {result.stdout.strip()} {result.stderr.strip()}")
            # The paste comes after what the client did, on the holder's one queue.
            check(s.clipboard() == hwid and s.owner() == owner and s.holders() == kept,
                  f"{what}: the holder goes on holding the HWID ({s.clipboard()!r}, holders {s.holders()})")
        s.set_clipboard("copied elsewhere")
        wait_for("the holder to end after a real copy", lambda: not s.holders())


# What Wayland clients may do to keep the owner of the selection waiting on them, with the
# arguments of tests/qt/holder/stuck-reader.c: (what, arguments).
HOSTILE_PASTES = [
    ("a client asks through a pipe it filled beforehand and never reads", ["full"]),
    ("more clients ask so than are served at once", ["full", "40"]),
    ("a client asks through a pipe it has already closed", ["gone"]),
    ("a client asks through a filled pipe and reads it later", ["late"]),
]
PASTES_AT_ONCE = 32  # ui/qt/clipboard/paste/paste_writer.h
PASTE_PATIENCE = 5


def pipes_of(pid):
    """The pipes `pid` has open."""
    found = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("pipe:"):
            found.add(target)
    return found


def waiting_in(pid):
    """Where the main thread of `pid` waits in the kernel."""
    try:
        with open(f"/proc/{pid}/wchan") as f:
            return f.read() or "nothing"
    except OSError:
        return "nothing: it has ended"


def quick_paste(w):
    """A paste that gives the text within a few seconds, or None: one that waits on a stuck client
    never comes."""
    try:
        result = subprocess.run(["wl-paste", "--no-newline"], env=w.env, capture_output=True, timeout=3)
    except subprocess.TimeoutExpired:
        return None
    return result.stdout.decode(errors="replace")


def hostile_pastes(w, args, hwid, owner, responsive):
    """Each of HOSTILE_PASTES against the selection's owner, process `owner`: another client pastes
    meanwhile and `responsive()` holds; the owner keeps no more stuck pastes than it serves at once
    and drops them after their deadline. Gives the clients still asking."""
    asking = []
    for what, argv in HOSTILE_PASTES:
        client = subprocess.Popen([args.stuck] + argv, env=w.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        w.procs.append(client)
        check(client.stdout.readline() == b"asked\n", f"{what}: the client asked (status {client.poll()})")
        started = time.monotonic()
        pasted = quick_paste(w)
        check(pasted == hwid, f"{what}: another client pastes the HWID meanwhile: {pasted!r} "
              f"(the owner waits in {waiting_in(owner)})")
        print(f"  {what}: another client pasted in {time.monotonic() - started:.2f} s", flush=True)
        responsive(what)
        held = pipes_of(client.pid) & pipes_of(owner)
        check(len(held) <= PASTES_AT_ONCE, f"{what}: {len(held)} pastes kept under way")
        if argv[0] == "late":
            client.stdin.write(b"read\n")
            client.stdin.flush()
            got = client.stdout.readline().decode().strip()
            check(got == hwid, f"{what}: the text goes once the pipe takes it: {got!r}")
        asking.append((what, client))
    started = time.monotonic()
    for what, client in asking:
        wait_for(f"{what}: the paste to be dropped",
                 lambda: not pipes_of(client.pid) & pipes_of(owner), timeout=PASTE_PATIENCE + 10)
    check(quick_paste(w) == hwid, "the HWID is still pasted")
    print(f"  the stuck pastes were dropped {time.monotonic() - started:.1f} s after the last was asked", flush=True)
    return [client for _, client in asking]


def sway_stuck_case(args):
    """On sway, clients that ask for the HWID through a pipe they filled beforehand, never read, or
    have closed keep nobody waiting: the window answers others meanwhile, repaints and closes on
    request; so does the holder after it, which a new copy ends at once. Each stuck paste is
    dropped after its deadline."""
    missing = sway_missing()
    if missing:
        skip(missing)
    hwid = console_hwid(args)
    with Sway(args.shots, "sway-stuck") as w:
        program = w.start([args.probe])
        wait_for("the HWID on the clipboard", lambda: w.paste() == hwid)

        def window_responsive(what):
            program.proc.stdin.write(b"repaint\n")
            program.proc.stdin.flush()
            program.event("painted")
            check(program.dump()["edit"]["text"] == hwid, f"{what}: the window answers")
        clients = hostile_pastes(w, args, hwid, program.proc.pid, window_responsive)
        w.screenshot("window-after-stuck-pastes")
        program.proc.stdin.write(b"close\n")
        program.proc.stdin.flush()
        check(program.exit_code() == 0, "the window closed on request and ended with 0")
        said = program.proc.stderr.read().decode(errors="replace")
        check("did not read it within 5 s" in said and "the oldest paste was given up" in said,
              f"the window says what it gave up: {said!r}")
        for client in clients:
            client.stdin.close()
            check(client.wait(timeout=WAIT) == 0, "the client ends")

        kept = w.holders()
        check(len(kept) == 1 and w.paste() == hwid, f"one holder serves the HWID: {kept}")
        clients = hostile_pastes(w, args, hwid, kept[0],
                                 lambda what: check(w.holders() == kept, f"{what}: the holder goes on"))
        # A paste stuck while another client copies keeps the holder no longer.
        stuck = subprocess.Popen([args.stuck], env=w.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        w.procs.append(stuck)
        check(stuck.stdout.readline() == b"asked\n", "the client that does not read asked")
        subprocess.run(["wl-copy", "--", "copied elsewhere"], env=w.env, timeout=5, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        wait_for("the holder to end after another copy", lambda: not alive(kept[0]), timeout=5)
        for client in clients + [stuck]:
            check(client.poll() is None, "the client is still there")
            client.stdin.close()
            check(client.wait(timeout=WAIT) == 0, "it ends")


def cases(args):
    """Every scenario, by name."""
    return [(name, functools.partial(function, args))
            for name, function in (("kept", kept_case), ("kept-authority", kept_authority_case),
                                   ("kept-manager", kept_manager_case), ("sway", sway_case),
                                   ("failing-manager", failing_manager_case),
                                   ("holder-requests", holder_requests_case), ("holder-input", holder_input_case),
                                   ("kept-gtk", kept_gtk_case), ("holder-hostile", holder_hostile_case),
                                   ("sway-stuck", sway_stuck_case))]


if __name__ == "__main__":
    sys.exit(window_session.main(cases))
