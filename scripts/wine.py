#!/usr/bin/env python3
"""Windows programs under Wine, for the tests and the benchmarks: one environment, one session
(wineserver) per prefix, and the loader of the build's word size, named explicitly because
/usr/bin/wine prefers the 32-bit loader even where it cannot start.

  wine.py start LOADER PREFIX                    makes the prefix and starts the test run's session
  wine.py stop LOADER PREFIX                     ends it
"""

import contextlib
import os
import shutil
import subprocess
import sys
import tempfile

SESSION_SECONDS = 60  # a session's server outlives its last program this long
WAIT = 40             # seconds: the bound on a server command
# Where Windows programs read the computer's name; the session sets it from the host name.
COMPUTER_NAME_KEY = r"HKLM\System\CurrentControlSet\Control\ComputerName\ActiveComputerName"
# Wine's own programs by their path in the prefix: given a bare name, the loader starts them
# through start.exe, one Wine process more (seconds each under emulation).
WINEBOOT = r"C:\windows\system32\wineboot.exe"
REG = r"C:\windows\system32\reg.exe"


def environment(loader, prefix, base=None):
    """The environment of a Wine program: quiet, and without the Mono and Gecko installers."""
    env = dict(os.environ if base is None else base)
    env.update(WINELOADER=loader, WINEPREFIX=os.path.abspath(prefix))
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    return env


@contextlib.contextmanager
def shadow_prefix(prefix):
    """A prefix of its own that shares PREFIX's folders (drive C: among them) and has copies of its
    files: a session started on it gets a wineserver of its own, inside a namespace, say."""
    with tempfile.TemporaryDirectory(prefix="tarnik-prefix-") as shadow:
        for name in os.listdir(prefix):
            source = os.path.join(prefix, name)
            if os.path.isdir(source):
                os.symlink(source, os.path.join(shadow, name))
            else:
                shutil.copy2(source, shadow)
        yield shadow


def can_start(loader):
    """Whether this machine runs the loader at all (some kernels refuse 32-bit programs)."""
    try:
        return subprocess.run([loader, "--version"], capture_output=True, timeout=WAIT).returncode == 0
    except OSError:
        return False


class Session:
    """Programs of one prefix under one loader. `wrap` goes before every command (unshare, say);
    `base_env` is the environment to add Wine's to (a private display's, say)."""

    def __init__(self, loader, prefix, base_env=None, wrap=()):
        self.loader, self.prefix = loader, os.path.abspath(prefix)
        self.env = environment(loader, prefix, base_env)
        self.wrap = list(wrap)

    def command(self, program, *arguments):
        return self.wrap + [self.loader, program, *arguments]

    def run(self, program, *arguments, timeout=2 * WAIT, text=False, **kwargs):
        """Runs a program to its end; its output is captured unless redirected."""
        for stream in ("stdin", "stdout", "stderr"):
            kwargs.setdefault(stream, subprocess.DEVNULL if stream == "stdin" else subprocess.PIPE)
        if text:
            kwargs.update(text=True, encoding="utf-8", errors="replace")
        return subprocess.run(self.command(program, *arguments), env=self.env, timeout=timeout, **kwargs)

    def popen(self, program, *arguments, **kwargs):
        return subprocess.Popen(self.command(program, *arguments), env=self.env, **kwargs)

    def server(self, *arguments):
        return subprocess.run(self.wrap + ["wineserver", *arguments], env=self.env, timeout=WAIT,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode

    def start(self):
        """Makes the prefix and starts a server that stays a while after the last program, so that
        each program does not pay for a server start; any server left from before goes first.
        The services started here outlive this call: they must not hold the caller's pipes."""
        self.stop()
        self.server("-p", str(SESSION_SECONDS))
        self.boot()
        self.add_fonts()

    def join(self):
        """Joins the session running in this prefix, or starts one (a server that is already
        running refuses to start a second): the tests of one run share a session, and each start
        costs seconds here and most of a minute in an emulator."""
        if not os.path.exists(os.path.join(self.prefix, "system.reg")):
            self.start()
        elif self.server("-p", str(SESSION_SECONDS)) == 0:
            # A new server: its services are started here, away from the caller's pipes.
            self.boot()

    def boot(self):
        """Starts the session's services; makes the prefix first if there is none. Among them the
        desktop (explorer), which winemenubuilder's start makes: started later by a test's first
        window, it would hold that test's output pipe open for many seconds after the test."""
        made = os.path.exists(os.path.join(self.prefix, "system.reg"))
        self.run(WINEBOOT if made else "wineboot", "--init", timeout=300, stdout=subprocess.DEVNULL,
                 stderr=subprocess.DEVNULL)

    def name_computer(self, name, timeout=2 * WAIT):
        """Names the computer as Windows programs read it, in this session's registry."""
        return self.run(REG, "add", COMPUTER_NAME_KEY, "/v", "ComputerName", "/d", name, "/f", timeout=timeout)

    def stop(self):
        self.server("-k")
        self.server("-w")

    def add_fonts(self):
        """Wine's own Tahoma sits in its data folder, which some Wine builds do not read: give the
        prefix a copy in its Fonts folder, where Windows keeps it."""
        fonts = os.path.join(self.prefix, "drive_c", "windows", "Fonts")
        for name in ("tahoma.ttf", "tahomabd.ttf"):
            source = os.path.join("/usr/share/wine/fonts", name)
            if os.path.isdir(fonts) and os.path.exists(source) and not os.path.exists(os.path.join(fonts, name)):
                shutil.copy2(source, fonts)


def main():
    if len(sys.argv) == 4 and sys.argv[1] in ("start", "stop"):
        session = Session(*sys.argv[2:4])
        session.start() if sys.argv[1] == "start" else session.stop()
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
