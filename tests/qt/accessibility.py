#!/usr/bin/env python3
"""get-my-tarnik-id as a screen reader finds it: through AT-SPI, with the keyboard alone.

Each case starts a private Xvfb with openbox (window_session.Session), a private D-Bus session bus
and on it the accessibility bus with its registry (at-spi2-core), and turns accessibility on the way a
desktop does (org.a11y.Status.IsEnabled). A small pyatspi client, the library Orca's own tests use,
then reads the application's tree; xdotool types the keys. Every wait is bounded and everything
started is ended, also on failure.

    accessibility.py --case hwid|no-adapter --app PROG --probe PROG --cli PROG --shots DIR
    accessibility.py --client PID      (internal) prints the tree of the application with PID as JSON
"""

import argparse
import functools
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..")]
import design  # noqa: E402
import harness  # noqa: E402
import window_session  # noqa: E402
import wayland  # noqa: E402
from harness import WAIT, check, skip  # noqa: E402
from window_session import APP_TITLE, CAPTION, LABEL_TEXT, PLACEHOLDER  # noqa: E402
from scene import naming, wait_for  # noqa: E402

FIELD_NAME = design.FieldName
NO_HWID = design.NoHWID
COPY_KEYS = design.COPY_KEYS


# The client, run by an interpreter that has pyatspi -------------------------------------------

def client(pid):
    import pyatspi

    def node(accessible, depth=0):
        states = accessible.getState()
        out = {"role": accessible.getRoleName(), "name": accessible.name, "description": accessible.description,
               "states": sorted(pyatspi.stateToString(s) for s in states.getStates()), "children": []}
        try:
            text = accessible.queryText()
            out["text"] = text.getText(0, text.characterCount)
        except NotImplementedError:
            pass
        if depth < 8:
            out["children"] = [node(accessible.getChildAtIndex(i), depth + 1) for i in range(accessible.childCount)]
        return out

    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            print(json.dumps(node(app)))
            return 0
    print(json.dumps(None))
    return 0


# The test side ------------------------------------------------------------------------------

def pyatspi_interpreter():
    """An interpreter that can import pyatspi (Debian's python3-pyatspi), or None."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and os.path.exists(candidate) and subprocess.run(
                [candidate, "-c", "import pyatspi"], capture_output=True, timeout=WAIT).returncode == 0:
            return candidate
    return None


def missing():
    """Why the cases cannot run here, or None."""
    for tool, package in (("dbus-daemon", "dbus-daemon"), ("dbus-send", "dbus-bin")):
        if not shutil.which(tool):
            return f"{tool} is not installed (Debian package {package})"
    if not os.path.exists(LAUNCHER):
        return "the AT-SPI bus launcher is not installed (Debian package at-spi2-core)"
    if not pyatspi_interpreter():
        return "no Python here imports pyatspi (Debian package python3-pyatspi)"
    return None


LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def start_accessibility(scene):
    """A private D-Bus session bus for the programs of `scene` with the AT-SPI bus on it,
    accessibility switched on as a desktop with a screen reader has it."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                            "--address=unix:dir=" + scene.tmp], env=scene.env, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
    scene.procs.append(bus)
    address = bus.stdout.readline().decode().strip()
    check(address, "the private session bus said its address")
    scene.env["DBUS_SESSION_BUS_ADDRESS"] = address
    # In a group of its own: the accessibility bus it starts outlives a launcher that is killed.
    launcher = subprocess.Popen([LAUNCHER, "--launch-immediately"], env=scene.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
    scene.procs.append(launcher)
    scene.groups.append(launcher.pid)
    wait_for("the accessibility bus", lambda: dbus(scene.env, "org.a11y.Bus", "/org/a11y/bus",
                                                   "org.a11y.Bus.GetAddress").returncode == 0)
    result = dbus(scene.env, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                  "string:org.a11y.Status", "string:IsEnabled", "variant:boolean:true")
    check(result.returncode == 0, "accessibility switched on: " + result.stderr)


def dbus(env, destination, path, method, *arguments):
    return subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=" + destination, path, method,
                           *arguments], env=env, capture_output=True, text=True, timeout=WAIT)


