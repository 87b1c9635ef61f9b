#!/usr/bin/env python3
"""The version bump of CONTRIBUTING.md's "Changing one thing", made as its row says in a copy of
this tree: each file the row names edited and nothing else, the copy's linux build made, and
`ctest -R package` passing there with the new version in the programs.

    version_bump.py --work DIR
"""

import argparse
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]
import design  # noqa: E402
import documents  # noqa: E402
import harness  # noqa: E402
from harness import check  # noqa: E402
from treecopy import copy_tree  # noqa: E402

ROW = "the version"
BUILD_WAIT = 1500  # seconds: the copy's build, most of it from the compiler cache
# How each file the row may name writes the version: (pattern, the version's numbers it takes).
FORMS = {
    "CMakeLists.txt": [(r"(project\(\w+ VERSION )([0-9.]+)", slice(0, 4))],
    "fleet/ansible_collections/tarnik/hwid/galaxy.yml": [(r"^(version: )([0-9.]+)", slice(0, 3))],
}


def row_files():
    """The files the row tells to edit: its code spans that are files of the tree."""
    rows = [r for r in re.findall(r"^\| (.+?) \| (.+?) \| (.+?) \|$", documents.read("CONTRIBUTING.md"), re.M)
            if r[0] == ROW]
    check(len(rows) == 1, f"CONTRIBUTING.md: {len(rows)} rows of 'Changing one thing' for {ROW!r}, not one")
    spans = re.findall(r"`([^`]+)`", rows[0][1])
    files = [s for s in spans if os.path.isfile(os.path.join(documents.SOURCE, s))]
    check(files, f"CONTRIBUTING.md: the row for {ROW!r} names no file of the tree: {spans}")
    unknown = [f for f in files if f not in FORMS]
    check(not unknown, f"CONTRIBUTING.md: the row for {ROW!r} names {unknown}, where this test does not know how the "
                       f"version is written (tests/docs/version_bump.py, FORMS)")
    return files


def bumped(version):
    """The next version of the third number, so that the library's file name changes too."""
    numbers = [int(n) for n in version.split(".")]
    numbers[2] += 1
    numbers[3:] = [0] * len(numbers[3:])
    return ".".join(map(str, numbers))


def edit(copy, name, new):
    path = os.path.join(copy, name)
    with open(path) as f:
        text = f.read()
    for pattern, numbers in FORMS[name]:
        text, n = re.subn(pattern, lambda m: m.group(1) + ".".join(new.split(".")[numbers]), text, count=1, flags=re.M)
        check(n == 1, f"{name}: no version written as {pattern!r}")
    with open(path, "w") as f:
        f.write(text)


def run(command, cwd, timeout):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("MAKE", "MFLAGS", "CTEST", "TARNIK_BUILD"))}
    started = time.monotonic()
    try:
        result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, timeout=timeout,
                                stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        raise harness.Failed(f"{' '.join(command)} did not end within {timeout} s")
    print(f"{' '.join(command)}: exit {result.returncode} after {time.monotonic() - started:.0f} s", flush=True)
    return result


def bump(work):
    """The row's files edited in a copy; the copy built; its package tests pass; its programs and
    packages carry the new version."""
    files = row_files()
    copy = os.path.join(work, "tree")
    copy_tree(copy)
    new = bumped(design.VERSION)
    for name in files:
        edit(copy, name, new)
    print(f"{design.VERSION} -> {new} in {', '.join(files)}", flush=True)
    for command in (["cmake", "--preset", "linux", "-DTARNIK_TESTS=ON", "-DTARNIK_BENCH=OFF"],
                    ["cmake", "--build", "--preset", "linux"]):
        result = run(command, copy, BUILD_WAIT)
        check(result.returncode == 0, f"{' '.join(command)} in the copy:\n{result.stdout[-3000:]}{result.stderr[-3000:]}")
    result = run(["ctest", "--preset", "linux", "-R", "package", "--output-on-failure"], copy, BUILD_WAIT)
    check(result.returncode == 0, f"ctest -R package in the copy after the bump:\n{result.stdout[-6000:]}")
    said = run([os.path.join(copy, "build", "linux", "tarnik-hwid"), "--version"], copy, 60).stdout.strip()
    check(said == f"tarnik-hwid {new}", f"the copy's tarnik-hwid --version: {said!r}, not the new version {new}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    return harness.run([("bump", lambda: bump(args.work))])


if __name__ == "__main__":
    sys.exit(main())
