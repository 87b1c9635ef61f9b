"""What the Windows window's scenarios share: the window's texts, the X display (desktop.py drives
it), the Wine session with our probe (tarnik-win32-probe) to look at the program through Win32, the
checks of a window, its clipboard, its dialogs and MSAA, and the runner's frame. The scenarios are
in window_scenarios.py.
"""

import argparse
import contextlib
import json
import os
import re
import select
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.dirname(HERE), os.path.join(os.path.dirname(os.path.dirname(HERE)), "scripts")]
import design  # noqa: E402
import harness  # noqa: E402
from desktop import Desktop  # noqa: E402
from harness import Failed, WAIT, check, wait_for  # noqa: E402
from wine import Session  # noqa: E402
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


class Display(XDisplay, Desktop):
    """An Xvfb display of its own, whatever number is free, with openbox managing it, or the shared
    one of the test run; driven as a person does (desktop.py)."""

    client_timeout = 15
    strict = False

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

    def close_windows(self, pattern=CAPTION_PATTERN):
        """Closes every window so named the way a user would: Alt+F4 through the window manager."""
        self.close_all(pattern)

    def keys(self, keys, pattern=CAPTION_PATTERN):
        """Types `keys` into the window so named, activated first."""
        window = self.windows(pattern)
        check(window, "the window to type into")
        self.key(window[0], keys)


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
    design.check_value("Caption", form["caption"], "the window's caption")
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
    design.check_value("LabelText", label["text"], "the text under the field")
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
        display.click_middle(child(form, name)["screen"])
        wait_for(f"{text!r} on the clipboard after a click on the {name}",
                 lambda: display.clipboard() == text, timeout=15)
    check_clipboard_holds(wine, display, text)


def check_clicks_report(wine, display, form, report, shot):
    """Without a HWID, a click on the caption, then on the field, leaves the clipboard alone and
    shows `report` again in the failure box."""
    for name in ("Static", "Edit"):
        display.set_clipboard(SENTINEL)
        display.click_middle(child(form, name)["screen"])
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
        display.click_middle(buttons[0]["screen"])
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


# The runner -------------------------------------------------------------------------------------

class Context:
    def __init__(self, args, display, name):
        self.args, self.display, self.name = args, display, name
        self.wine = Wine(args, display)
        self.hwid = None

    def shot(self, what):
        self.display.capture(os.path.join(self.args.shots, f"{what}.png"))

    def unshare(self):
        """The command prefix that runs a program in an empty network namespace, or None."""
        for wrap in (["unshare", "--net", "--"], ["unshare", "--user", "--map-root-user", "--net", "--"]):
            with contextlib.suppress(OSError, subprocess.SubprocessError):
                if subprocess.run(wrap + ["true"], capture_output=True, timeout=WAIT).returncode == 0:
                    return wrap
        return None


def main(scenarios, description):
    """Runs the (name, function) `scenarios` that --only names, all of them when none is, each on
    this display in a Wine session of its own, from a clipboard holding SENTINEL."""
    parser = argparse.ArgumentParser(description=description)
    for option in ("--loader", "--prefix", "--program", "--nostyle", "--contrast", "--probe", "--cli", "--shots"):
        parser.add_argument(option, required=True)
    parser.add_argument("--only", action="append", choices=[name for name, _ in scenarios],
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
        return harness.run(scenarios, only=args.only, around=around)
