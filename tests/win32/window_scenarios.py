#!/usr/bin/env python3
"""GetMyTARNIK_ID.exe end to end: the real program under Wine, on a private Xvfb display with
openbox, checked through Win32 (tarnik-win32-probe) and through X (xclip, xdotool).

Every scenario in SCENARIOS starts from a clipboard holding a sentinel text and a Wine session of
its own; every wait is bounded, and every process started here is ended, also on failure.
Screenshots of each window go to --shots.
"""

import argparse
import contextlib
import json
import os
import re
import select
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import design  # noqa: E402
import harness  # noqa: E402
from harness import Failed, WAIT, check, skip, wait_for  # noqa: E402
from wine import Session, shadow_prefix  # noqa: E402
from xdisplay import XDisplay, stop  # noqa: E402

APP_TITLE = design.APP_TITLE
CAPTION = design.Caption
CAPTION_PATTERN = "^" + re.escape(CAPTION) + "$"
LABEL_TEXT = design.LabelText
NO_ADAPTER = design.NoAdapterMessage
STYLE_NOT_FOUND = design.STYLE_NOT_FOUND
STORED_CLIENT = [design.ClientWidth, design.ClientHeight]
STORED_EDIT = [design.EditLeft, design.EditTop, design.EditWidth]  # the height follows the font
STORED_LABEL = [design.LabelLeft, design.LabelTop]
# Wine derives these from the Unicode text; the program itself stores that one only.
SYNTHESIZED = {"CF_TEXT", "CF_OEMTEXT", "CF_LOCALE"}
SENTINEL = "sentinel put there by the test"
# MSAA roles and states (oleacc.h).
ROLE_SYSTEM_CLIENT, ROLE_SYSTEM_TEXT, ROLE_SYSTEM_STATICTEXT = 10, 42, 41
STATE_SYSTEM_FOCUSED, STATE_SYSTEM_READONLY = 0x4, 0x40
COPY_KEYS = design.COPY_KEYS


class Display(XDisplay):
    """An Xvfb display of its own, whatever number is free, with openbox managing it."""

    def __init__(self):
        super().__init__(failure=Failed)
        # The display of the Wine session that a whole test run shares (the QEMU guest's), where
        # a session started afresh for every scenario would cost most of a minute each.
        self.shared = os.environ.get("TARNIK_WINE_DISPLAY")

    def __enter__(self):
        if not self.shared:
            return super().__enter__()
        self.number = self.shared.lstrip(":")
        self.env = dict(self.base_env, DISPLAY=self.shared)
        return self

    def __exit__(self, *exc):
        if not self.shared:
            super().__exit__(*exc)

    def x(self, args, stdin=None):
        """Runs an X client; its output, or "" when it fails."""
        try:
            done = subprocess.run(args, env=self.env, input=stdin, capture_output=True, timeout=15,
                                  text=True, encoding="utf-8", errors="replace")
            return done.stdout if done.returncode == 0 else ""
        except subprocess.TimeoutExpired:
            return ""

    def clipboard(self):
        return self.x(["xclip", "-selection", "clipboard", "-o"])

    def set_clipboard(self, text):
        # xclip stays behind to serve the selection and ends with the display.
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], env=self.env, input=text, text=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=15)
        wait_for("the sentinel on the clipboard", lambda: self.clipboard() == text)

    def click(self, rect):
        x, y = rect[0] + rect[2] // 2, rect[1] + rect[3] // 2
        self.x(["xdotool", "mousemove", str(x), str(y)])
        self.x(["xdotool", "click", "1"])

    def close_windows(self, pattern=CAPTION_PATTERN):
        """Closes every window so named the way a user would: Alt+F4 through the window manager."""
        for window in self.x(["xdotool", "search", "--name", pattern]).split():
            self.x(["xdotool", "windowactivate", "--sync", window])
            self.x(["xdotool", "key", "--clearmodifiers", "alt+F4"])

    def screenshot(self, path):
        self.x(["import", "-window", "root", path])

    def keys(self, keys, pattern=CAPTION_PATTERN):
        """Types `keys` into the window so named, activated first."""
        window = self.x(["xdotool", "search", "--name", pattern]).split()
        check(window, "the window to type into")
        self.x(["xdotool", "windowactivate", "--sync", window[0]])
        self.x(["xdotool", "key", "--clearmodifiers", *keys])