def read_tree(env, pid):
    """The accessible tree of the application with `pid` as the client reads it, or None."""
    result = subprocess.run([pyatspi_interpreter(), os.path.abspath(__file__), "--client", str(pid)],
                            env=env, capture_output=True, text=True, timeout=60)
    check(result.returncode == 0, "the AT-SPI client failed: " + result.stderr[-2000:])
    return json.loads(result.stdout)


class WithAccessibility:
    """AT-SPI for the programs of the session class it comes before."""

    def _start(self):
        super()._start()
        start_accessibility(self)
        return self

    def tree(self, pid):
        return read_tree(self.env, pid)

    def __exit__(self, *exc):
        super().__exit__(*exc)
        if exc[0] is None:
            # The buses named after the session's folder went with it.
            wait_for("the session's buses to end with it", lambda: not naming(self.tmp), timeout=5)


class Accessible(WithAccessibility, window_session.Session):
    """Xvfb and openbox, with AT-SPI."""


class AccessibleWeston(WithAccessibility, wayland.Weston):
    """weston on Xvfb, with AT-SPI."""


def walk(node):
    yield node
    for child in node["children"]:
        yield from walk(child)


def find(tree, **wanted):
    return [n for n in walk(tree) if all(n.get(k) == v for k, v in wanted.items())]


def one(tree, what, **wanted):
    found = find(tree, **wanted)
    check(len(found) == 1, f"one {what} ({wanted}) in the tree, found {len(found)}: {summary(tree)}")
    return found[0]


def summary(tree, depth=0):
    """The tree as a screen reader's user would be told it, one line a node."""
    line = "  " * depth + f"{tree['role']} {tree['name']!r}"
    if tree["description"]:
        line += f" ({tree['description']})"
    if "text" in tree:
        line += f" text {tree['text']!r}"
    if tree["states"]:
        line += " [" + ", ".join(tree["states"]) + "]"
    return "\n".join([line] + [summary(c, depth + 1) for c in tree["children"]])


def read_window(s, pid, shows, description):
    """The window by its name, the field as a read-only focused text, the caption."""
    def ready():
        tree = s.tree(pid)
        fields = tree and find(tree, role="text")
        return tree if fields and "focused" in fields[0]["states"] else None
    tree = wait_for("the focused field through AT-SPI", ready)
    print(summary(tree), flush=True)
    window = one(tree, "window", role="frame")
    check(window["name"] == CAPTION, f"the window's name {window['name']!r}")
    check("active" in window["states"], f"the window is active: {window['states']}")
    field = one(window, "field", role="text")
    check(field["name"] == FIELD_NAME and field["description"] == description,
          f"the field's name and description: {field['name']!r}, {field['description']!r}")
    check(field["text"] == shows, f"the field's text {field.get('text')!r}, not {shows!r}")
    # Qt 6.4 also calls a read-only line edit editable; "read only" is what a screen reader says.
    check({"focused", "focusable", "read only"} <= set(field["states"]), f"a read-only, focused field: {field['states']}")
    caption = one(window, "caption", role="label")
    check(caption["name"] == LABEL_TEXT, f"the caption's name {caption['name']!r}")
    return tree


def case_hwid(args):
    """The real program: its tree, then every copy key after the clipboard changed elsewhere."""
    hwid = subprocess.run([args.cli], capture_output=True, text=True, timeout=WAIT, check=True).stdout.strip()
    with Accessible(args.shots, "accessibility") as s:
        program = s.start([args.app])
        window = window_session.await_window(s, program.proc)
        read_window(s, program.proc.pid, hwid, LABEL_TEXT)
        s.screenshot("window")
        for what, keys in COPY_KEYS:
            s.set_clipboard("changed elsewhere")
            s.key(window, keys)
            wait_for(f"{what} in the field to put the HWID back", lambda: s.clipboard() == hwid)
        # (Alt+F4 again where the window manager lost it, as a person presses it again)
        window_session.close_and_wait(s, program.proc, window, again=lambda w: s.key(w, ["alt+F4"]))
        check(program.exit_code() == 0, "Alt+F4 closes the window and the program ends with 0")


