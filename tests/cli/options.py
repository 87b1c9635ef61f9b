#!/usr/bin/env python3
"""The console tool's arguments, exit codes and output forms.

  options.py options TOOL [EMULATOR...]   each form's output and exit code, bad arguments, a full
                                          or closed standard output, --json's facts against
                                          /proc/cpuinfo and --explain
"""
import functools
import json
import re
import sys

import console  # puts tests/ and scripts/ on the path
import design
from console import check, compose, cpu_matches_proc_cpuinfo, run, run_tool, status


def option_table(tool, emulator):
    table = [("forms", functools.partial(option_forms, tool, emulator)),
             ("facts", functools.partial(option_facts, tool, emulator))]
    if not emulator:  # the shell's redirection reaches the tool itself only without an emulator
        table.append(("unwritable-output", functools.partial(unwritable_output, tool)))
    return table


def option_forms(tool, emulator):
    """Each form's output and exit code, and bad arguments' messages."""
    hwid_re = re.compile(rb"^[0-9A-F]{32}\r?\n$")
    plain = run_tool(emulator, tool, [])
    check(plain.returncode == status("Done") and hwid_re.match(plain.stdout) is not None and plain.stderr == b"",
          "no arguments: the HWID and a line break, exit 0 (got %r %r)" % (plain.stdout, plain.stderr))
    hwid = plain.stdout.strip().decode()

    cases = [
        # args, exit code, stdout test, stderr test
        (["--explain"], status("Done"), lambda o: hwid.encode() in o and all(k in o for k in
            [b"PC_Name_H", b"CPU_ID_H", b"MAC_H", b"HDD_H", b"Joined", b"Computer name", b"Volume serial"]),
         lambda e: e == b""),
        (["--json"], status("Done"), lambda o: json.loads(o)["hwid"] == hwid and json.loads(o)["version"] == design.VERSION,
         lambda e: e == b""),
        (["--help"], status("Done"), lambda o: o.startswith(b"Usage: tarnik-hwid"), lambda e: e == b""),
        (["--version"], status("Done"), lambda o: o.strip() == b"tarnik-hwid " + design.VERSION.encode(), lambda e: e == b""),
        (["--bogus"], status("WrongUse"), lambda o: o == b"", lambda e: b"unknown argument '--bogus'" in e and b"Usage:" in e),
        (["--json", "--explain"], status("WrongUse"), lambda o: o == b"", lambda e: b"Usage:" in e),
        # An argument echoed back reaches a terminal: its control characters are escaped.
        (["\x1b[31mX\tY"], status("WrongUse"), lambda o: o == b"",
         lambda e: b"unknown argument '\\e[31mX\\tY'" in e and b"\x1b" not in e and b"\t" not in e),
    ]
    for args, code, out_ok, err_ok in cases:
        r = run_tool(emulator, tool, args)
        check(r.returncode == code and out_ok(r.stdout) and err_ok(r.stderr),
              "%s: exit %d, stdout %r, stderr %r" % (args, r.returncode, r.stdout[:200], r.stderr[:200]))


def unwritable_output(tool):
    """A full disk or a closed standard output is a failure with a message, for every form."""
    for args in ([], ["--explain"], ["--json"], ["--help"], ["--version"]):
        for how, redirect in (("/dev/full", ">/dev/full"), ("closed", ">&-")):
            r = run(["sh", "-c", '"$0" "$@" ' + redirect, tool] + args)
            check(r.returncode == status("NoHWID") and b"cannot write to standard output" in r.stderr,
                  "%s with standard output %s: exit 1 and a message (got %d %r)"
                  % (args, how, r.returncode, r.stderr))


def option_facts(tool, emulator):
    """--json's HWID is made of its facts; --explain tells the same."""
    facts = json.loads(run_tool(emulator, tool, ["--json"]).stdout)
    f = facts["facts"]
    joined, expected = compose(bytes.fromhex(f["computer_name_utf8_hex"]), int(f["cpuid_eax"], 16),
                               int(f["cpuid_edx"], 16), f["adapter_address"], int(f["volume_serial"], 16))
    check(facts["joined"] == joined and facts["hwid"] == expected,
          "the JSON's HWID is the composition of its facts: %r" % facts)
    eax, edx = int(f["cpuid_eax"], 16), int(f["cpuid_edx"], 16)
    if "processor_source" in f:
        # 64-bit ARM: EAX is MIDR_EL1, EDX the same without its low 20 bits (tests/cli/arm64.py
        # checks the register against crafted CPU trees).
        check(f["midr_el1"] == f["cpuid_eax"] and edx == eax & 0xFFF00000, "MIDR_EL1 as EAX and EDX: %r" % f)
    else:
        check(cpu_matches_proc_cpuinfo(eax, edx), "processor facts agree with /proc/cpuinfo: %r" % f)
    # --explain tells the same, the adapter by name, and paths as they are (C:\ stays C:\).
    explain = run_tool(emulator, tool, ["--explain"]).stdout.decode("utf-8", "replace").splitlines()
    check(any(l.startswith("Network adapter") and l.split()[2] == (f["adapter_address"] or "(none)")
              and (f["adapter_name"] + ": ") in l for l in explain)
          and any(l.startswith("Volume serial") and l.endswith("volume " + f["system_volume"]) for l in explain),
          "--explain names the adapter and the volume as --json does: %r" % explain[:8])


if __name__ == "__main__":
    sys.exit(console.main(__doc__, {"options": lambda args: option_table(args[0], args[1:])}))
