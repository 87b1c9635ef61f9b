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

    def __init__(self, dpi=96, failure=RuntimeError, base_env=None, window_manager=True):
        self.dpi, self.failure, self.window_manager = dpi, failure, window_manager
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
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
             "-dpi", str(self.dpi)], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
        if not self.window_manager:
            opened = subprocess.run(["xprop", "-root", "-len", "0", "RESOURCE_MANAGER"], env=self.env,
                                    capture_output=True, text=True, timeout=WAIT)
            if opened.returncode != 0:
                raise self.failure(f"display :{self.number}: {opened.stderr.strip()}")
            return

        log = tempfile.TemporaryFile()
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + WAIT
        while True:
            if self.wm.poll() is not None or self.xvfb.poll() is not None:
                log.seek(0)
                raise self.failure(f"display :{self.number}: {log.read().decode(errors='replace').strip()}")
            root = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                  capture_output=True, text=True, timeout=WAIT)
            if "window id" in root.stdout:
                return
            if time.monotonic() > deadline:
                raise self.failure("gave up waiting for openbox")
            time.sleep(0.05)
