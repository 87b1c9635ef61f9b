#!/usr/bin/env python3
"""The resident memory of get-my-tarnik-id-holder holding the HWID on an X display of its own:
idle, then after each load of requests from the tests' client (tests/qt/holder/hostile-x11.c), with
the peak during it and whether every request was answered with the HWID.

Each request is one event the X server hands the holder; libxcb keeps every event that comes
while the holder waits for the server (a reply, or room to write), some 80 bytes each. So the
peak grows with what the clients have under way at once, not with how many requests there are,
and after the load the holder gives the heap back to the system."""

import argparse
import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from xdisplay import XDisplay  # noqa: E402

# (what, clients, requests from each, under way at once from each, MULTIPLE only)
LOADS = [
    ("a burst of 10,000 requests from 50 clients", 50, 200, 8, False),
    ("200,000 MULTIPLE requests from 100 clients, each waiting for its answers 8 at a time", 100, 2000, 8, True),
    ("200,000 MULTIPLE requests from 100 clients, each asking all at once", 100, 2000, 2000, True),
]


def memory(pid):
    """(resident, peak) in KiB."""
    with open(f"/proc/{pid}/status") as f:
        status = f.read()
    return tuple(int(re.search(name + r":\s+(\d+) kB", status).group(1)) for name in ("VmRSS", "VmHWM"))


def reset_peak(pid):
    # Writing 5 to clear_refs resets VmHWM (Linux 4.0 and later).
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/linux")
    args = parser.parse_args()
    holder = os.path.join(args.build, "get-my-tarnik-id-holder")
    client = os.path.join(args.build, "tests/qt/tarnik-hostile-x11")
    for path in (holder, client):
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is missing: run `make bench`, which builds it")
    hwid = subprocess.run([os.path.join(args.build, "tarnik-hwid")], capture_output=True, text=True,
                          check=True).stdout.strip()
    status = 0
    with XDisplay() as display:
        proc = subprocess.Popen([holder], env=display.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            proc.stdin.write(f"{hwid}\n0\n".encode())
            proc.stdin.close()
            if proc.stdout.read(1) != b"H":
                sys.exit("the holder did not take the clipboard")
            time.sleep(0.5)
            rss, _ = memory(proc.pid)
            print(f"the holder idle, holding the HWID: {rss / 1024:.1f} MiB resident")
            for what, clients, requests, at_once, multiple in LOADS:
                reset_peak(proc.pid)
                argv = [client, "burst", str(clients), str(requests), str(at_once), hwid] + (["multiple"] if multiple else [])
                result = subprocess.run(argv, env=display.env, capture_output=True, text=True, timeout=600)
                figures = json.loads(result.stdout) if result.stdout.strip() else {}
                # The heap goes back once no request came for a moment (200 ms).
                time.sleep(0.5)
                rss, peak = memory(proc.pid)
                answered = figures.get("right", 0) == figures.get("asked", -1) == clients * requests
                status |= 0 if answered and result.returncode == 0 else 1
                print(f"{what}: {figures.get('right', 0)} of {clients * requests} answered with the HWID in "
                      f"{figures.get('ms', 0) / 1000:.1f} s; peak {peak / 1024:.1f} MiB, "
                      f"after it {rss / 1024:.1f} MiB resident")
        finally:
            proc.kill()
            proc.wait()
    return status


if __name__ == "__main__":
    sys.exit(main())
