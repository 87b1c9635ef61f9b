"""Wayland compositors for the window tests, each a scene (scene.py) of its own: weston, whose
X11 backend inside a private Xvfb gives it a seat (a keyboard, a pointer, hence a clipboard) and
whose headless backend has none; and sway, a wlroots compositor with the data-control protocol.
Their absence is said with the Debian package to install.
"""

import os
import re
import shutil
import subprocess

from harness import Failed, WAIT, check
from scene import Scene, holders, wait_for
from xdisplay import XDisplay, stop


class Weston(Scene):
    """weston with the program's environment for Wayland. Its X11 backend, inside a private Xvfb,
    gives it a seat with a keyboard and a pointer, hence a clipboard; its kiosk shell shows the
    window centred on its output, where a click can find it. The headless backend has no seat.
    The Xvfb has no window manager: one that frames or moves weston's window after the pointer
    entered it leaves weston's pointer off by the move (see click), and openbox, started just
    before weston, at times took the window over only late or never."""

    SOCKET = "tarnik-wayland"

    def __init__(self, shots, name, headless=False):
        super().__init__("tarnik-wayland-")
        self.shots, self.name, self.headless, self.weston = shots, name, headless, None

    def _start(self):
        base = self.base_env()
        argv = ["weston", "--no-config", "--socket=" + self.SOCKET, "--log=" + os.path.join(self.tmp, "weston.log")]
        if self.headless:
            env = base
            argv += ["--backend=headless-backend.so", "--width=800", "--height=600"]
        else:
            self.display = XDisplay(failure=Failed, base_env=base, window_manager=False).__enter__()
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

    def base_env(self):
        """This environment without another display's or style's settings, in the scene's folders."""
        base = {k: v for k, v in os.environ.items() if k not in ("QT_QPA_PLATFORM", "QT_STYLE_OVERRIDE",
                                                                  "QT_SCALE_FACTOR", "WAYLAND_DISPLAY")}
        base.update(XDG_RUNTIME_DIR=self.tmp, HOME=self.tmp)
        return base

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
        info = self.display_x(["xwininfo", "-id", self.window()])
        return tuple(int(re.search(name + r":\s+(-?\d+)", info).group(1))
                     for name in ("Absolute upper-left X", "Absolute upper-left Y"))

    def window(self):
        # weston names its window in _NET_WM_NAME only, which xdotool does not search.
        window = re.search(r"^\s*(0x[0-9a-f]+) \"Weston Compositor", self.display_x(["xwininfo", "-root", "-tree"]), re.M)
        check(window, "weston's window on the X display")
        return window.group(1)

    def display_x(self, argv):
        return subprocess.run(argv, env=self.display.env, capture_output=True, text=True, timeout=WAIT).stdout

    def click(self, x, y):
        """A click at x, y of weston's output. Weston's X11 backend follows the X pointer by its
        motion from where it last entered weston's window, and the pointer may have been inside
        the window before weston's output was there: it leaves the window first and enters it
        again at the place, so that weston takes the place from the entry."""
        left, top = self.output_origin()
        outside = (left - 1, top - 1) if left > 0 and top > 0 else (left + 800, top + 600)
        self.display_x(["xdotool", "mousemove", "--sync", str(outside[0]), str(outside[1]),
                        "mousemove", "--sync", str(left + x), str(top + y), "click", "1"])

    def screenshot(self, step):
        path = os.path.join(self.shots, f"{self.name}-{step}.png")
        self.display_x(["import", "-window", "root", path])

    def holders(self):
        """The pids of the holders serving this compositor's clients."""
        return holders(WAYLAND_DISPLAY=self.SOCKET, XDG_RUNTIME_DIR=self.tmp)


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
        base = self.base_env()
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