def case_no_adapter(args):
    """No adapter: the report is an alert whose text is read; the field says there is no HWID;
    no copy key puts the placeholder on the clipboard, each shows the report again."""
    if subprocess.run(["unshare", "--net", "true"], capture_output=True, timeout=WAIT).returncode != 0:
        skip("an empty network namespace needs unshare and the right to use it (root)")
    message = design.NoAdapterMessage
    with Accessible(args.shots, "accessibility-no-adapter") as s:
        # The test build reports each message box; it starts the product's own way.
        program = s.start(["unshare", "--net", "--", args.probe])
        pid = program.proc.pid
        box = wait_for("the failure report", lambda: s.find(APP_TITLE, pid))
        program.event("message")
        # unshare execs the program: the pid is the program's.
        tree = wait_for("the report through AT-SPI", lambda: (lambda t: t if t and find(t, role="alert") else None)(
            s.tree(pid)))
        print(summary(tree), flush=True)
        alert = one(tree, "report", role="alert")
        check(alert["name"] == APP_TITLE, f"the report's name {alert['name']!r}")
        check(find(alert, role="label", name=message), f"the report's text {message!r} is read: {summary(alert)}")
        s.key(box, ["Return"])
        window = wait_for("the window", lambda: s.find(CAPTION, pid))
        read_window(s, pid, PLACEHOLDER, f"{NO_HWID}: {message}")
        s.screenshot("window")
        for what, keys in COPY_KEYS:
            s.set_clipboard("changed elsewhere")
            s.key(window, keys)
            box = wait_for(f"the report after {what}", lambda: s.find(APP_TITLE, pid))
            report = program.event("message")
            check(report["text"] == message, f"{what}: the report says {report['text']!r}")
            s.key(box, ["Return"])
            wait_for("the report to close", lambda: s.find(APP_TITLE, pid) is None)
            check(s.clipboard() == "changed elsewhere", f"{what} put something on the clipboard without a HWID")
        # (Alt+F4 again where the window manager lost it, as a person presses it again)
        window_session.close_and_wait(s, program.proc, window, again=lambda w: s.key(w, ["alt+F4"]))
        check(program.exit_code() == 0, "Alt+F4 closes the window and the program ends with 0")


def case_wayland(args):
    """The same tree on Wayland: AT-SPI goes over D-Bus, whatever the display server."""
    reason = wayland.wayland_missing()
    if reason:
        skip(reason)
    hwid = subprocess.run([args.cli], capture_output=True, text=True, timeout=WAIT, check=True).stdout.strip()
    with AccessibleWeston(args.shots, "accessibility-wayland") as w:
        program = w.start([args.app])
        read_window(w, program.proc.pid, hwid, LABEL_TEXT)
        w.screenshot("window")


CASES = [("hwid", case_hwid), ("no-adapter", case_no_adapter), ("wayland", case_wayland)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", type=int)
    parser.add_argument("--case", action="append", choices=[name for name, _ in CASES])
    for name in ("app", "probe", "cli", "shots"):
        parser.add_argument("--" + name)
    args = parser.parse_args()
    if args.client is not None:
        return client(args.client)
    os.makedirs(args.shots, exist_ok=True)

    def around(name, case):
        reason = missing()
        if reason:
            skip(reason)
        case()
    return harness.run([(name, functools.partial(case, args)) for name, case in CASES], only=args.case,
                       around=around)


if __name__ == "__main__":
    sys.exit(main())
