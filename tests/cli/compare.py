#!/usr/bin/env python3
"""--compare OLD NEW: two records compared, the machine it runs on never asked.

  compare.py wine-compare TOOL.EXE LOADER PREFIX LINUX_TOOL [LOADER64 TOOL64.EXE]
                  under Wine: a Windows record against a Linux one and the fuzz corpus's pairs;
                  the same output as the Linux (and 64-bit) tool

The records suite (records.py) runs the cases here that go with --against: the same report as
--against on the changed machine, nothing of the machine asked, unusable records and arguments.
"""
import functools
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # the tests' modules
import console  # noqa: E402  puts scripts/ on the path
import wine as wine_session
from console import RECORDED, check, craft, run, run_tool, skip, under_wine, status


# --- --compare beside --against, on crafted machines -------------------------------------------

# What the machine would be asked: its name (uname), the volume (statfs), the adapters (a socket,
# /sys), the container markers.
MACHINE_CALLS = re.compile(r'^(?:\d+ +)?(?:(?:uname|statfs|fstatfs|socket)\(|ioctl\(\d+, SIOC)|'
                           r'"(?:/sys/|/proc/1/|/\.dockerenv|/run/\.containerenv)', re.M)


def inside_compare(tool):
    """In fresh namespaces: two records of the base machine (the second renamed, tap0 gone), then
    --compare here, in a network namespace of its own with no adapter and another name, and
    under strace."""
    craft(b"DESKTOP1", RECORDED)
    folder = tempfile.mkdtemp()
    old, new = os.path.join(folder, "old.json"), os.path.join(folder, "new.json")
    with open(old, "wb") as f:
        f.write(run([tool, "--json"]).stdout)
    socket.sethostname(b"LAPTOP77")
    subprocess.run(["ip", "link", "delete", "tap0"], check=True)
    with open(new, "wb") as f:
        f.write(run([tool, "--json"]).stdout)
    result = {}
    try:
        for form in ([], ["--json"]):
            args = [tool, "--compare", old, new] + form
            elsewhere = ["unshare", "--net", "--uts", "sh", "-c", 'hostname elsewhere && "$@"', "sh"]
            runs = {"here": run(args), "elsewhere": run(elsewhere + args),
                    "alone": run(elsewhere + [tool] + form)}
            trace = os.path.join(folder, "trace")
            if shutil.which("strace"):
                # A sanitizer build's leak check cannot work under ptrace.
                leaks_off = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
                runs["traced"] = run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=uname,statfs,fstatfs,socket,ioctl,"
                                      "open,openat,readlink,readlinkat,stat,newfstatat,statx,access"] + args,
                                     env=leaks_off)
                runs["calls"] = open(trace).read()
            result["".join(form) or "text"] = {k: v if isinstance(v, str) else
                                               {"out": v.stdout.decode("utf-8", "replace"), "rc": v.returncode,
                                                "err": v.stderr.decode("utf-8", "replace")} for k, v in runs.items()}
    finally:
        shutil.rmtree(folder)
    print(json.dumps(result))


def compare_anywhere(tool):
    """--compare of two records asks nothing of the machine it runs on: the same output where the
    machine has no adapter and another name (where the tool alone fails), and none of the calls
    that would ask it."""
    got = console.in_namespaces(__file__, "inside-compare", tool)
    for form, runs in got.items():
        here = runs["here"]
        check(here["rc"] == status("OtherHWID") and here["err"] == "" and "LAPTOP77" in here["out"] and "tap0" in here["out"],
              "%s: the records compared: %r" % (form, here))
        check(runs["alone"]["rc"] == status("NoHWID"), "%s: without an adapter the tool alone fails: %r" % (form, runs["alone"]))
        check(runs["elsewhere"] == here, "%s: the same output in a machine without adapters, named otherwise:\n%r\n%r"
              % (form, here, runs["elsewhere"]))
        if "traced" not in runs:
            skip("strace is not installed, so the calls cannot be shown")
        check(runs["traced"] == here, "%s: the same output under strace: %r" % (form, runs["traced"]))
        asked = MACHINE_CALLS.findall(runs["calls"])
        check("old.json" in runs["calls"] and not asked,
              "%s: nothing of the machine is asked: %r\n%s" % (form, asked, runs["calls"][-3000:]))


