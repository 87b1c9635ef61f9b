#!/usr/bin/env python3
"""tarnik-hwid.dll under Wine, as Windows programs use it, beside the console tool.

  windows.py consumers TOOL.EXE LOADER PREFIX LINKED.EXE LOADED.EXE
      a program linked with the import library and one that loads the DLL with LoadLibrary and
      GetProcAddress: the tool's HWID and record; without adapters, the tool's failure
"""
import functools
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import console  # noqa: E402  puts tests/ and scripts/ on the path
import design  # noqa: E402
import wine as wine_session  # noqa: E402
from console import check, run, skip, under_wine  # noqa: E402

NO_ADAPTER = -3


def text(r):
    return r.stdout.decode("utf-8").replace("\r\n", "\n")


def consumer(tool, program):
    """The program prints the tool's HWID, the version and the tool's --json."""
    plain, record = tool(), tool("--json")
    check(plain.returncode == 0 and record.returncode == 0, "the tool computes the HWID: %r" % plain)
    r = under_wine(lambda: tool.run(program, timeout=120), [program])
    check(r.returncode == 0, "%s: exit %d, %r" % (os.path.basename(program), r.returncode, r.stderr))
    hwid, version, got = text(r).split("\n", 2)
    print("%s: %s, the tool's: %s" % (os.path.basename(program), hwid, text(plain).strip()))
    check(hwid + "\n" == text(plain) and version == design.VERSION, "the tool's HWID and the version: %r" % text(r)[:80])
    check(got == text(record), "the record is the tool's --json:\n%s\n%s" % (got, text(record)))


def no_adapter(tool, program):
    """In an empty network (a Wine session of its own), the library's failure is the tool's."""
    if run(["unshare", "--net", "true"]).returncode != 0:
        skip("cannot make a network namespace here (needs root)")
    with wine_session.shadow_prefix(tool.prefix) as shadow:
        env = wine_session.Session(tool.loader, shadow).env
        r = run(["unshare", "--net", "sh", "-c", '"$0" "$1"; rc=$?; wineserver -k; exit $rc', tool.loader, program],
                env=env, timeout=180)
    lines = text(r).split("\n")
    check(r.returncode == 0 and lines[0] == "failed %d 0 %s" % (NO_ADAPTER, design.NoAdapterMessage)
          and '"error": "%s"' % design.NoAdapterMessage in text(r),
          "the failure, its code and its object: %d %r %r" % (r.returncode, text(r)[:400], r.stderr))


def consumer_table(args):
    tool = console.WineTool(*args[:3])
    linked, loaded = args[3:5]
    return [("linked", functools.partial(consumer, tool, linked)),
            ("loaded", functools.partial(consumer, tool, loaded)),
            ("loaded-no-adapter", functools.partial(no_adapter, tool, loaded))]


if __name__ == "__main__":
    sys.exit(console.main(__doc__, {"consumers": consumer_table}))
