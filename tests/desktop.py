"""The desktop driver both platforms' window tests use: on an X display, start nothing, but find
a window, click, type, close it as a person does, read and set the clipboard, take screenshots,
all through the X clients a user has (xdotool, xclip, xwininfo, xprop, ImageMagick's import).

A class that has the display's environment in `env` (an X display of xdisplay.py, a scene of
scene.py) takes these methods by deriving from Desktop:

  class Session(Scene, Desktop): ...
  session.find(title, pid) / click(x, y) / key(window, keys) / clipboard() / capture(path)
"""

import contextlib
import ctypes
import functools
import re
import subprocess

from harness import Failed, WAIT, wait_for


class Desktop:
    """X clients run on the display of `self.env`; a client that fails or hangs gives "", or
    raises Failed where `check_rc` asks for its success."""

    client_timeout = WAIT  # seconds an X client may take
    # Whether a click, a key or an activation must succeed, the pointer's move awaited first. Wine
    # windows are checked through Win32 after each step instead: a modal dialog of theirs can keep
    # xdotool's --sync waiting for an activation that never comes.
    strict = True

    def x(self, argv, stdin=None, check_rc=False):
        """Runs an X client; its standard output."""
        try:
            result = subprocess.run(argv, env=self.env, input=stdin, capture_output=True,
                                    timeout=self.client_timeout)
        except subprocess.TimeoutExpired:
            if check_rc:
                raise Failed(f"{argv[0]} still running after {self.client_timeout} s")
            return ""
        if check_rc and result.returncode != 0:
            raise Failed(f"{argv[0]} failed: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode(errors="replace")

    # The clipboard, through xclip.
    def clipboard(self, target="UTF8_STRING", selection="clipboard"):
        """What a paste of `target` gives."""
        return self.x(["xclip", "-selection", selection, "-t", target, "-o"])

    def set_clipboard(self, text):
        """Copies `text` as a program does; xclip stays behind as the owner until someone else
        takes the selection or the display ends."""
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], env=self.env, input=text.encode(),
                       timeout=self.client_timeout, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the clipboard to hold " + text, lambda: self.clipboard() == text)

    def owner(self, selection="CLIPBOARD"):
        return selection_owner(self.env["DISPLAY"], selection)

    # Windows.
    def windows(self, pattern, visible=False):
        """The ids of the windows whose name matches the regular expression `pattern`."""
        return self.x(["xdotool", "search", *(["--onlyvisible"] if visible else []), "--name", pattern]).split()

    def find(self, title, pid=None):
        """The visible window named exactly `title` (of process `pid` when given), or None."""
        ids = self.windows("^" + re.escape(title) + "$", visible=True)
        if pid is not None:
            ids = [i for i in ids if self.x(["xdotool", "getwindowpid", i]).strip() == str(pid)]
        return ids[0] if ids else None

    def geometry(self, window):
        """(x, y, width, height) of a window on the screen."""
        info = self.x(["xwininfo", "-id", window])
        field = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))

    def click(self, x, y):
        if self.strict:
            self.x(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check_rc=True)
        else:
            self.x(["xdotool", "mousemove", str(x), str(y)])
            self.x(["xdotool", "click", "1"])

    def click_middle(self, rect):
        """A click in the middle of (x, y, width, height) on the screen."""
        self.click(rect[0] + rect[2] // 2, rect[1] + rect[3] // 2)

    def activate(self, window):
        self.x(["xdotool", "windowactivate", "--sync", window], check_rc=self.strict)

    def key(self, window, keys):
        """Presses `keys` (xdotool's names) in `window`, activated first."""
        self.activate(window)
        self.x(["xdotool", "key", "--clearmodifiers"] + list(keys), check_rc=self.strict)

    def close(self, window):
        """Closes a window as a person does: Alt+F4 through the window manager."""
        self.key(window, ["alt+F4"])

    def ask_to_close(self, window):
        """Asks the window manager to close `window`, as a taskbar's close button does (EWMH's
        _NET_CLOSE_WINDOW): that window and no other, whichever has the focus."""
        ask_to_close(self.env["DISPLAY"], int(window))

    def close_all(self, pattern):
        """Closes every window whose name matches `pattern` so."""
        for window in self.windows(pattern):
            self.close(window)

    def capture(self, path):
        """A screenshot of the whole screen in `path`."""
        self.x(["import", "-window", "root", path])
        return path


@functools.lru_cache(maxsize=None)
def libx11():
    """libX11 with the calls the tests make declared, once: ctypes would otherwise pass pointers
    and 64-bit ids as C ints."""
    x = ctypes.CDLL("libX11.so.6")
    p, ulong = ctypes.c_void_p, ctypes.c_ulong
    x.XOpenDisplay.restype = p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ulong
    x.XInternAtom.argtypes = [p, ctypes.c_char_p, ctypes.c_int]
    x.XGetAtomName.restype = p
    x.XGetAtomName.argtypes = [p, ulong]
    x.XGetSelectionOwner.restype = ulong
    x.XGetSelectionOwner.argtypes = [p, ulong]
    x.XDefaultRootWindow.restype = ulong
    x.XDefaultRootWindow.argtypes = [p]
    x.XCreateSimpleWindow.restype = ulong
    x.XCreateSimpleWindow.argtypes = [p, ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ulong] * 2
    x.XChangeProperty.argtypes = [p, ulong, ulong, ulong, ctypes.c_int, ctypes.c_int, p, ctypes.c_int]
    x.XConvertSelection.argtypes = [p] + [ulong] * 5
    x.XGetWindowProperty.argtypes = [p, ulong, ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int, ulong,
                                     ctypes.POINTER(ulong), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ulong),
                                     ctypes.POINTER(ulong), ctypes.POINTER(p)]
    x.XSendEvent.argtypes = [p, ulong, ctypes.c_int, ctypes.c_long, p]
    x.XPending.argtypes = [p]
    x.XNextEvent.argtypes = [p, p]
    x.XFree.argtypes = [p]
    x.XFlush.argtypes = [p]
    x.XCloseDisplay.argtypes = [p]
    return x


@contextlib.contextmanager
def xlib(display):
    """libX11 and a connection to `display`, closed after."""
    x = libx11()
    connection = x.XOpenDisplay(display.encode())
    if not connection:
        raise Failed(f"cannot open the display {display}")
    try:
        yield x, connection
    finally:
        x.XCloseDisplay(connection)


def selection_owner(display, selection):
    """The window that owns `selection` on `display` (0: none), asked through libX11."""
    with xlib(display) as (x, connection):
        return x.XGetSelectionOwner(connection, x.XInternAtom(connection, selection.encode(), 0))


class ClientMessage(ctypes.Structure):
    """Xlib's XClientMessageEvent, padded to the size of an XEvent."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def ask_to_close(display, window):
    """_NET_CLOSE_WINDOW for `window` on `display`, sent to the root window as EWMH asks."""
    with xlib(display) as (x, connection):
        client_message, substructure_notify, substructure_redirect = 33, 1 << 19, 1 << 20
        event = ClientMessage(type=client_message, window=window, format=32,
                              message_type=x.XInternAtom(connection, b"_NET_CLOSE_WINDOW", 0))
        event.data[1] = 2  # from a pager: the window manager does what it is asked
        x.XSendEvent(connection, x.XDefaultRootWindow(connection), 0, substructure_notify | substructure_redirect,
                     ctypes.byref(event))
        x.XFlush(connection)
