#!/usr/bin/env python3
"""The console tool's arguments, exit codes and output forms.

  options.py options TOOL [EMULATOR...]   each form's output and exit code, each mistake's answer,
                                          the help, a full or closed standard output, --json's
                                          facts against /proc/cpuinfo and --explain
"""
import functools
import json
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # the tests' modules
import console  # noqa: E402  puts scripts/ on the path
import design
from console import check, compose, cpu_matches_proc_cpuinfo, run, run_tool, status, wrong_use

# Each mistake and the one line that names it (then "Try 'tarnik-hwid --help' ...", exit 2).
MISTAKES = [
    (["--bogus"], b"unknown option '--bogus'"),
    (["--bogus=1"], b"unknown option '--bogus'"),
    (["-x"], b"unknown option '-x'"),
    (["foo"], b"unexpected argument 'foo'"),
    # An argument echoed back reaches a terminal: its control characters are escaped.
    (["\x1b[31mX\tY"], b"unexpected argument '\\e[31mX\\tY'"),
    (["--json", "--explain"], b"--explain and --json cannot be given together"),
    (["--json=yes"], b"option '--json' takes no value"),
    (["--help=me"], b"option '--help' takes no value"),
    (["--help", "--bogus"], b"unknown option '--bogus'"),  # a mistake is said before any help
    (["--against"], b"option '--against' needs a record file"),
    (["--against="], b"option '--against' needs a record file after its '='"),
    (["--against", "--json", "rec.json"], b"option '--against' is followed by '--json', not by a record file"),
    (["--against", "a", "--explain"], b"--explain cannot be given with --against (--json can)"),
    (["--against", "a", "--against=b"], b"option '--against' is given twice"),
    (["--compare", "a"], b"option '--compare' needs two record files, the old one and the new one"),
    (["--compare=a", "--json"], b"option '--compare' is followed by '--json', not by two record files, the old one and "
                                b"the new one"),
    (["--compare", "-", "-"], b"--compare reads at most one record from standard input"),
    (["--compare", "a", "b", "--explain"], b"--explain cannot be given with --compare (--json can)"),
    (["--compare", "a", "b", "--compare", "c", "d"], b"option '--compare' is given twice"),
    (["--compare", "a", "b", "--against", "c"], b"--against and --compare cannot be given together"),
    # Hostile and odd arguments: named, escaped, never taken for something else.
    ([""], b"unexpected argument ''"),
    (["-"], b"unexpected argument '-'"),
    (["--", "--json"], b"unexpected argument '--json'"),
    (["--=x"], b"unknown option '--'"),
    (["---json"], b"unknown option '---json'"),
    (["--JSON"], b"unknown option '--JSON'"),
    (["--json\n--explain"], b"unknown option '--json\\n--explain'"),
    (["x" * 5000], b"unexpected argument '" + b"x" * 5000 + b"'"),
]


def option_table(tool, emulator):
    table = [("forms", functools.partial(option_forms, tool, emulator)),
             ("mistakes", functools.partial(mistakes, tool, emulator)),
             ("help", functools.partial(help_text, tool, emulator)),
             ("facts", functools.partial(option_facts, tool, emulator))]
    if not emulator:  # the shell's redirection reaches the tool itself only without an emulator
        table.append(("unwritable-output", functools.partial(unwritable_output, tool)))
    if tool.endswith(".exe"):
        table.append(("readme-lines", functools.partial(readme_lines, tool, emulator)))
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
        (["--json"], status("Done"), lambda o: json.loads(o)["hwid"] == hwid, lambda e: e == b""),
        (["--help"], status("Done"), lambda o: o.startswith(b"Usage: tarnik-hwid"), lambda e: e == b""),
    ]
    for args, code, out_ok, err_ok in cases:
        r = run_tool(emulator, tool, args)
        check(r.returncode == code and out_ok(r.stdout) and err_ok(r.stderr),
              "%s: exit %d, stdout %r, stderr %r" % (args, r.returncode, r.stdout[:200], r.stderr[:200]))
    # The version, in the record and said by --version.
    design.check_value("VERSION", json.loads(run_tool(emulator, tool, ["--json"]).stdout)["version"], "--json's version")
    said = run_tool(emulator, tool, ["--version"])
    design.check_value("VERSION", said.stdout.strip().decode(errors="replace"), "--version", "tarnik-hwid " + design.VERSION)


def mistakes(tool, emulator):
    """Each mistake answered in one line that names it, then where to read more; exit 2."""
    wrong = []
    for args, mistake in MISTAKES:
        r = run_tool(emulator, tool, args)
        if not wrong_use(r, mistake):
            wrong.append("%s: exit %d, stdout %r, stderr %r; expected exit 2 and %r"
                         % (args, r.returncode, r.stdout[:100], r.stderr[:300], mistake))
    check(not wrong, "\n".join(wrong))


def help_text(tool, emulator):
    """The help within 80 columns, -h listed and answered, --help winning over what else is given;
    on Linux the manual named and "/?" a file name; on Windows its own text and "/?"."""
    windows = tool.endswith(".exe")
    r = run_tool(emulator, tool, ["--help"])
    text = r.stdout.replace(b"\r\n", b"\n").decode()
    wide = [line for line in text.splitlines() if len(line) > 80]
    check(r.returncode == status("Done") and not wide, "--help: exit %d, lines over 80 columns: %r" % (r.returncode, wide))
    for needed in ["  -h, ", "tarnik-hwid --compare OLD NEW [--json]", "--against=FILE"] + (
            ["/?", "Windows lists"] if windows else ["man tarnik-hwid"]):
        check(needed in text, "--help does not say %r:\n%s" % (needed, text))
    check(("on the bus" in text) != windows, "the %s help with the other platform's adapter rule:\n%s"
          % ("Windows" if windows else "Linux", text))
    for args in (["-h"], ["--json", "--help"], ["--against", "rec.json", "-h"]) + ((["/?"],) if windows else ()):
        other = run_tool(emulator, tool, args)
        check(other.returncode == status("Done") and other.stdout == r.stdout and other.stderr == b"",
              "%s: the help, exit 0 (got %d %r %r)" % (args, other.returncode, other.stdout[:80], other.stderr[:200]))
    if not windows:
        check(wrong_use(run_tool(emulator, tool, ["/?"]), b"unexpected argument '/?'"), "/? on Linux is no option")


def readme_lines(tool, emulator):
    """The Windows read-me's command-prompt lines for the console tool, as written, by Wine's cmd in
    a folder that holds the tool, as a user runs them in a prompt opened there."""
    with open(os.path.join(design.ROOT, "resources", "windows", "README.txt")) as f:
        lines = [line.strip() for line in f.read().splitlines() if line.startswith("  tarnik-hwid ")]
    check(lines, "resources/windows/README.txt shows no tarnik-hwid line")
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(tool, os.path.join(folder, "tarnik-hwid.exe"))
        for line in lines:
            r = run(emulator + ["cmd", "/c", line], cwd=folder, timeout=120)
            check(r.returncode == status("Done") and r.stderr.strip() in (b"",),
                  "the read-me's %r in a command prompt: exit %d, %r %r" % (line, r.returncode, r.stdout[:200], r.stderr[:300]))
            if ">" in line:
                written = os.path.join(folder, line.split(">")[-1].strip())
                with open(written, "rb") as f:
                    record = json.loads(f.read())
                check(re.fullmatch(r"[0-9A-F]{32}", record.get("hwid", "")), f"{line}: wrote {record!r:.200}")
            else:
                check(b"PC_Name_H" in r.stdout, f"{line}: printed {r.stdout[:200]!r}")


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
