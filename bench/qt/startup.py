#!/usr/bin/env python3
"""Runs get-my-tarnik-id and the minimal Qt window programs alternately under one Xvfb + openbox
and prints medians and ratios: start-up (process start until the window is on the screen and,
for ours, the HWID on the clipboard) and peak resident memory."""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from xdisplay import XDisplay  # noqa: E402

RUNS = 31
TARGET_TIME, TARGET_MEMORY = 1.10, 1.05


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
        base = dict(os.environ, XDG_RUNTIME_DIR=tmp, HOME=tmp)
        for variable in ("QT_QPA_PLATFORM", "QT_STYLE_OVERRIDE"):
            base.pop(variable, None)
        with XDisplay(base_env=base) as display:
            env = display.env
            # A first round warms the page cache; then rounds alternate so all see the same machine.
            for round_number in range(args.runs + 1):
                for name, path in programs.items():
                    result = measure(probe, path, env, hwid if name == "get-my-tarnik-id" else None)
                    if round_number:
                        results[name].append(result)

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
