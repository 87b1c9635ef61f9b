#!/usr/bin/env python3
"""The npm package's get() against the library's C call and against a child process a call.

  node.py BUILD

The package is packed from BUILD and installed into a project of its own, as in the tests. Each
round runs the C program (bench_node_c_get, the same static archive as the addon) and node with
the package, in turn (the order alternates), each timing batches of calls in its own process; the
figure is the median of the rounds' ratios, so that a busy moment of the shared machine hits both
alike. Then the console tool started once a call, as a Node program without the package does.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))
import npm_package  # noqa: E402

ROUNDS, CALLS, BATCHES, SPAWNS = 15, 300, 5, 40


def lines(command, cwd=None):
    r = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=600)
    if r.returncode != 0:
        sys.exit("node: %s failed: %s" % (command[0], r.stderr.strip()))
    return [float(x) for x in r.stdout.split()]


def main():
    build = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="tarnik-bench-node-") as work:
        tarball = npm_package.pack(os.path.join(work, "dist"), [build])
        project = os.path.join(work, "project")
        os.makedirs(project)
        with open(os.path.join(project, "package.json"), "w") as f:
            json.dump({"name": "bench", "version": "1.0.0", "private": True}, f)
        subprocess.run(["npm", "install", "--offline", "--no-package-lock", "--no-audit", "--no-fund", tarball],
                       cwd=project, check=True, capture_output=True, timeout=300)
        script = os.path.join(project, "get.mjs")
        with open(os.path.join(HERE, "get.mjs")) as source, open(script, "w") as f:
            f.write(source.read())
        c_program = [os.path.abspath(os.path.join(build, "bench", "node", "bench_node_c_get")), str(CALLS), str(BATCHES)]
        node_get = ["node", script, "get", str(CALLS), str(BATCHES)]
        node_async = ["node", script, "async", str(CALLS), str(BATCHES)]
        ratios, async_ratios, c_times, get_times, async_times = [], [], [], [], []
        for round_ in range(ROUNDS):
            order = [c_program, node_get, node_async] if round_ % 2 else [node_async, node_get, c_program]
            got = {tuple(command): statistics.median(lines(command, project)) for command in order}
            c, g, a = got[tuple(c_program)], got[tuple(node_get)], got[tuple(node_async)]
            c_times.append(c), get_times.append(g), async_times.append(a)
            ratios.append(g / c), async_ratios.append(a / c)
        ratio = statistics.median(ratios)
        print("get() %.1f us a call, the library's tarnik_hwid_get %.1f us: ratio %.3f (target <= 1.10)%s"
              % (statistics.median(get_times), statistics.median(c_times), ratio, "" if ratio <= 1.10 else "  ABOVE TARGET"))
        print("await getAsync() one at a time %.1f us a call: ratio %.3f to the C call (the thread pool's hand-over)"
              % (statistics.median(async_times), statistics.median(async_ratios)))
        spawn = statistics.median(lines(["node", script, "spawn", os.path.abspath(os.path.join(build, "tarnik-hwid")),
                                         str(SPAWNS)], project))
        print("the console tool started for each call (execFileSync) %.0f us a call: %.0f times get()"
              % (spawn, spawn / statistics.median(get_times)))


if __name__ == "__main__":
    main()
