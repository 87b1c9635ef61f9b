#!/usr/bin/env python3
"""Runs get-my-tarnik-id and the minimal Qt window programs alternately under one Xvfb + openbox
and prints medians and ratios: start-up (process start until the window is on the screen and,
where it puts one, the HWID on the clipboard) and peak resident memory, against the floor (a
minimal program doing the window's work: the same field, caption, faces and HWID on the
clipboard), and where the time goes, step by step from the bare window to ours; each also in
processor time, which does not wait on the rest of the machine. Then what the close costs: the
time from the close to the program's end (it waits for the holder that keeps the HWID on the
clipboard), and the holder's peak resident memory after it served pastes."""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from xdisplay import XDisplay  # noqa: E402

# One start scatters by 10 % and more between rounds on a shared machine; the median of this many
# rounds moves by about a percent from run to run.
RUNS = 101
TARGET_TIME, TARGET_MEMORY = 1.05, 1.05
TARGET_HOLDER_MIB = 8
HOLDER = "get-my-tarnik-id-holder"
FLOOR = "floor: the same work in a minimal window"
# Whose clipboard put the probe waits for.
PUTS = ("get-my-tarnik-id", FLOOR)


def measure(probe, program, env, clipboard=None, servers=()):
    command = [probe] + (["--clipboard", clipboard] if clipboard else [])
    for pid in servers:
        command += ["--cpu-of", str(pid)]
    command += ["--", program]
    out = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        sys.exit(f"{' '.join(command)}: {out.stderr.strip()}")
    ms, rss, status, close_ms, cpu_ms = out.stdout.split()
    if status != "0":
        sys.exit(f"{program} exited with {status}")
    return float(ms), int(rss), float(close_ms), float(cpu_ms)


def measure_all(args, programs, probe, hwid, display, results):
    env, servers = display.env, (display.xvfb.pid, display.wm.pid)
    # A first round warms the page cache. The order rotates each round, so that none is always
    # first after the pause or right behind another.
    names = list(programs)
    for round_number in range(args.runs + 1):
        shift = round_number % len(names)
        for name in names[shift:] + names[:shift]:
            result = measure(probe, programs[name], env, hwid if name in PUTS else None, servers)
            if round_number:
                results[name].append(result)
    # The probe takes the clipboard before each program it starts, which ends the holder of the
    # run before: one more run of ours leaves one.
    measure(probe, programs["get-my-tarnik-id"], env, hwid)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/linux")
    parser.add_argument("--runs", type=int, default=RUNS)
    args = parser.parse_args()
    programs = {
        "get-my-tarnik-id": os.path.join(args.build, "get-my-tarnik-id"),
        FLOOR: os.path.join(args.build, "bench/qt/tarnik-qt-minimal-work"),
        "minimal window with field and caption": os.path.join(args.build, "bench/qt/tarnik-qt-minimal-text"),
        "minimal window": os.path.join(args.build, "bench/qt/tarnik-qt-minimal"),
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
        # A desktop has a session bus; without one Qt's accessibility bridge forks to look for
        # dbus-launch at every start, in both programs, and the time scatters.
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                "--address=unix:dir=" + tmp], env=base, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
        base["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        try:
            with XDisplay(base_env=base) as display:
                measure_all(args, programs, probe, hwid, display, results)
                holder = holder_peak(display.env)
        finally:
            bus.terminate()
            bus.wait(10)

    # The machine is shared: programs of one round see the same load, so the figure is the median
    # of the ratios within each round, with the quartiles around it.
    print(f"{args.runs} alternating rounds under Xvfb + openbox (median, quartiles)")
    for name, rs in results.items():
        print(f"  {name:40} start-up {statistics.median(r[0] for r in rs):6.1f} ms   "
              f"peak memory {statistics.median(r[1] for r in rs) / 1024:5.1f} MiB   "
              f"processor {statistics.median(r[3] for r in rs):5.1f} ms")
    ours = results["get-my-tarnik-id"]
    for name in list(programs)[1:]:
        figures = []
        # The processor time until the window shows (the program's, the X server's and the
        # window manager's) does not wait on the rest of the machine: it tells the work apart
        # where a start's time scatters.
        for what, index in (("start-up", 0), ("peak memory", 1), ("processor time", 3)):
            low, mid, high = statistics.quantiles([a[index] / b[index] for a, b in zip(ours, results[name])], n=4)
            figures.append((what, low, mid, high))
        (_, _, time_ratio, _), (_, _, memory_ratio, _), _ = figures
        verdict = ""
        if name == FLOOR:
            met = time_ratio <= TARGET_TIME and memory_ratio <= TARGET_MEMORY
            verdict = f" ({'within' if met else 'OUTSIDE'} the targets {TARGET_TIME} and {TARGET_MEMORY})"
        print(f"against the {name}: " + ", ".join(f"{what} ratio {mid:.2f} ({low:.2f}-{high:.2f})"
                                                   for what, low, mid, high in figures) + verdict)
    # Each step adds one thing to the one before; the figure is the median of the differences
    # within the rounds.
    print("where the time goes (median of the differences within a round; start-up, then processor time):")
    steps = [("Qt, the display and a bare window", None, "minimal window"),
             ("the field and the caption in the window's faces (fonts found, loaded, laid out)", "minimal window",
              "minimal window with field and caption"),
             ("the HWID computed and put on the clipboard", "minimal window with field and caption", FLOOR),
             ("the window's own: its style, icon, accessibility, fitted face and layout", FLOOR, "get-my-tarnik-id")]
    for what, before, after in steps:
        figures = []
        for index in (0, 3):
            if before is None:
                figures.append(statistics.median(r[index] for r in results[after]))
            else:
                figures.append(statistics.median(a[index] - b[index] for a, b in zip(results[after], results[before])))
        print(f"  {figures[0]:6.1f} ms {figures[1]:6.1f} ms  {what}")
    closes = [r[2] for r in ours]
    low, mid, high = statistics.quantiles(closes, n=4)
    print(f"get-my-tarnik-id from the close to its end (the holder started and holding): {mid:.1f} ms "
          f"({low:.1f}-{high:.1f}), at most {max(closes):.1f} ms")
    verdict = "within" if holder / 1024 < TARGET_HOLDER_MIB else "outside"
    print(f"the holder's peak memory after serving pastes: {holder / 1024:.1f} MiB ({verdict} the target "
          f"{TARGET_HOLDER_MIB} MiB)")
    return 0


def holder_peak(env):
    """The peak resident memory (KiB) of the holder the last window left, after it served a few
    pastes; the holder is ended by another copy, as in use."""
    pids = []
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit() and os.path.basename(os.readlink(f"/proc/{entry}/exe")) == HOLDER:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if ("DISPLAY=" + env["DISPLAY"]).encode() in f.read().split(b"\0"):
                        pids.append(int(entry))
        except OSError:
            continue
    if len(pids) != 1:
        sys.exit(f"one holder should keep the HWID after the last window, found {pids}")
    for target in ("TARGETS", "UTF8_STRING", "STRING", "TEXT") * 5:
        subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-o"], env=env, capture_output=True,
                       timeout=30, check=True)
    with open(f"/proc/{pids[0]}/status") as f:
        peak = int(re.search(r"^VmHWM:\s+(\d+) kB", f.read(), re.M).group(1))
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], env=env, input=b"bench done", timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return peak


if __name__ == "__main__":
    sys.exit(main())
