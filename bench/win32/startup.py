#!/usr/bin/env python3
"""Start-up of GetMyTARNIK_ID.exe against its floor, bench-minimal-window-work.exe, a plain Win32
program that does the same work (the same manifest, an edit and a static control in the window's
faces, the four facts asked plainly, the clipboard put): from process start until the window is
visible and the clipboard holds the 32 characters, measured inside Wine by bench-startup.exe, the
programs taking turns. The bare window, and the bare window with the manifest and common controls
6 loaded, tell what those cost. Also their peak working sets.

The machine is shared and Wine's start-up times scatter widely, so the figure is the median of
the ratios within each round (the programs of one round see the same load), with the spread
between the quartiles; a few rounds first warm Wine and the disk caches and are not counted."""

import argparse
import json
import os
import statistics
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests"))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from wine import Session, can_start  # noqa: E402
from xdisplay import XDisplay  # noqa: E402

TARGET_RATIO, TARGET_MEMORY = 1.05, 1.05


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def quartiles(values):
    """The first quartile, the median and the third quartile."""
    q1, q2, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return q1, q2, q3


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--loader", required=True, help="the Wine loader of the build's word size")
    # A start under Wine scatters by 10 to 20 % between rounds; the median of 101 rounds moves by
    # about two percent from run to run.
    parser.add_argument("--runs", type=int, default=101)
    parser.add_argument("--warmup", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if not can_start(args.loader):
        print(f"skipped: this machine does not run the programs of {args.build} ({args.loader} cannot start)")
        return 0
    program = os.path.join(build, "GetMyTARNIK_ID.exe")
    minimal = os.path.join(build, "bench-minimal-window.exe")
    minimal_v6 = os.path.join(build, "bench-minimal-window-v6.exe")
    work = os.path.join(build, "bench-minimal-window-work.exe")
    launcher = os.path.join(build, "bench-startup.exe")
    programs = [program, work, minimal, minimal_v6]
    for path in programs + [launcher]:
        if not os.path.exists(path):
            print(f"missing {path}: build the Windows presets first (make bench does)")
            return 1

    with XDisplay() as display:
        wine = Session(args.loader, os.path.join(build, "wineprefix"), base_env=display.env)
        try:
            wine.start()
            # The warm-up rounds start the Wine session and fill the caches; they are not counted.
            # A round starts each program once; a start takes well under 3 s, or counts as failed at 60 s.
            wine.run(launcher, str(args.warmup), *map(windows_path, programs), timeout=args.warmup * 600)
            done = wine.run(launcher, str(args.runs), *map(windows_path, programs), timeout=args.runs * 600)
        finally:
            wine.stop()
    results = json.loads(done.stdout)
    ours, floor, base, base_v6 = (results[windows_path(p).replace("\\", "/")] for p in programs)
    if min(ours["ms"] + floor["ms"] + base["ms"] + base_v6["ms"]) < 0:
        print("a start did not complete:", results)
        return 1
    print(f"start-up to window shown and HWID on the clipboard, {args.runs} rounds under Wine "
          f"(median, quartiles):")
    named = (("GetMyTARNIK_ID", ours), ("floor: the same work done plainly", floor), ("minimal window", base),
             ("minimal window, manifest and common controls 6", base_v6))
    for name, r in named:
        low, mid, high = quartiles(r["ms"])
        print(f"  {name}: {mid:.1f} ms ({low:.1f}-{high:.1f})")
    for name, r in named[1:]:
        low, mid, high = quartiles([a / b for a, b in zip(ours["ms"], r["ms"])])
        print(f"  ratio to the {name}: {mid:.2f} ({low:.2f}-{high:.2f}); of the medians "
              f"{statistics.median(ours['ms']) / statistics.median(r['ms']):.2f}")
    ratio = statistics.median([a / b for a, b in zip(ours["ms"], floor["ms"])])
    mib = 1024 * 1024
    memory = statistics.median([a / b for a, b in zip(ours["peak_working_set"], floor["peak_working_set"])])
    print("peak working set (median): " + ", ".join(f"{name} {statistics.median(r['peak_working_set']) / mib:.1f} MiB"
                                                 for name, r in named))
    # Each step adds one thing to the one before; the figure is the median of the differences
    # within the rounds.
    print("  where the time goes (median of the differences within a round):")
    steps = [("Wine, the display and a bare window", None, base),
             ("the manifest: common controls 6 and their theme, DPI awareness", base, base_v6),
             ("the work: an edit and a static control in the window's faces, the four facts, the clipboard", base_v6,
              floor),
             ("the window's own: its icon, style, fitted face, layout, subclassed controls, accessibility, "
              "Glossy painting", floor, ours)]
    for what, before, after in steps:
        if before is None:
            ms = statistics.median(after["ms"])
        else:
            ms = statistics.median([a - b for a, b in zip(after["ms"], before["ms"])])
        print(f"    {ms:6.1f} ms  {what}")
    met = ratio <= TARGET_RATIO and memory <= TARGET_MEMORY
    print(f"  against the floor: start-up ratio {ratio:.2f}, peak working set ratio {memory:.2f} "
          f"({'within' if met else 'outside'} the targets {TARGET_RATIO} and {TARGET_MEMORY})")
    print(f"executable: {os.path.getsize(program) / 1024:.0f} KiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