class Wine(Session):
    """Programs in one Wine prefix, on the display given, with our probe to look at them."""

    def __init__(self, args, display, prefix=None, wrap=()):
        super().__init__(args.loader, prefix or args.prefix, base_env=display.env, wrap=wrap)
        self.args = args
        self.display = display
        self.started = []
        self.prober = None  # one probe process answers for the whole session

    def start(self, program, *arguments, **popen):
        """A program left running; ended with the session."""
        popen.setdefault("stdout", subprocess.DEVNULL)
        process = self.popen(program, *arguments, stderr=subprocess.DEVNULL, **popen)
        self.started.append(process)
        return process

    def probe(self, *arguments, timeout=WAIT):
        """Asks the session's probe, one line out, one line of JSON back."""
        if not self.prober or self.prober.poll() is not None:
            self.prober = self.start(self.args.probe, "serve", stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.prober.stdin.write(("\t".join(arguments) + "\n").encode())
        self.prober.stdin.flush()
        ready, _, _ = select.select([self.prober.stdout], [], [], timeout)
        check(ready, f"the probe did not answer {' '.join(arguments)} within {timeout} s")
        answer = self.prober.stdout.readline()
        check(answer, f"the probe ended on {' '.join(arguments)}")
        return json.loads(answer)

    def forms(self):
        return self.probe("windows", "TForm4")

    def visible_forms(self, count=1):
        forms = [f for f in self.forms() if f["visible"]]
        return forms if len(forms) >= count else None

    def dialog(self, caption):
        dialogs = [d for d in self.probe("windows", "#32770") if d["visible"] and d["caption"] == caption]
        return dialogs[0] if dialogs else None

    def begin(self):
        """Starts the session, its desktop on this display and the probe before any program: Wine
        programs racing to start them can hang. The session's services start with it: in an
        emulator on a busy machine that alone can take longer than any later step."""
        self.probe("windows", "TForm4", timeout=3 * WAIT)

    def end(self, keep_server=False):
        """Ends every program started here and, unless kept, the prefix's Wine server."""
        if self.prober and self.prober.poll() is None:
            self.prober.stdin.close()
        self.prober = None
        for process in self.started:
            stop(process)
        self.started = []
        if not keep_server:
            self.stop()


# Checks shared by the scenarios ---------------------------------------------------------------

def child(window, cls):
    found = [c for c in window["children"] if c["class"].lower() == cls.lower()]
    check(len(found) == 1, f"one {cls} in {window['caption']!r}, found {len(found)}")
    return found[0]


def check_window_frame(form):
    check(form["caption"] == CAPTION, f"window caption {form['caption']!r}")
    check(form["caption_bar"] and form["sysmenu"], "a caption bar with a close box")
    check(not form["minimizebox"] and not form["maximizebox"], "no minimize or maximize box")
    check(not form["sizing"], "no sizing frame")
    check(not form["owner"] and not form["toolwindow"], "an unowned window, which has the taskbar button")


def check_laid_out(wine, form, hwid):
    """The window shrunk to the field and the caption, centred under it; the caption as large as
    its text in the window's font."""
    edit, label = child(form, "Edit"), child(form, "Static")
    text_size = wine.probe("text-extent", design.FormFont, str(design.FormFontHeight), LABEL_TEXT)
    check(label["rect"][2:] == text_size, f"caption size {label['rect'][2:]}, its text {text_size}")
    check(edit["text"] == hwid, f"field shows {edit['text']!r}, not the HWID {hwid!r}")
    check(edit["readonly"], "the field is read-only")
    check(label["text"] == LABEL_TEXT, f"caption text {label['text']!r}")
    ex, ey, ew, eh = edit["rect"]
    lx, ly, lw, lh = label["rect"]
    check([ex, ey] == [0, 0], f"field at {ex},{ey}")
    check(form["client"][2:] == [ew, eh + lh],
          f"client {form['client'][2:]} is not field width {ew} by field {eh} + caption {lh}")
    check(ly == eh, f"caption top {ly} does not touch the field's bottom {eh}")
    check(lx == int((ew - lw) / 2), f"caption left {lx} is not ({ew} - {lw}) / 2 truncated")
    check(eh > 30, f"field height {eh} does not follow a 30-pixel font")


def check_stored_layout(form, placeholder_expected=True):
    edit, label = child(form, "Edit"), child(form, "Static")
    check(form["client"][2:] == STORED_CLIENT, f"client {form['client'][2:]}, not the stored {STORED_CLIENT}")
    check(edit["rect"][:3] == STORED_EDIT, f"field at {edit['rect']}, not the stored {STORED_EDIT}")
    check(label["rect"][:2] == STORED_LABEL, f"caption at {label['rect']}, not the stored {STORED_LABEL}")
    text = edit["text"]
    if placeholder_expected:
        check(len(text) == 32 and all(c in "0123456789abcdef" for c in text),
              f"field shows {text!r}, not 32 lower-case hex digits")
    return text


def check_clipboard_holds(wine, display, text):
    """Exactly `text`, stored as Unicode text only."""
    board = wait_for(f"{text!r} on the clipboard", lambda: (lambda b: b if b["text"] == text else None)(
        wine.probe("clipboard")), timeout=10)
    # Formats come in the order they were stored; the derived ones follow.
    formats = board["formats"]
    check(formats[:1] == ["CF_UNICODETEXT"] and set(formats[1:]) <= SYNTHESIZED, f"clipboard formats {formats}")
    check(display.clipboard() == text, f"X clipboard holds {display.clipboard()!r}, not {text!r}")


def check_clicks_copy(wine, display, form, text):
    """A click on the caption, then on the field, puts `text` back after the clipboard changed."""
    for name in ("Static", "Edit"):
        display.set_clipboard(SENTINEL)
        display.click(child(form, name)["screen"])
        wait_for(f"{text!r} on the clipboard after a click on the {name}",
                 lambda: display.clipboard() == text, timeout=15)
    check_clipboard_holds(wine, display, text)


def check_clicks_report(wine, display, form, report, shot):
    """Without a HWID, a click on the caption, then on the field, leaves the clipboard alone and
    shows `report` again in the failure box."""
    for name in ("Static", "Edit"):
        display.set_clipboard(SENTINEL)
        display.click(child(form, name)["screen"])
        expect_dialog(wine, f"the failure box after a click on the {name}", "OK", says=report)
        shot(f"no-hwid-{name.lower()}-clicked")
        press(wine, display, APP_TITLE, "OK")
        check(display.clipboard() == SENTINEL, f"a click on the {name} changed the clipboard")
        check(wine.probe("clipboard")["text"] == SENTINEL, f"a click on the {name} changed the clipboard")


def check_accessible(wine, value, description):
    """The window, its field and its caption as MSAA gives them to a screen reader."""
    tree = wine.probe("accessible", "TForm4")
    check(tree, "a window to read through MSAA")
    window, client, field, caption = tree["window"], tree["client"], tree["field"], tree["caption"]
    print(f"  MSAA: window {window}\n        client {client}\n        field {field}\n        caption {caption}",
          flush=True)
    # Wine's window object answers nothing (its getters are unimplemented); its client object
    # carries the caption as name, as Windows' does.
    check(window.get("name") == CAPTION or (window.get("name") is None and client.get("name") == CAPTION),
          f"the window's name: {window}, {client}")
    check(field.get("role") == ROLE_SYSTEM_TEXT and field.get("name") == design.FieldName
          and field.get("value") == value and field.get("description") == description,
          f"the field as MSAA gives it: {field}")
    check(field["state"] & STATE_SYSTEM_FOCUSED and field["state"] & STATE_SYSTEM_READONLY,
          f"the field is read-only and has the focus: state {field['state']:#x}")
    # Wine has no proxy for static controls and gives them the generic client role.
    check(caption.get("role") in (ROLE_SYSTEM_STATICTEXT, ROLE_SYSTEM_CLIENT) and caption.get("name") == LABEL_TEXT,
          f"the caption: {caption}")
    return field


def pixel(path, x, y):
    """The colour at x, y of a screenshot, as #RRGGBB."""
    out = subprocess.run(["convert", path, "-format", f"%[hex:p{{{x},{y}}}]", "info:"], capture_output=True,
                         text=True, timeout=WAIT).stdout.strip()
    return "#" + out[:6].upper()


def press(wine, display, caption, button):
    """Clicks `button` of the dialog captioned `caption` until the dialog is gone; again only after
    a click has had a few seconds: a second click while the dialog closes lands on the window."""
    def gone():
        dialog = wine.dialog(caption)
        if not dialog:
            return True
        buttons = [c for c in dialog["children"] if c["class"].lower() == "button" and
                   c["text"].replace("&", "") == button]
        check(buttons, f"a {button} button in {[c['text'] for c in dialog['children']]}")
        display.click(buttons[0]["screen"])
        with contextlib.suppress(Failed):
            return wait_for(f"the dialog {caption!r} to close after a click", lambda: not wine.dialog(caption),
                            timeout=3, interval=0.2)
        return False
    wait_for(f"the dialog {caption!r} to close", gone, interval=0)


def close_and_check_exit(display, processes):
    display.close_windows()
    for process in processes:
        try:
            code = process.wait(WAIT)
        except subprocess.TimeoutExpired:
            raise Failed("the program did not end after its window was closed")
        check(code == 0, f"exit code {code}")


def expect_dialog(wine, what, button, says=None, contains=None):
    """Waits for the program's dialog, checks its text and that `button` is its only button, and
    returns it."""
    box = wait_for(what, lambda: wine.dialog(APP_TITLE))
    text = dialog_text(box)
    check(says is None or text == says, f"{what} says {text!r}")
    check(contains is None or contains in text, f"{what} says {text!r}")
    check(dialog_buttons(box) == [button], f"{what}: buttons {dialog_buttons(box)}")
    return box


def dialog_buttons(dialog):
    return [c["text"].replace("&", "") for c in dialog["children"] if c["class"].lower() == "button" and c["visible"]]


def dialog_text(dialog):
    return "\n".join(c["text"] for c in dialog["children"] if c["class"].lower() == "static" and c["text"])


# Scenarios --------------------------------------------------------------------------------------

def scenario_start(ctx):
    """Start-up: the HWID in the field and on the clipboard, the layout, the frame, focus and
    selection, a field that cannot be edited, clicks that copy again, exit code 0."""
    program = ctx.wine.start(ctx.args.program)
    form = wait_for("the window", ctx.wine.visible_forms)[0]
    check_window_frame(form)
    check_laid_out(ctx.wine, form, ctx.hwid)
    check_clipboard_holds(ctx.wine, ctx.display, ctx.hwid)
    # What X is told: the application icon, and no resizing, minimizing or maximizing.
    xid = ctx.display.x(["xdotool", "search", "--name", CAPTION_PATTERN]).split()[0]
    hints = ctx.display.x(["xprop", "-id", xid, "_NET_WM_ICON", "_MOTIF_WM_HINTS"])
    check("Icon (16 x 16)" in hints and "Icon (32 x 32)" in hints, "the window's icon in 16 and 32 pixels")
    functions = int(hints.split("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = ")[1].split(",")[1], 16)
    check(functions & 0x20 and not functions & (0x2 | 0x8 | 0x10), f"window functions {functions:#x}")
    # Shown and active: the field has the focus and its whole text is selected.
    wait_for("the whole HWID selected", lambda: child(ctx.wine.visible_forms()[0], "Edit")["selection"] == [0, 32])
    ctx.shot("start")

    ctx.display.x(["xdotool", "type", "--delay", "30", "xyz"])
    ctx.display.x(["xdotool", "key", "BackSpace", "Delete", "ctrl+v"])
    form = ctx.wine.visible_forms()[0]
    check(child(form, "Edit")["text"] == ctx.hwid, "typing changed the read-only field")

    check_clicks_copy(ctx.wine, ctx.display, form, ctx.hwid)
    ctx.shot("start-after-clicks")
    close_and_check_exit(ctx.display, [program])


def scenario_clipboard_held(ctx):
    """Another program holds the clipboard open: at start the report, then the complete window; a
    click meanwhile is reported too and the program goes on; once it lets go, a click copies."""
    holder = ctx.wine.start(ctx.args.probe, "hold-clipboard", stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    check(holder.stdout.readline().strip() == b"held", "the holder could not open the clipboard")
    program = ctx.wine.start(ctx.args.program)
    expect_dialog(ctx.wine, "the clipboard failure report", "OK", contains="clipboard")
    # Reported from the creation handler: the window exists, laid out, not yet shown.
    forms = ctx.wine.forms()
    check(len(forms) == 1 and not forms[0]["visible"], f"the window before the report is closed: {forms}")
    check_laid_out(ctx.wine, forms[0], ctx.hwid)
    ctx.shot("clipboard-held-report")
    press(ctx.wine, ctx.display, APP_TITLE, "OK")
    form = wait_for("the window", ctx.wine.visible_forms)[0]
    check_laid_out(ctx.wine, form, ctx.hwid)

    ctx.display.click(child(form, "Edit")["screen"])
    expect_dialog(ctx.wine, "the report of the failed click", "OK", contains="clipboard")
    ctx.shot("clipboard-held-click")
    press(ctx.wine, ctx.display, APP_TITLE, "OK")
    check(program.poll() is None and ctx.wine.visible_forms(), "the program did not go on after the report")

    holder.stdin.write(b"\n")
    holder.stdin.close()
    holder.wait(WAIT)
    check(ctx.display.clipboard() == SENTINEL, "the clipboard changed although every put failed")
    ctx.shot("clipboard-held-window")
    check_clicks_copy(ctx.wine, ctx.display, form, ctx.hwid)
    close_and_check_exit(ctx.display, [program])


def scenario_no_adapter(ctx):
    """No network adapter (an empty network namespace): the report, then the window with its
    placeholder at the stored size; a click copies nothing and shows the report again."""
    wrap = ctx.unshare()
    if wrap is None:
        skip("cannot make a network namespace here")
    # The adapter list comes from the Wine session, which must start inside the namespace: a
    # prefix of its own (sharing drive C:) gets a Wine server of its own.
    with shadow_prefix(ctx.args.prefix) as shadow:
        wine = Wine(ctx.args, ctx.display, prefix=shadow, wrap=wrap)
        try:
            wine.begin()
            program = wine.start(ctx.args.program)
            expect_dialog(wine, "the adapter failure report", "OK", says=NO_ADAPTER)
            ctx.shot("no-adapter-report")
            press(wine, ctx.display, APP_TITLE, "OK")
            form = wait_for("the window", wine.visible_forms)[0]
            check_window_frame(form)
            placeholder = check_stored_layout(form)
            check(ctx.display.clipboard() == SENTINEL, "the clipboard changed although no HWID was computed")
            ctx.shot("no-adapter-window")
            check_accessible(wine, placeholder, f"{design.NoHWID}: {NO_ADAPTER}")
            # No copy key puts the placeholder on the clipboard; each shows the report again.
            for what, keys in COPY_KEYS:
                ctx.display.keys(keys)
                expect_dialog(wine, f"the failure box after {what}", "OK", says=NO_ADAPTER)
                press(wine, ctx.display, APP_TITLE, "OK")
                check(ctx.display.clipboard() == SENTINEL, f"{what} changed the clipboard without a HWID")
            check_clicks_report(wine, ctx.display, form, NO_ADAPTER, ctx.shot)
            check(child(wine.visible_forms()[0], "Edit")["text"] == placeholder, "the field keeps its placeholder")
            close_and_check_exit(ctx.display, [program])
        finally:
            wine.end()


def scenario_no_style(ctx):
    """Without the style resource the style dialog comes first, before any window and before the
    HWID; then the window in the default look, working as usual."""
    program = ctx.wine.start(ctx.args.nostyle)
    expect_dialog(ctx.wine, "the style dialog", "Close", contains=STYLE_NOT_FOUND)
    check(ctx.wine.forms() == [], "a window exists before the style dialog is closed")
    check(ctx.display.clipboard() == SENTINEL, "the clipboard changed before the style dialog was closed")
    ctx.shot("no-style-dialog")
    press(ctx.wine, ctx.display, APP_TITLE, "Close")
    form = wait_for("the window", ctx.wine.visible_forms)[0]
    check_laid_out(ctx.wine, form, ctx.hwid)
    check_clipboard_holds(ctx.wine, ctx.display, ctx.hwid)
    ctx.shot("no-style-window")
    check_clicks_copy(ctx.wine, ctx.display, form, ctx.hwid)
    close_and_check_exit(ctx.display, [program])


def scenario_two_instances(ctx):
    """Two at once: two windows, the same HWID, on the clipboard."""
    programs = [ctx.wine.start(ctx.args.program) for _ in range(2)]
    forms = wait_for("two windows", lambda: ctx.wine.visible_forms(2))
    check(len(forms) == 2 and forms[0]["pid"] != forms[1]["pid"], f"windows {forms}")
    for form in forms:
        check_laid_out(ctx.wine, form, ctx.hwid)
    check_clipboard_holds(ctx.wine, ctx.display, ctx.hwid)
    ctx.shot("two-instances")
    close_and_check_exit(ctx.display, programs)


def scenario_accessible(ctx):
    """Through MSAA: the window named by its caption, the field a read-only focused text named
    HWID with the HWID as value and the caption as description; every copy key in the field puts
    the HWID back after the clipboard changed elsewhere; Alt+F4 closes."""
    program = ctx.wine.start(ctx.args.program)
    wait_for("the window", ctx.wine.visible_forms)
    wait_for("the whole HWID selected", lambda: child(ctx.wine.visible_forms()[0], "Edit")["selection"] == [0, 32])
    check_accessible(ctx.wine, ctx.hwid, LABEL_TEXT)
    ctx.shot("accessible")
    for what, keys in COPY_KEYS:
        ctx.display.set_clipboard(SENTINEL)
        ctx.display.keys(keys)
        wait_for(f"{what} in the field to put the HWID back", lambda: ctx.display.clipboard() == ctx.hwid, timeout=15)
    check_clipboard_holds(ctx.wine, ctx.display, ctx.hwid)
    close_and_check_exit(ctx.display, [program])


def scenario_high_contrast(ctx):
    """High contrast switched on while the window is open: system colours instead of the Glossy
    ones; switched off again: the Glossy look as before, pixel for pixel."""
    program = ctx.wine.start(ctx.args.contrast)
    form = wait_for("the window", ctx.wine.visible_forms)[0]
    check_laid_out(ctx.wine, form, ctx.hwid)
    colours = ctx.wine.probe("syscolors")
    left, top = form["client"][:2]
    edit, label = child(form, "Edit"), child(form, "Static")
    # The background beside the caption, the field's outer frame line (the system's own edge is
    # drawn by the theme, whatever colour it has) and the field's inside right of its text.
    places = {"background": (left + 3, top + edit["rect"][3] + label["rect"][3] // 2),
              "frame": (left + edit["rect"][2] // 2, top),
              "field": (left + edit["rect"][2] - 6, top + edit["rect"][3] // 2)}

    def painted(state):
        path = os.path.join(ctx.args.shots, f"high-contrast-{state}.png")
        ctx.display.screenshot(path)
        return {what: pixel(path, *place) for what, place in places.items()}

    before = painted("before")
    check(before["background"] != colours["btnface"], f"the Glossy look is not the system's: {before}, {colours}")

    def system_colours(pixels):
        return (pixels["background"] == colours["btnface"] and pixels["field"] == colours["window"]
                and pixels["frame"] != before["frame"])

    seen = {"before": before}
    for state, want in (("on", system_colours), ("off", lambda pixels: pixels == before)):
        answer = ctx.wine.probe("high-contrast", state)
        # Wine 8 answers ERROR_INVALID_SPI_VALUE (1439): the test build's stand-in takes the probe's word.
        print(f"  high contrast {state}: SystemParametersInfo(SPI_SETHIGHCONTRAST) {answer}", flush=True)
        # The window repaints when the change is announced; the screenshot follows a moment later.
        try:
            wait_for(f"the look of high contrast {state}", lambda: want(painted(state)), timeout=15)
        finally:
            seen[state] = painted(state)
            print(f"  pixels {seen}, system colours {colours}", flush=True)
    form = ctx.wine.visible_forms()[0]
    check_laid_out(ctx.wine, form, ctx.hwid)
    close_and_check_exit(ctx.display, [program])


# A machine of several adapters, the first without an address, named in UTF-8 beyond ASCII: the
# walk over the adapter list and the name's bytes are where a 32-bit build would go wrong.
CRAFTED_NAME = "Рабочая-станция-Ω"
CRAFTED_TAP = "02:7a:72:6e:6b:01"


def crafted_machine():
    """A process holding network, host-name and mount namespaces of their own, with tun0 (no
    address) and tap0; skips where they cannot be made, with the system's reason."""
    setup = ("mount -t sysfs sysfs /sys && ip link set lo up && ip tuntap add tun0 mode tun && "
             "ip tuntap add tap0 mode tap && ip link set tap0 address %s && echo ready && exec sleep 3600" % CRAFTED_TAP)
    try:
        holder = subprocess.Popen(["unshare", "--net", "--uts", "--mount", "--propagation", "private", "sh", "-c", setup],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except OSError as error:
        skip(f"cannot make namespaces here: {error}")
    ready, _, _ = select.select([holder.stdout], [], [], WAIT)
    if not ready or holder.stdout.readline() != b"ready\n":
        stop(holder)
        skip("cannot make the crafted machine here: %s" % holder.stderr.read().decode(errors="replace").strip())
    # Its root and folder too: a mount namespace entered starts at the system's root otherwise.
    holder.enter = ["nsenter", "-t", str(holder.pid), "--net", "--uts", "--mount", "--root", "--wd", "--"]
    named = subprocess.run(holder.enter + harness.PYTHON + ["-c", "import socket, sys; socket.sethostname(sys.argv[1].encode())",
                                           CRAFTED_NAME], capture_output=True, text=True, timeout=WAIT)
    if named.returncode != 0:
        stop(holder)
        check(False, f"the crafted machine could not be named {CRAFTED_NAME!r}: {named.stderr.strip()}")
    return holder


def scenario_crafted_machine(ctx):
    """On the crafted machine above the window shows the HWID of its facts, the one the console
    tool gives there: the name as written, the address of tap0 (the first adapter with one)."""
    holder = crafted_machine()
    try:
        with shadow_prefix(ctx.args.prefix) as shadow:
            wine = Wine(ctx.args, ctx.display, prefix=shadow, wrap=holder.enter)
            try:
                wine.begin()
                # The name Windows programs read, as the session may have set it before ours.
                wine.name_computer(CRAFTED_NAME)
                cli = wine.run(ctx.args.cli, "--json", text=True)
                check(cli.returncode == 0, f"tarnik-hwid --json failed on the crafted machine: {cli.stderr}")
                record = json.loads(cli.stdout)
                facts = record["facts"]
                print(f"  crafted machine: {facts['computer_name']!r}, {facts['adapter_name']} "
                      f"{facts['adapter_address']}, HWID {record['hwid']}", flush=True)
                check(facts["computer_name"] == CRAFTED_NAME and facts["adapter_name"] == "tap0"
                      and facts["adapter_address"] == CRAFTED_TAP.replace(":", "").upper(),
                      f"the console tool on the crafted machine: {facts}")
                check(record["hwid"] != ctx.hwid, "the crafted machine has this machine's HWID")
                program = wine.start(ctx.args.program)
                form = wait_for("the window", wine.visible_forms)[0]
                check_laid_out(wine, form, record["hwid"])
                check_clipboard_holds(wine, ctx.display, record["hwid"])
                ctx.shot("crafted-machine")
                close_and_check_exit(ctx.display, [program])
            finally:
                wine.end()
    finally:
        stop(holder)


SCENARIOS = [
    ("start", scenario_start),
    ("clipboard-held", scenario_clipboard_held),
    ("no-adapter", scenario_no_adapter),
    ("no-style", scenario_no_style),
    ("two-instances", scenario_two_instances),
    ("accessible", scenario_accessible),
    ("high-contrast", scenario_high_contrast),
    ("crafted-machine", scenario_crafted_machine),
]


class Context:
    def __init__(self, args, display, name):
        self.args, self.display, self.name = args, display, name
        self.wine = Wine(args, display)
        self.hwid = None

    def shot(self, what):
        self.display.screenshot(os.path.join(self.args.shots, f"{what}.png"))

    def unshare(self):
        """The command prefix that runs a program in an empty network namespace, or None."""
        for wrap in (["unshare", "--net", "--"], ["unshare", "--user", "--map-root-user", "--net", "--"]):
            with contextlib.suppress(OSError, subprocess.SubprocessError):
                if subprocess.run(wrap + ["true"], capture_output=True, timeout=WAIT).returncode == 0:
                    return wrap
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    for option in ("--loader", "--prefix", "--program", "--nostyle", "--contrast", "--probe", "--cli", "--shots"):
        parser.add_argument(option, required=True)
    parser.add_argument("--only", action="append", choices=[name for name, _ in SCENARIOS],
                        help="run only this scenario (all when not given)")
    args = parser.parse_args()
    os.makedirs(args.shots, exist_ok=True)

    with Display() as display:
        Wine(args, display).add_fonts()

        def around(name, scenario):
            """A fresh Wine session on this display for every scenario, or on a shared display the
            shared session, ended only after a failure; a screenshot when it fails."""
            ctx = Context(args, display, name)
            failed = True
            try:
                if not display.shared:
                    ctx.wine.end()
                cli = ctx.wine.run(args.cli, text=True)
                check(cli.returncode == 0, f"tarnik-hwid failed: {cli.stderr}")
                ctx.hwid = cli.stdout.strip()
                check(len(ctx.hwid) == 32, f"tarnik-hwid printed {cli.stdout!r}")
                ctx.wine.begin()
                display.set_clipboard(SENTINEL)
                scenario(ctx)
                failed = False
            except harness.Skipped:
                failed = False
                raise
            except Exception:
                ctx.shot(f"failed-{name}")
                raise
            finally:
                ctx.wine.end(keep_server=display.shared and not failed)
        return harness.run(SCENARIOS, only=args.only, around=around)


if __name__ == "__main__":
    sys.exit(main())