# What --compare cannot tell from two records that --against tells on the machine: whether an
# adapter passed over still has the recorded address.
COMPARE_UNTOLD = {"adapter-added-before": ("br0 is taken before tap0; whether tap0 still has the recorded address "
                                           "cannot be told from the records.")}


def compare_like_against(name, got, rc):
    """--compare OLD NEW, NEW the changed machine's record: the changes, their causes and the exit
    status of --against on that machine; its text the same below the verdict."""
    c = got["compare"]
    for key in c:
        check(c[key]["err"] == "", "%s: --compare %s: nothing on standard error: %r" % (name, key, c[key]["err"]))
        check(c[key]["rc"] == rc, "%s: --compare %s: exit %d (got %d)" % (name, key, rc, c[key]["rc"]))
    check(c["old_piped"]["out"] == c["json"]["out"] and c["new_piped"]["out"] == c["json"]["out"],
          "%s: --compare reads either record from standard input" % name)
    against, compared = json.loads(got["json"]), json.loads(c["json"]["out"])
    check(compared["record_hwid"] == against["record_hwid"] and compared["hwid"] == against["hwid"]
          and compared["same_hwid"] == against["same_hwid"] and compared["new_record_platform"] == "Linux"
          and compared["record_platform"] == "Linux" and "note" not in compared,
          "%s: --compare: the same HWIDs and verdict: %r" % (name, compared))
    untold = COMPARE_UNTOLD.get(name)
    for theirs, ours in zip(against["changes"], compared["changes"]):
        if untold and ours["fact"] == "adapter_address":
            check(ours["cause"].endswith(untold), "%s: --compare tells what the records can: %r" % (name, ours))
            theirs, ours = dict(theirs, cause=""), dict(ours, cause="")
        check(theirs == ours, "%s: --compare: the same change and cause as --against:\n%r\n%r" % (name, theirs, ours))
    check(len(against["changes"]) == len(compared["changes"]), "%s: --compare: as many changes" % name)
    verdict = ("The new record's HWID is the same as the old record's." if rc == status("Done")
               else "The new record's HWID is not the old record's: it has changed.")
    lines, theirs = c["text"]["out"].split("\n"), got["text"].split("\n")
    check(lines[0] == verdict and lines[1].startswith("Old record      " + against["record_hwid"] + "  tarnik-hwid ")
          and lines[2].startswith("New record      " + against["hwid"] + "  tarnik-hwid "),
          "%s: --compare: the verdict and both records: %r" % (name, lines[:3]))
    body = [l for l in lines[3:] if not (untold and l.startswith("  likely cause"))]
    check(body == [l for l in theirs[3:] if not (untold and l.startswith("  likely cause"))],
          "%s: --compare: the same rows as --against:\n%s\n%s" % (name, c["text"]["out"], got["text"]))


# --- unusable records and arguments ------------------------------------------------------------

def compare_unusable(tool, emulator, base, cases, newline):
    """--compare with an unusable record, old or new: which of the two, why, exit 2, nothing else.
    CASES are the unusable records (records.record_cases), BASE a good one."""
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "good.json"), "w") as f:
            json.dump(base, f)
        # The old and the new in turn: the role changes only the words before the reason.
        for i, (name, content, message) in enumerate(cases):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(content)
            for args, which in ((([name, "good.json"], "old"), (["good.json", name], "new"))[i % 2],):
                r = run_tool(emulator, tool, ["--compare"] + args, cwd=folder)
                want = ("tarnik-hwid: the %s record '%s' %s" % (which, name, message)).encode() + newline
                check(r.returncode == status("WrongUse") and r.stdout == b"" and r.stderr == want,
                      "%s as the %s record: exit 2 and %r (got %d %r %r)"
                      % (name, which, want, r.returncode, r.stdout[:200], r.stderr[:300]))
        r = run_tool(emulator, tool, ["--compare", "good.json", "missing.json"], cwd=folder)
        check(r.returncode == status("WrongUse") and r.stdout == b"" and re.fullmatch(
            rb"tarnik-hwid: cannot read the new record 'missing.json': \S.*" + newline, r.stderr) is not None,
              "a missing new record: cannot read it (got %d %r)" % (r.returncode, r.stderr))
        r = run_tool(emulator, tool, ["--compare", "good.json", "good.json"], cwd=folder)
        check(r.returncode == status("Done") and r.stdout.startswith(b"The new record's HWID is the same as the old record's."),
              "a record compared with itself: the same HWID, exit 0 (got %d %r)" % (r.returncode, r.stdout[:200]))


