#!/usr/bin/env python3
"""Runs get-my-tarnik-id and the minimal Qt window programs alternately under one Xvfb + openbox
and prints medians and ratios: start-up (process start until the window is on the screen and,
for ours, the HWID on the clipboard) and peak resident memory."""

import argparse
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 31
TARGET_TIME, TARGET_MEMORY = 1.15, 1.10


def start_x(env):
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_fd], [], [], 20)
        chunk = os.read(read_fd, 16) if ready else b""
        if not chunk:
            xvfb.kill()
            sys.exit("Xvfb did not start")
        number += chunk
    os.close(read_fd)
    env["DISPLAY"] = ":" + number.decode().strip()
    openbox = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        root = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True, text=True)
        if "window id" in root.stdout:
            break
        time.sleep(0.05)
    return [openbox, xvfb]


def measure(probe, program, env, clipboard=None):
    command = [probe] + (["--clipboard", clipboard] if clipboard else []) + ["--", program]
    out = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        sys.exit(f"{' '.join(command)}: {out.stderr.strip()}")
    ms, rss, status = out.stdout.split()
    if status != "0":
        sys.exit(f"{program} exited with {status}")
    return float(ms), int(rss)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/linux")
    parser.add_argument("--runs", type=int, default=RUNS)
    args = parser.parse_args()
    programs = {
        "get-my-tarnik-id": os.path.join(args.build, "get-my-tarnik-id"),
        "minimal window": os.path.join(args.build, "bench/qt/tarnik-qt-minimal"),
        "minimal window with field and caption": os.path.join(args.build, "bench/qt/tarnik-qt-minimal-text"),
    }
    probe = os.path.join(args.build, "bench/qt/tarnik-startup-probe")
    for path in list(programs.values()) + [probe]:
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is missing: run `make bench`, which builds it")
    hwid = subprocess.run([os.path.join(args.build, "tarnik-hwid")], capture_output=True, text=True,
                          check=True).stdout.strip()

    results = {name: [] for name in programs}
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, XDG_RUNTIME_DIR=tmp, HOME=tmp)
        for variable in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_STYLE_OVERRIDE"):
            env.pop(variable, None)
        procs = start_x(env)
        try:
            # A first round warms the page cache; then rounds alternate so all see the same machine.
            for round_number in range(args.runs + 1):
                for name, path in programs.items():
                    result = measure(probe, path, env, hwid if name == "get-my-tarnik-id" else None)
                    if round_number:
                        results[name].append(result)
        finally:
            for proc in procs:
                proc.kill()
                proc.wait()

    medians = {name: (statistics.median(r[0] for r in rs), statistics.median(r[1] for r in rs))
               for name, rs in results.items()}
    print(f"median of {args.runs} alternating runs under Xvfb + openbox")
    for name, (ms, kib) in medians.items():
        print(f"  {name:40} start-up {ms:6.1f} ms   peak memory {kib / 1024:5.1f} MiB")
    ours = medians["get-my-tarnik-id"]
    for name in list(programs)[1:]:
        time_ratio, memory_ratio = ours[0] / medians[name][0], ours[1] / medians[name][1]
        verdict = "within" if time_ratio <= TARGET_TIME and memory_ratio <= TARGET_MEMORY else "outside"
        print(f"against the {name}: start-up ratio {time_ratio:.2f}, peak memory ratio {memory_ratio:.2f} "
              f"({verdict} the targets {TARGET_TIME} and {TARGET_MEMORY})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
