#!/usr/bin/env python3
"""The Linux programs as ELF files: Debian's hardening read from the window program, and no
library planted in the working folder loaded, from the build tree nor installed from the packages.

    elf.py --case hardening --app PROG [--holder PROG] [--module MODULE]
    elf.py --case planted-library --app PROG --cli PROG --cpack CPACK --cpack-config BUILD/CPackConfig.cmake
"""

import argparse
import functools
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.dirname(HERE), os.path.join(os.path.dirname(HERE), "packaging")]
import harness  # noqa: E402
import packages  # noqa: E402
import window_session  # noqa: E402
from harness import WAIT, check  # noqa: E402



def hardening_case(args):
    """Debian's hardening, read from the window program, the holder it leaves behind and the module
    it loads on Wayland."""
    programs = [(args.app, True)] + ([(args.holder, False)] if args.holder else [])
    for program, fortified in programs:
        hardening_checks(program, fortified)
    if args.module:
        hardening_checks(args.module, fortified=False, module=True)


def hardening_checks(program, fortified, module=False):
    """`fortified`: the program calls a function _FORTIFY_SOURCE checks at run time (the holder's few
    buffer calls are all proved at build time; its package overrides lintian's tag for it)."""
    name = os.path.basename(program)
    header = subprocess.run(["readelf", "-h", "-l", "-d", "--dyn-syms", "-W", program],
                            capture_output=True, text=True, timeout=WAIT, check=True).stdout
    check(re.search(r"Type:\s+DYN", header), f"{name}: position-independent executable (ET_DYN)")
    check("GNU_RELRO" in header, f"{name}: RELRO segment")
    check(re.search(r"\(FLAGS\)\s+.*BIND_NOW", header) or re.search(r"\(FLAGS_1\)\s+.*NOW", header),
          f"{name}: immediate binding")
    if not module:
        check(re.search(r"\(FLAGS_1\)\s+.*PIE", header), f"{name}: PIE flag")
    check("__stack_chk_fail" in header, f"{name}: stack protector")
    if fortified:
        check(re.search(r"__\w+_chk\b", header.replace("__stack_chk_fail", "")), f"{name}: fortified functions")
    check("GNU_STACK" in header and not re.search(r"GNU_STACK.*RWE", header), f"{name}: non-executable stack")
    # One MD5 of a few bytes is not worth OpenSSL's megabytes at start-up.
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", header)
    check(needed and not any(n.startswith(("libcrypto", "libssl")) for n in needed), f"{name}: no OpenSSL: {needed}")
    if module:
        check("tarnik_wayland_clipboard_open" in header, f"{name}: the module's entry is exported")
        check(any(n.startswith("libwayland-client") for n in needed), f"{name}: speaks Wayland: {needed}")
    elif fortified:
        # The Wayland code is a module of its own: on X11 the window does not load it.
        check(not any(n.startswith(("libwayland", "libffi")) for n in needed), f"{name}: no Wayland library: {needed}")
    else:
        # The holder outlives the window: no toolkit in it.
        check(not any(n.startswith(("libQt", "libX11", "libstdc++")) for n in needed), f"{name}: libxcb and libc only: {needed}")


PLANT = r"""
#include <fcntl.h>
#include <string.h>
#include <unistd.h>
__attribute__((constructor)) static void planted(void)
{
    static const char text[] = "planted library loaded\n";
    int fd = open("planted-library-loaded", O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        (void)!write(fd, text, strlen(text));
        close(fd);
    }
    (void)!write(2, text, strlen(text));
}
"""


def planted_library_case(args):
    """A library planted in the working folder under the name of one the program needs is not
    loaded, by the programs of the build tree nor by those the packages install."""
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "root")
        for deb in packages.build_packages(args, os.path.join(tmp, "deb")).values():
            subprocess.run(["dpkg-deb", "-x", deb, root], timeout=WAIT, check=True)
        source = os.path.join(tmp, "plant.c")
        with open(source, "w") as f:
            f.write(PLANT)
        programs = [("build tree", args.app), ("build tree", args.cli),
                    ("installed", os.path.join(root, "usr/bin/get-my-tarnik-id")),
                    ("installed", os.path.join(root, "usr/bin/tarnik-hwid"))]
        for n, (where, program) in enumerate(programs):
            work = os.path.join(tmp, f"work{n}")
            os.makedirs(work)
            check_plant_refused(f"{os.path.basename(program)} ({where})", program, source, work)


def check_plant_refused(name, program, source, work):
    """Plants each library `program` needs in `work`, runs it there, and sees the plant ignored;
    the same plant on LD_LIBRARY_PATH is seen, so the test could see one."""
    env = {k: v for k, v in window_session.no_display_env().items() if k not in ("LD_LIBRARY_PATH", "LD_PRELOAD")}
    dynamic = subprocess.run(["readelf", "-d", "-W", program], capture_output=True, text=True,
                             timeout=WAIT, check=True).stdout
    needed = [s for s in re.findall(r"\(NEEDED\).*\[(.+)\]", dynamic) if not s.startswith(("libc.so", "ld-linux"))]
    check(needed, f"{name} needs no library besides libc")
    for soname in needed:
        subprocess.run(["cc", "-shared", "-fPIC", "-Wl,-soname," + soname, "-o", os.path.join(work, soname),
                        source], timeout=60, check=True)
    marker = os.path.join(work, "planted-library-loaded")
    # Loaded, a plant runs its constructor, or the loader finds it lacks what the program needs.
    took_plant = lambda result: (os.path.exists(marker) or work in result.stderr
                                 or "no version information available" in result.stderr)
    result = subprocess.run([program, "--version"], env=env, cwd=work, capture_output=True, text=True, timeout=WAIT)
    check(not took_plant(result), f"{name} loaded a library planted in the working folder: "
          + (result.stderr.strip().splitlines() or [""])[0])
    check(result.returncode == 0 and result.stdout.startswith(os.path.basename(program) + " "),
          f"{name} --version: exit code {result.returncode}, {result.stdout!r} {result.stderr!r}")
    # Nor a library path of any kind: the programs use the system's libraries.
    paths = re.findall(r"\((?:RUNPATH|RPATH)\).*", dynamic)
    check(not paths, f"{name} carries a library path: {paths}")
    control = subprocess.run([program, "--version"], env=dict(env, LD_LIBRARY_PATH=work), cwd=work,
                             capture_output=True, text=True, timeout=WAIT)
    check(took_plant(control),
          f"{name}: the plant on LD_LIBRARY_PATH went unnoticed: {control.returncode} {control.stderr!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--case", action="append", choices=["hardening", "planted-library"])
    for name in ("app", "holder", "module", "cli", "cpack", "cpack-config"):
        parser.add_argument("--" + name)
    args = parser.parse_args()
    return harness.run([("hardening", functools.partial(hardening_case, args)),
                        ("planted-library", functools.partial(planted_library_case, args))], only=args.case)


if __name__ == "__main__":
    sys.exit(main())
