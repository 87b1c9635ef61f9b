"""A private X display for the window tests and benchmarks: Xvfb on whatever number is free,
managed by openbox. Every process started here is ended on exit, also after a failed start."""

import os
import select
import subprocess
import tempfile
import time

from harness import WAIT


def stop(process, timeout=10):
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout)


class XDisplay:
    """`env` is the environment for X clients on the display. Failures raise `failure`. Without
    `window_manager` the display has no openbox."""

    def __init__(self, dpi=96, failure=RuntimeError, base_env=None, window_manager=True, authority=None):
        """With `authority`, a file name, the server admits only clients that have its cookie, kept
        in that file as X clients read it; `env` names no XAUTHORITY then, so that a client finds it
        by itself (HOME/.Xauthority) or is told."""
        self.dpi, self.failure, self.window_manager, self.authority = dpi, failure, window_manager, authority
        self.base_env = dict(os.environ if base_env is None else base_env)
        self.xvfb = self.wm = None

    def __enter__(self):
        # Other X servers may come and go on this machine at the same time; a display that a
        # client cannot open is given up and another one taken.
        for _ in range(5):
            try:
                self._start()
                return self
            except self.failure as error:
                self.__exit__()
                print(f"  display not usable ({error}), trying another", flush=True)
            except BaseException:
                self.__exit__()
                raise
        raise self.failure("no usable X display")

    def __exit__(self, *exc):
        stop(self.wm)
        stop(self.xvfb)
        self.xvfb = self.wm = None

    def _start(self):
        read, write = os.pipe()
        access = []
        if self.authority:
            # The server's own copy, beside the clients' file; the cookie never on a command line.
            self.cookie = os.urandom(16)
            server_file = self.authority + ".server"
            write_authority(server_file, "0", self.cookie)
            access = ["-auth", server_file]
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
             "-dpi", str(self.dpi)] + access, pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        deadline = time.monotonic() + WAIT
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read], [], [], 0.5)
            chunk = os.read(read, 16) if ready else b""
            if ready and not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            raise self.failure("Xvfb did not say its display number")
        self.number = number.decode().strip()
        self.env = dict(self.base_env, DISPLAY=":" + self.number)
        for variable in ("WAYLAND_DISPLAY", "XAUTHORITY"):
            self.env.pop(variable, None)
        if self.authority:
            write_authority(self.authority, self.number, self.cookie)
            # The display's own clients (openbox, the checks below) are told where it is.
            self.own_env = dict(self.env, XAUTHORITY=self.authority)
        else:
            self.own_env = self.env
        if not self.window_manager:
            opened = subprocess.run(["xprop", "-root", "-len", "0", "RESOURCE_MANAGER"], env=self.own_env,
                                    capture_output=True, text=True, timeout=WAIT)
            if opened.returncode != 0:
                raise self.failure(f"display :{self.number}: {opened.stderr.strip()}")
            return

        log = tempfile.TemporaryFile()
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.own_env, stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + WAIT
        while True:
            if self.wm.poll() is not None or self.xvfb.poll() is not None:
                log.seek(0)
                raise self.failure(f"display :{self.number}: {log.read().decode(errors='replace').strip()}")
            root = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.own_env,
                                  capture_output=True, text=True, timeout=WAIT)
            if "window id" in root.stdout:
                return
            if time.monotonic() > deadline:
                raise self.failure("gave up waiting for openbox")
            time.sleep(0.05)


def write_authority(path, number, cookie):
    """An X authority file of one MIT-MAGIC-COOKIE-1 entry for display `number` from any host, in
    the format libXau reads (big-endian lengths), readable by its owner only."""
    def counted(data):
        return len(data).to_bytes(2, "big") + data
    family_wild = 0xffff
    entry = family_wild.to_bytes(2, "big") + counted(b"") + counted(number.encode()) \
        + counted(b"MIT-MAGIC-COOKIE-1") + counted(cookie)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(entry)
