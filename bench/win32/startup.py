#!/usr/bin/env python3
"""Start-up of GetMyTARNIK_ID.exe against bench-minimal-window.exe: from process start until the
window is visible and the clipboard holds the 32 characters, measured inside Wine by
bench-startup.exe, the programs taking turns; the same yardstick with the program's manifest
and common controls 6 loaded tells what those cost. Also their peak working sets."""

import argparse
import json
import os
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "win32"))
from window_scenarios import Display, Failure, Wine, prepare_prefix  # noqa: E402

TARGET_RATIO = 1.25


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    program = os.path.join(build, "GetMyTARNIK_ID.exe")
    minimal = os.path.join(build, "bench-minimal-window.exe")
    minimal_v6 = os.path.join(build, "bench-minimal-window-v6.exe")
    launcher = os.path.join(build, "bench-startup.exe")
    programs = [program, minimal, minimal_v6]
    for path in programs + [launcher]:
        if not os.path.exists(path):
            print(f"missing {path}: build the win32 preset first (make bench does)")
            return 1

    class Options:
        wine_run = os.path.join(ROOT, "cmake", "wine-run.sh")
        prefix = os.path.join(build, "wineprefix")
        probe = None
    with Display() as display:
        wine = Wine(Options, display)
        if not os.path.isdir(Options.prefix):
            wine.run("wineboot", "--init")
        prepare_prefix(Options, display)
        try:
            wine.end()
            # The first round starts the Wine session and fills the caches; it is not counted.
            wine.run(launcher, "1", *map(windows_path, programs))
            done = wine.run(launcher, str(args.runs), *map(windows_path, programs))
        finally:
            wine.end()
    results = json.loads(done.stdout)
    ours, base, base_v6 = (results[windows_path(p).replace("\\", "/")] for p in programs)
    if min(ours["ms"] + base["ms"] + base_v6["ms"]) < 0:
        print("a start did not complete:", results)
        return 1
    ours_ms, base_ms, v6_ms = (statistics.median(r["ms"]) for r in (ours, base, base_v6))
    ratio = ours_ms / base_ms
    mib = 1024 * 1024
    print(f"start-up to window shown and HWID on the clipboard, median of {args.runs} runs under Wine:")
    print(f"  GetMyTARNIK_ID {ours_ms:.1f} ms, minimal window {base_ms:.1f} ms: ratio {ratio:.2f} "
          f"(target at most {TARGET_RATIO}: {'met' if ratio <= TARGET_RATIO else 'missed'})")
    print(f"  minimal window with the manifest and common controls 6 {v6_ms:.1f} ms: ratio {ours_ms / v6_ms:.2f}")
    print("peak working set: " + ", ".join(f"{name} {max(r['peak_working_set']) / mib:.1f} MiB" for name, r in
                                         (("GetMyTARNIK_ID", ours), ("minimal", base), ("minimal with common controls 6", base_v6))))
    print(f"executable: {os.path.getsize(program) / 1024:.0f} KiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
