#!/usr/bin/env python3
"""The ABI of libtarnik-hwid.so.1 held against its description in the tree (abigail-tools).

  abi.py check ABIDW ABIDIFF LIBRARY HEADERS DESCRIPTION WORK
      a change that breaks callers built against the description fails (a function or variable
      removed or changed, a type changed under them, another soname); one that only adds passes
  abi.py write ABIDW LIBRARY HEADERS DESCRIPTION
      writes the description anew, after an addition was accepted

A break is never written over: the soname's number goes up with it, and the description with it.
"""
import os
import re
import subprocess
import sys


def describe(abidw, library, headers, out):
    # Only the types the public header declares, without the build's folders (the description
    # does not change with the place of the tree).
    r = subprocess.run([abidw, "--headers-dir", headers, "--drop-private-types", "--no-corpus-path",
                        "--no-comp-dir-path", "--short-locs", "--out-file", out, library],
                       capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit("abidw failed: %s" % r.stderr)


SUMMARY = re.compile(r"(Functions|Variables) changes summary: (\d+) Removed, (\d+) Changed(?: \(\d+ filtered out\))?, (\d+) Added")


def verdict(code, report):
    """(accepted, why) from abidiff's exit status and report."""
    # abidiff's status is a bit set: 1 an error, 2 a wrong use, 4 a change, 8 an incompatible change.
    if code & 3:
        return False, "abidiff could not compare (status %d)" % code
    if code & 8:
        return False, "an incompatible change (status %d)" % code
    if code == 0:
        return True, "the same ABI"
    if "SONAME changed" in report or "architecture changed" in report:
        return False, "the soname or the architecture changed"
    counts = SUMMARY.findall(report)
    if len(counts) < 2:
        return False, "a change abidiff describes in no summary"
    broken = [kind for kind, removed, changed, _ in counts if int(removed) or int(changed)]
    if broken:
        return False, "%s removed or changed" % " and ".join(k.lower() for k in broken)
    return True, "only additions: %s" % ", ".join("%s %s added" % (added, kind.lower()) for kind, _, _, added in counts)


def check(abidw, abidiff, library, headers, description, work):
    os.makedirs(work, exist_ok=True)
    current = os.path.join(work, "libtarnik-hwid.abi")
    describe(abidw, library, headers, current)
    r = subprocess.run([abidiff, description, current], capture_output=True, text=True)
    print(r.stdout, end="")
    accepted, why = verdict(r.returncode, r.stdout)
    print(("ABI kept: " if accepted else "ABI BROKEN: ") + why)
    if not accepted:
        print("the description in the tree: %s; this build's: %s" % (description, current))
    return 0 if accepted else 1


if __name__ == "__main__":
    if len(sys.argv) == 8 and sys.argv[1] == "check":
        sys.exit(check(*sys.argv[2:]))
    if len(sys.argv) == 6 and sys.argv[1] == "write":
        describe(*sys.argv[2:])
        sys.exit(0)
    sys.exit(__doc__)
