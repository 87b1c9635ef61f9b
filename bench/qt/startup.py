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
            # A first round warms the page cache. The order rotates each round, so that none is
            # always first after the pause or right behind another.
            names = list(programs)
            for round_number in range(args.runs + 1):
                shift = round_number % len(names)
                for name in names[shift:] + names[:shift]:
                    result = measure(probe, programs[name], env, hwid if name == "get-my-tarnik-id" else None)
                    if round_number:
                        results[name].append(result)

    # The machine is shared: programs of one round see the same load, so the figure is the median
    # of the ratios within each round, with the quartiles around it.
    print(f"{args.runs} alternating rounds under Xvfb + openbox (median, quartiles)")
    for name, rs in results.items():
        print(f"  {name:40} start-up {statistics.median(r[0] for r in rs):6.1f} ms   "
              f"peak memory {statistics.median(r[1] for r in rs) / 1024:5.1f} MiB")
    ours = results["get-my-tarnik-id"]
    for name in list(programs)[1:]:
        figures = []
        for what, index in (("start-up", 0), ("peak memory", 1)):
            low, mid, high = statistics.quantiles([a[index] / b[index] for a, b in zip(ours, results[name])], n=4)
            figures.append((what, low, mid, high))
        (_, _, time_ratio, _), (_, _, memory_ratio, _) = figures
        verdict = "within" if time_ratio <= TARGET_TIME and memory_ratio <= TARGET_MEMORY else "outside"
        print(f"against the {name}: " + ", ".join(f"{what} ratio {mid:.2f} ({low:.2f}-{high:.2f})"
                                                   for what, low, mid, high in figures)
              + f" ({verdict} the targets {TARGET_TIME} and {TARGET_MEMORY})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