# --- records of both platforms under Wine ------------------------------------------------------

def corpus_pairs():
    """The record pairs of the fuzz corpus: (name, old, new), split at the form feed."""
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "record")
    return [(name,) + tuple(open(os.path.join(folder, name), "rb").read().split(b"\f", 1))
            for name in sorted(os.listdir(folder)) if name.startswith("pair-")]


def wine_compare_records(tool, linux_tool, loader64=None, exe64=None):
    """The Windows tool's own record against a Linux record, both ways, and each pair of the fuzz
    corpus: the same output (but line ends) and exit status from this tool, the 64-bit one
    when this is the 32-bit one, and the Linux one."""
    linux_runs = os.access(linux_tool, os.X_OK) and run([linux_tool, "--version"]).returncode == 0
    windows = tool("--json")
    check(windows.returncode == status("Done"), "Wine: the Windows tool's record: %r" % windows.stderr[-300:])
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "record")
    linux = run([linux_tool, "--json"]).stdout if linux_runs else open(os.path.join(folder, "linux-current.json"), "rb").read()
    pairs = [("windows-then-linux", windows.stdout, linux), ("linux-then-windows", linux, windows.stdout)] + corpus_pairs()
    others = []
    if loader64 and exe64 and os.path.exists(exe64):
        session64 = wine_session.Session(loader64, tool.prefix)
        others.append(("64-bit", lambda *args: under_wine(lambda: session64.run(exe64, *args, timeout=120), list(args)),
                       True))
    if linux_runs:
        others.append(("Linux", lambda *args: run([linux_tool] + list(args)), False))
    with tempfile.TemporaryDirectory() as scratch:
        for name, old, new in pairs:
            paths = [os.path.join(scratch, name + suffix) for suffix in ("-old.json", "-new.json")]
            for path, content in zip(paths, (old, new)):
                with open(path, "wb") as f:
                    f.write(content)
            z = ["Z:" + p.replace("/", "\\") for p in paths]
            for form in ([], ["--json"]):
                ours = tool("--compare", *z, *form)
                text = ours.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
                check(ours.returncode in (status("Done"), status("OtherHWID")) and ours.stderr == b""
                      and (json.loads(text)["same_hwid"] == (ours.returncode == status("Done")) if form
                           else text.startswith("The new record's HWID is")),
                      "Wine %s %s: compared (got %d %r %r)" % (name, form, ours.returncode, text[:200], ours.stderr[:300]))
                if name == "windows-then-linux":
                    got = json.loads(text) if form else None
                    check((got["record_platform"], got["new_record_platform"]) == ("Windows", "Linux") if got else
                          "The old record was made by the Windows build and the new one by the Linux build" in text,
                          "Wine: a Windows record against a Linux one says so: %r" % text)
                for other, call, windows_paths in others:
                    theirs = call("--compare", *(z if windows_paths else paths), *form)
                    check(theirs.returncode == ours.returncode
                          and theirs.stdout.decode("utf-8", "replace").replace("\r\n", "\n") == text,
                          "%s %s: the %s tool gives the same (exit %d, %d):\n%s\n%s" % (
                              name, form, other, ours.returncode, theirs.returncode, text, theirs.stdout.decode(errors="replace")))
    print("the same output from the %s tools for %d pairs" % (
        " and ".join(["Windows"] + [o[0] for o in others]), len(pairs)))
    if not linux_runs:
        skip("%s is not built (or does not run here), so the Linux tool's output and record are not compared"
             % linux_tool)


if __name__ == "__main__":
    sys.exit(console.main(__doc__, {"wine-compare": functools.partial(
        console.wine_cases, [("compare-records", wine_compare_records)])},
        inside={"inside-compare": lambda args: inside_compare(args[0])}))
