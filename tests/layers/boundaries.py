#!/usr/bin/env python3
"""The include boundaries, as the build draws them: a source of a target sees the public headers of
the targets it links and its own target's private ones, and no other header of the tree.

  boundaries.py COMPILER TARGET=DIR:DIR... ...
      each TARGET with the include folders its sources are compiled with
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402
from harness import check  # noqa: E402

# target, header, seen: a source of the target including the header compiles, or fails for want of it.
CASES = [
    ("tarnik_records", "identifier/MachineFacts.h", True),      # a public header of a layer below
    ("tarnik_records", "records/JsonText.h", True),             # its own private header
    ("tarnik_records", "identifier/SystemQueries.h", False),    # a private header of a layer below
    ("tarnik_records", "identifier/AdapterInfoWalk.h", False),
    ("tarnik_records", "cli/ExitStatus.h", False),               # a layer above
    ("tarnik_records", "support/TerminalText.h", True),
    ("tarnik_console", "records/Record.h", True),
    ("tarnik_console", "records/JsonText.h", False),            # another target's private header
    ("tarnik_console", "identifier/Sysfs.h", False),
    ("tarnik_identifier", "records/Record.h", False),
    ("tarnik_identifier", "identifier/SystemQueries.h", True),
    ("tarnik_hwid_api", "library/tarnik_hwid.h", True),
    ("tarnik_hwid_api", "tarnik_hwid.h", True),                 # as a consumer includes it
    ("tarnik_hwid_api", "records/Requests.h", False),
    # The Linux window's clipboard: the Wayland module sees its contract and the hand-off, the
    # holder the hand-off and its own parts, neither the window's insides.
    ("get-my-tarnik-id-wayland", "ui/qt/clipboard/WaylandClipboard.h", True),
    ("get-my-tarnik-id-wayland", "ui/qt/clipboard/handoff.h", True),
    ("get-my-tarnik-id-wayland", "ui/qt/clipboard/KeptClipboard.h", False),
    ("get-my-tarnik-id-wayland", "ui/qt/Failure.h", False),
    ("get-my-tarnik-id-holder", "ui/qt/clipboard/holder/holder.h", True),
    ("get-my-tarnik-id-holder", "ui/qt/ExitStatus.h", True),
    ("get-my-tarnik-id-holder", "ui/qt/clipboard/Clipboard.h", False),
    ("get-my-tarnik-id-holder", "ui/qt/Startup.h", False),
]


def compiles(compiler, folders, header):
    with tempfile.TemporaryDirectory(prefix="tarnik-includes-") as work:
        source = os.path.join(work, "planted.cpp")
        with open(source, "w") as f:
            f.write('#include "%s"\n' % header)
        r = subprocess.run([compiler, "-std=c++17", "-fsyntax-only"] + ["-I" + d for d in folders] + [source],
                           capture_output=True, text=True, timeout=120)
        return r.returncode == 0, r.stderr


def boundaries(compiler, targets):
    for target, header, seen in CASES:
        if target not in targets:
            continue  # a build without the Linux window
        ok, errors = compiles(compiler, targets[target], header)
        if seen:
            check(ok, "%s sees %s: %s" % (target, header, errors))
        else:
            # Missing, not broken: the compiler names the header it cannot find.
            check(not ok and ("%s: No such file or directory" % header) in errors,
                  "%s does not see %s: %s" % (target, header, errors or "it compiled"))
            print("%s, %s: %s" % (target, header, errors.strip().splitlines()[0]))


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    targets = {}
    for argument in sys.argv[2:]:
        name, _, folders = argument.partition("=")
        targets[name] = [f for f in folders.split(":") if f]
    return harness.run([("boundaries", lambda: boundaries(sys.argv[1], targets))])


if __name__ == "__main__":
    sys.exit(main())
