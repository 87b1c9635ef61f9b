#!/usr/bin/env python3
"""GetMyTARNIK_ID.exe end to end: the real program under Wine, on a private Xvfb display with
openbox, checked through Win32 (tarnik-win32-probe) and through X (xclip, xdotool).

Every scenario in SCENARIOS starts from a clipboard holding a sentinel text and a Wine session of
its own; every wait is bounded, and every process started here is ended, also on failure.
Screenshots of each window go to --shots.
"""

import json
import os
import select
import subprocess
import sys
import time

import wine_window  # puts tests/ and scripts/ on the path
import harness
from harness import WAIT, check, skip, wait_for
from wine import shadow_prefix
from wine_window import (APP_TITLE, CAPTION_PATTERN, COPY_KEYS, LABEL_TEXT, NO_ADAPTER, SENTINEL, STYLE_NOT_FOUND,
                         Wine, check_accessible, check_clicks_copy, check_clicks_report, check_clipboard_holds,
                         check_laid_out, check_stored_layout, check_window_frame, child, close_and_check_exit,
                         expect_dialog, pixel, press)
from xdisplay import stop
import design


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
    xid = ctx.display.windows(CAPTION_PATTERN)[0]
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

    ctx.display.click_middle(child(form, "Edit")["screen"])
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
        ctx.display.capture(path)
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


# The window's picture in the documents (docs/window.png), made by the scenario below, and the HWID it
# shows; the scenario compares every capture of the crafted machine's window with it.
PICTURE = os.path.join(design.ROOT, "docs", "window.png")
PICTURE_HWID = os.path.join(design.ROOT, "docs", "window.png.hwid")
CLIENT_EDGE = 2  # pixels of the field's sunken edge, inside which it draws its text


def magick(*args):
    result = subprocess.run(list(args), capture_output=True, text=True, timeout=WAIT)
    return result.returncode, result.stderr.strip()


def check_picture(ctx, form, hwid):
    """The window's client area as captured is docs/window.png, pixel for pixel. The field's
    inside is compared where the HWID is the picture's (the crafted machine's processor and volume
    are this machine's, so its HWID is not everywhere the same); elsewhere the rest is. The
    field's caret blinks, so a few captures a blink apart are taken until one shows it."""
    problem = None
    for attempt in range(4):
        time.sleep(0.3 * bool(attempt))
        problem = picture_differs(ctx, form, hwid)
        if not problem:
            return
    check(False, problem)


def picture_differs(ctx, form, hwid):
    """None when a capture of the window now is docs/window.png, else why not."""
    edit, label = child(form, "Edit")["screen"], child(form, "Static")["screen"]
    x, y, w, h = edit[0], edit[1], edit[2], edit[3] + label[3]
    shot = ctx.display.capture(os.path.join(ctx.args.shots, "picture.png"))
    window = os.path.join(ctx.args.shots, "window.png")
    code, said = magick("convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-strip", window)
    if code:
        return f"convert could not cut the window out of {shot}: {said}"
    with open(window + ".hwid", "w") as f:
        f.write(hwid + "\n")
    fix = (f"if the window changed on purpose, copy {window} to docs/window.png and {window}.hwid to "
           "docs/window.png.hwid")
    if not os.path.exists(PICTURE):
        return f"docs/window.png is missing: {fix}"
    with open(PICTURE_HWID) as f:
        pictured = f.read().strip()
    compared = [PICTURE, window]
    if pictured != hwid:
        print(f"  the field's inside not compared: the crafted machine's HWID here is {hwid}, the picture's "
              f"{pictured}", flush=True)
        pictured = None
        inside = f"rectangle {CLIENT_EDGE},{CLIENT_EDGE} {edit[2] - CLIENT_EDGE - 1},{edit[3] - CLIENT_EDGE - 1}"
        masked = []
        for path in compared:
            out = os.path.join(ctx.args.shots, "masked-" + os.path.basename(os.path.dirname(path)) + ".png")
            code, said = magick("convert", path, "-fill", "black", "-draw", inside, out)
            if code:
                return f"convert could not mask the field in {path}: {said}"
            masked.append(out)
        compared = masked
    code, said = magick("compare", "-metric", "AE", *compared, os.path.join(ctx.args.shots, "window-difference.png"))
    if code:
        return (f"the window as captured ({window}, {w}x{h}) is not docs/window.png: compare says "
                f"{said or 'they differ in size'} pixels differ (see window-difference.png); {fix}")
    print(f"  the window is docs/window.png, pixel for pixel{'' if pictured else ' but the field inside'}", flush=True)
    return None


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
                check_picture(ctx, form, record["hwid"])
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


if __name__ == "__main__":
    sys.exit(wine_window.main(SCENARIOS, __doc__))
