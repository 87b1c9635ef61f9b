#!/usr/bin/env python3
"""End-to-end scenarios of get-my-tarnik-id's window under Xvfb with openbox and under weston.

Each scenario starts its own X server (a free display chosen by Xvfb -displayfd) and window
manager, drives the real program with xdotool, reads the real clipboard with xclip and the
window manager hints with xprop, and leaves screenshots in --shots. The Wayland scenarios run the
program under weston instead (wayland.py) and read the clipboard with wl-paste. Every wait is
bounded and every process started here is ended, also on failure.

    scenarios.py --case NAME... --app PROG --probe PROG --nostyle PROG --cli PROG --manager PROG
                 --holder PROG --reader PROG --shots DIR
    scenarios.py --case arguments --case no-display --app PROG

What becomes of the clipboard after the window closes is in kept_clipboard.py, the program's ELF
hardening in elf.py, the packages in ../packaging/packages.py.
"""

import functools
import os
import re
import shutil
import subprocess
import sys
import tempfile

import window_session  # puts tests/ on the path
from harness import Failed, WAIT, check, skip
from scene import wait_for
from wayland import Weston, wayland_missing
from window_session import (APP_TITLE, CAPTION, LABEL_TEXT, PLACEHOLDER, STORED, TEXT_TARGETS, Session,
                            await_window, console_hwid, free_display, no_display_env)
import design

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
        window = await_window(s, program.proc)
        s.screenshot("window")
        # The Wayland code is loaded on Wayland only.
        wayland = sorted(f for f in mapped(program.proc.pid) if "wayland" in os.path.basename(f))
        check(not wayland, f"nothing of Wayland loaded on X11: {wayland}")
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
    window_session.close_and_wait(s, program.proc, window)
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
        # Without the data-control protocol wl-paste reads through a window of its own, which
        # takes the keyboard focus for a moment: the field has it again once that window is gone.
        d = wait_for("the field to have the keyboard focus again",
                     lambda: (lambda d: d if d["edit"]["focus"] else None)(program.dump()))
        check(d["platform"] == "wayland", "the program runs on Wayland: " + d["platform"])
        check(d["edit"]["text"] == hwid and d["edit"]["focus"], f"field: {d['edit']}")
        module = os.path.join(os.path.dirname(os.path.realpath(args.probe)), "get-my-tarnik-id-wayland.so")
        check(module in mapped(program.proc.pid), f"the Wayland module beside the program is loaded: {module}")
        w.screenshot("window")
        types = subprocess.run(["wl-paste", "--list-types"], env=w.env, capture_output=True, text=True,
                               timeout=WAIT).stdout.split()
        check(types and all(t in TEXT_TARGETS for t in types), f"text types only: {types}")

        # The kiosk shell centres the window, which has no frame there, on its 800 by 600 output.
        left = (800 - d["client"]["width"]) // 2
        top = (600 - d["client"]["height"]) // 2
        for what in ("label", "edit"):
            rect = d[what]
            w.copy("changed elsewhere")
            w.click(left + rect["left"] + rect["width"] // 2, top + rect["top"] + rect["height"] // 2)
            try:
                wait_for(f"a click on the {what} to put the HWID back", lambda: w.paste() == hwid)
            except Failed:
                w.screenshot(f"{what}-click-unanswered")
                raise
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
        check(not w.holders(), "weston keeps it: no holder runs")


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

NO_DISPLAY, FAILED = 3, 1  # the window program's exit statuses


def wayland_no_module_case(args):
    """Without its Wayland module beside it the program cannot offer the HWID on Wayland: it says
    so, and standard error says why."""
    missing = wayland_missing()
    if missing:
        skip(missing)
    with tempfile.TemporaryDirectory() as tmp, Weston(args.shots, "wayland-no-module") as w:
        alone = os.path.join(tmp, os.path.basename(args.probe))
        shutil.copy2(args.probe, alone)
        w.copy("before start")
        program = w.start([alone])
        report = program.event("message")
        check(report["title"] == APP_TITLE and report["critical"] and report["buttons"] == ["OK"]
              and report["text"] == "The HWID could not be put on the clipboard.", f"the failure is reported: {report}")
        check(program.proc.poll() is None, "the program goes on")
        # wl-paste reads through a window of its own and now and then gets nothing while the
        # message box comes up: read until a paste answers.
        wait_for("the clipboard, untouched", lambda: w.paste() == "before start")
        w.screenshot("message")
        program.proc.kill()
        errors = program.proc.stderr.read().decode(errors="replace")
        check(f"the Wayland clipboard cannot be used: no {tmp}/" in errors, "standard error says why: " + errors)


def mapped(pid):
    """The files a running program has mapped."""
    with open(f"/proc/{pid}/maps") as f:
        return {line.split(None, 5)[5].strip() for line in f if len(line.split(None, 5)) == 6}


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
                           ("wayland-no-module", wayland_no_module_case)):
        table.append((name, functools.partial(function, args)))
    return table


if __name__ == "__main__":
    sys.exit(window_session.main(cases))
