#!/usr/bin/env python3
"""The time to collect the HWIDs of 50 crafted hosts with the playbook tarnik.hwid.collect, with
ansible's default forks (5) and with 25 (and with ssh pipelining, which spares the copy of the
module to each host), beside ansible doing nothing on each host but one ssh
round trip (`-m raw -a true`, the engine's own floor) and running a Python module that does nothing
(`-m ping`: what any module costs), with the same forks.

    collect.py TOOL TARBALL [HOSTS] [RUNS]

Each figure is the best of RUNS (3) runs, each from cold: the ssh connections ansible keeps open
between tasks (ControlPersist) are closed before each run, as they are when an administrator runs
it again later. Needs root (tests/fleet/hosts.py).
"""
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "fleet"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests"))
import hosts  # noqa: E402

# Collecting may cost at most this much more than a module doing nothing on each host.
BOUND = 1.2


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip().splitlines()[3].strip())
    tool, tarball = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    why = hosts.unable()
    if why:
        print("fleet: not measured: " + why)
        return 0
    with tempfile.TemporaryDirectory(prefix="tarnik-fleet-bench-") as work:
        fleet = hosts.Fleet(work)
        try:
            started = time.monotonic()
            for i in range(1, count + 1):
                fleet.add("pc-%03d" % i, "pc-%03d" % i, "02:78:00:00:%02x:%02x" % (i // 256, i % 256))
            made = time.monotonic() - started
            inventory = fleet.inventory({"tarnik_hwid_tool": tool, "tarnik_hwid_controller_tool": tool})
            collections = os.path.join(work, "collections")
            r = fleet.ansible("ansible-galaxy", ["collection", "install", "--offline", "-p", collections, tarball],
                              collections)
            if r.returncode != 0:
                sys.exit("fleet: ansible-galaxy collection install failed: " + r.stdout + r.stderr)
            print("fleet: %d hosts made in %.1f s (each its own namespaces and sshd); best of %d cold runs"
                  % (count, made, runs))
            print("%-72s %8s %8s" % ("", "best s", "median s"))
            ratios = []
            for forks, pipelining in ((None, False), (25, False), (25, True)):
                best = {}
                label = "forks %s" % (forks or "5 (default)") + (", pipelining" if pipelining else "")
                extra = (["--forks", str(forks)] if forks else []) + (["-e", "ansible_pipelining=true"] if pipelining else [])
                for what, program, args in (
                        ("one ssh round trip a host (-m raw -a true)", "ansible",
                         ["-i", inventory, "all", "-m", "raw", "-a", "true"] + extra),
                        ("a Python module doing nothing (-m ping)", "ansible",
                         ["-i", inventory, "all", "-m", "ping"] + extra),
                        ("collect (tarnik.hwid.collect)", "ansible-playbook",
                         ["-i", inventory, "tarnik.hwid.collect", "-e",
                          "tarnik_hwid_records=" + os.path.join(work, "records")] + extra)):
                    times = []
                    for _ in range(runs):
                        fleet.end_processes(fleet.controller)  # the kept ssh connections closed
                        t = time.monotonic()
                        r = fleet.ansible(program, args, collections, timeout=900)
                        times.append(time.monotonic() - t)
                        if r.returncode != 0:
                            sys.exit("fleet: %s failed (%d):\n%s%s" % (what, r.returncode, r.stdout[-3000:], r.stderr[-2000:]))
                    print("%-72s %8.2f %8.2f" % ("%s, %s" % (label, what), min(times), statistics.median(times)))
                    best[what] = min(times)
                ping, collect = best["a Python module doing nothing (-m ping)"], best["collect (tarnik.hwid.collect)"]
                ratios.append(collect / ping)
                print("%-72s %8.2f %s" % ("%s, collect / ping" % label, collect / ping,
                                          "within %.1f" % BOUND if collect / ping <= BOUND else "OVER %.1f" % BOUND))
            print("fleet: collect / ping at most %.2f (bound %.1f)" % (max(ratios), BOUND))
            collected = [c for c in os.listdir(os.path.join(work, "records")) if c != "latest"]
            print("fleet: %d collections written, %d records in the last" % (
                len(collected), len(os.listdir(os.path.join(work, "records", "latest", "hosts")))))
        finally:
            fleet.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
