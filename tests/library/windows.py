#!/usr/bin/env python3
"""tarnik-hwid.dll under Wine, as Windows programs use it, beside the console tool.

  windows.py consumers TOOL.EXE LOADER PREFIX LINKED.EXE LOADED.EXE
      a program linked with the import library and one that loads the DLL with LoadLibrary and
      GetProcAddress: the tool's HWID and record; without adapters, the tool's failure
  windows.py sdk TOOL.EXE LOADER PREFIX BUILD CC
      the sdk folder as make dist lays it out for this build, and its read-me's lines run as
      written there: the example built with MinGW-w64, an import library made from the .def with
      dlltool; a program linked by lld-link with the Visual Studio import library (tarnik-hwid.lib)
      and kernel32's alone; each run under Wine gives the tool's HWID
"""
import functools
import os
import re
import shlex
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # the tests' modules
import console  # noqa: E402  puts tests/ and scripts/ on the path
import dist  # noqa: E402  the sdk folder as the zip lays it out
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


README = os.path.join(design.ROOT, "library", "sdk-README.txt")
HERE = os.path.dirname(os.path.abspath(__file__))


def readme_lines(prefix):
    """The read-me's command lines (indented by two) that start with `prefix`."""
    with open(README, encoding="utf-8") as f:
        return [line.strip() for line in f if line.startswith("  " + prefix)]


def laid_out(build, work):
    """The sdk folder of the zip, for this build, in WORK/sdk."""
    for entry, path in dist.sdk_files([build], None, None, None, work):
        target = os.path.join(work, entry)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(path, target)
    return os.path.join(work, "sdk")


def ran(tool, program, what):
    """PROGRAM under Wine beside the sdk's DLL for its build: its output."""
    r = under_wine(lambda: tool.run(program, timeout=120), [program])
    check(r.returncode == 0, "%s: exit %d, %r %r" % (what, r.returncode, r.stdout[:300], r.stderr[-300:]))
    return text(r)


def sdk(tool, build, cc):
    """The read-me's lines for this build, run as written in the sdk folder."""
    folder = os.path.basename(os.path.normpath(build))
    triplet = re.match(r"(.*-w64-mingw32)-", os.path.basename(cc)).group(1)
    plain = text(tool())
    with tempfile.TemporaryDirectory(prefix="tarnik-sdk-") as work:
        top = laid_out(build, work)
        for name in ("tarnik-hwid.dll", "libtarnik-hwid.dll.a", "tarnik-hwid.lib", "tarnik-hwid.def"):
            check(os.path.exists(os.path.join(top, folder, name)), "the sdk's %s/ has %s" % (folder, name))
        shutil.copyfile(os.path.join(top, folder, "tarnik-hwid.dll"), os.path.join(top, "tarnik-hwid.dll"))
        # MinGW-w64: the example, as written.
        lines = [l for l in readme_lines(triplet + "-gcc") if "-L %s " % folder in l]
        check(len(lines) == 1, "the read-me builds the example for %s once: %s" % (folder, lines))
        r = run(["sh", "-c", lines[0]], cwd=top)
        check(r.returncode == 0, "%s: %s" % (lines[0], r.stderr.decode()[-2000:]))
        got = ran(tool, os.path.join(top, "example.exe"), lines[0])
        print("%s\n  -> %s" % (lines[0], got.strip()))
        check(got == plain, "the example printed %r, the tool %r" % (got, plain))
        # An import library of the user's own from the .def, then the example linked with it.
        lines = readme_lines(triplet + "-dlltool")
        check(len(lines) == 1, "the read-me makes an import library for %s once: %s" % (folder, lines))
        os.makedirs(os.path.join(top, "own"))
        r = run(["sh", "-c", lines[0]], cwd=top)
        check(r.returncode == 0 and os.path.exists(os.path.join(top, "libtarnik-hwid.dll.a")),
              "%s: %s" % (lines[0], r.stderr.decode()[-2000:]))
        shutil.move(os.path.join(top, "libtarnik-hwid.dll.a"), os.path.join(top, "own", "libtarnik-hwid.dll.a"))
        line = "%s example.c -I include -L own -ltarnik-hwid -o own.exe" % cc
        r = run(shlex.split(line), cwd=top)
        check(r.returncode == 0, "%s: %s" % (line, r.stderr.decode()[-2000:]))
        got = ran(tool, os.path.join(top, "own.exe"), line)
        print("%s, then %s\n  -> %s" % (lines[0], line, got.strip()))
        check(got == plain, "with the import library made from the .def: %r, the tool %r" % (got, plain))
        # Visual Studio's import library, linked by lld-link with no C runtime.
        msvc_lines = [l for l in readme_lines("cl ")]
        check(any("%s\\tarnik-hwid.lib" % folder in l for l in msvc_lines) or folder == "win32",
              "the read-me's Visual Studio line names %s\\tarnik-hwid.lib: %s" % (folder, msvc_lines))
        lld_link, llvm_dlltool = shutil.which("lld-link"), shutil.which("llvm-dlltool")
        if not lld_link or not llvm_dlltool:
            skip("lld-link and llvm-dlltool are not installed (Debian packages lld, llvm)")
        machine = "i386" if folder == "win32" else "i386:x86-64"
        kernel32 = ["GetStdHandle@4", "WriteFile@20", "ExitProcess@4"] if folder == "win32" else \
            ["GetStdHandle", "WriteFile", "ExitProcess"]
        with open(os.path.join(work, "kernel32.def"), "w") as f:
            f.write("LIBRARY KERNEL32.dll\nEXPORTS\n" + "".join(n + "\n" for n in kernel32))
        steps = [[llvm_dlltool, "-m", machine, "-k", "-d", os.path.join(work, "kernel32.def"), "-l",
                  os.path.join(work, "kernel32.lib")],
                 [cc, "-O2", "-ffreestanding", "-fno-builtin", "-fno-asynchronous-unwind-tables", "-I", "include", "-c",
                  os.path.join(HERE, "msvc_consumer.c"), "-o", os.path.join(work, "consumer.obj")]]
        link = [lld_link, "/nologo", "/subsystem:console", "/entry:start", "/nodefaultlib", "/safeseh:no",
                os.path.join(work, "consumer.obj"), "%s/tarnik-hwid.lib" % folder, os.path.join(work, "kernel32.lib"),
                "/out:consumer.exe"]
        for step in steps + [link]:
            r = run(step, cwd=top)
            check(r.returncode == 0, "%s: %s" % (" ".join(step), (r.stdout + r.stderr).decode()[-2000:]))
        imports = run([triplet + "-objdump", "-p", os.path.join(top, "consumer.exe")]).stdout.decode()
        dlls = sorted(set(re.findall(r"DLL Name: (\S+)", imports)))
        check(dlls == ["KERNEL32.dll", "tarnik-hwid.dll"], "consumer.exe imports %s" % dlls)
        got = ran(tool, os.path.join(top, "consumer.exe"), "consumer.exe")
        shown = ["lld-link"] + [a.replace(work + os.sep, "") for a in link[1:]]
        print("%s\n  -> imports %s; %s" % (" ".join(shown),
                                           ", ".join(dlls), got.strip().replace("\n", " | ")))
        check(got == plain + design.VERSION + "\nno fact changed\n", "lld-link's program printed %r" % got)


def sdk_table(args):
    tool = console.WineTool(*args[:3])
    return [("sdk", functools.partial(sdk, tool, *args[3:5]))]


if __name__ == "__main__":
    sys.exit(console.main(__doc__, {"consumers": consumer_table, "sdk": sdk_table}))
