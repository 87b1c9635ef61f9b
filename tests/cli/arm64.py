#!/usr/bin/env python3
"""The 64-bit ARM console tool under qemu-user.

  arm64.py cpus TOOL EMULATOR...            crafted CPU trees (root: a tmpfs over
                                            /sys/devices/system/cpu in a mount namespace of the
                                            test's own): the register the tool takes, its fragment
                                            and the HWID, or the failure
  arm64.py records TOOL X86TOOL EMULATOR... an x86 record against this ARM machine and back,
                                            --compare both ways, the ARM record against itself

The expected fragments are written by hand in the table from the register values written into
the tree; the HWID is the MD5 of the joined fragments, computed here.
"""
import functools
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # the tests' modules
import console  # noqa: E402  puts scripts/ on the path
from console import TAP, TAP_A, check, compose, craft, run, skip, status

CPU = "/sys/devices/system/cpu"
HOST = b"armhost1"

# Cortex-A53 r0p4, Cortex-A55 r2p0, Cortex-A76 r4p1, Neoverse N1 r3p1 (Arm's TRMs), as the
# kernel writes them: 0x and 16 digits.
A53, A55, A76, N1 = 0x410FD034, 0x412FD050, 0x414FD0B1, 0x413FD0C1
# What qemu's cortex-a72 model returns to mrs: Cortex-A72 r0p3.
QEMU_A72 = 0x410FD083


def reg(value):
    return "0x%016x\n" % value


TREES = [
    # name, {cpu: register text or None (no file)}, online list, offline CPUs, qemu model,
    # expected (register, CPU, source, CPU_ID_H by hand) or the failure's words
    ("one-core", {0: reg(A53)}, "0", [], None, (A53, 0, "sysfs midr_el1", "FD034410")),
    ("big-little-cpu0-little", {0: reg(A55), 1: reg(A55), 2: reg(A55), 3: reg(A55), 4: reg(A76), 5: reg(A76)},
     "0-5", [], None, (A55, 0, "sysfs midr_el1", "FD050412")),
    ("cpu0-offline", {0: None, 1: reg(N1), 2: reg(N1)}, "1-2", [0], None, (N1, 1, "sysfs midr_el1", "FD0C1413")),
    # No CPU has the file: mrs on the lowest online CPU, here qemu's model.
    ("no-midr-el1", {0: None, 1: None, 2: None, 3: None}, "0-3", [], "cortex-a72",
     (QEMU_A72, 0, "mrs midr_el1", "FD083410")),
    ("no-midr-el1-lowest-online-cpu1", {0: None, 1: None}, "1", [0], "cortex-a72",
     (QEMU_A72, 1, "mrs midr_el1", "FD083410")),
    # Started bound to cpu1 (taskset): the register is still read on cpu0, the lowest online one.
    ("no-midr-el1-started-on-cpu1", {0: None, 1: None}, "0-1", [], "cortex-a72",
     (QEMU_A72, 0, "mrs midr_el1", "FD083410")),
    # What is there but is not the kernel's register text is a failure, never another CPU's value.
    ("garbage-on-cpu0", {0: "garbage\n", 1: reg(A53)}, "0-1", [], None, "is not a register value"),
    ("high-bits-on-cpu0", {0: "0x0000000100000000\n"}, "0", [], None, "bits 63 to 32"),
    # An empty file: the kernel has no value for that CPU (sysfs ABI), which does not count then.
    ("empty-on-cpu0", {0: "", 1: reg(A53)}, "0-1", [], None, (A53, 1, "sysfs midr_el1", "FD034410")),
]


def make_tree(cpus, online, offline):
    """Inside the namespaces: a tmpfs over the CPU tree, with the given CPUs."""
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,mode=755", "tarnik-cpus", CPU], check=True)
    with open(CPU + "/online", "w") as f:
        f.write(online + "\n")
    for n, text in cpus.items():
        folder = "%s/cpu%d" % (CPU, n)
        os.makedirs(folder)
        with open(folder + "/online", "w") as f:
            f.write("0\n" if n in offline else "1\n")
        if text is not None:
            os.makedirs(folder + "/regs/identification")
            with open(folder + "/regs/identification/midr_el1", "w") as f:
                f.write(text)


# The CPUs the tool may run on, where a case takes some away.
ALLOWED = {"no-midr-el1-started-on-cpu1": {1}}


def inside(name, tool, *emulator):
    _, cpus, online, offline, model, _ = next(t for t in TREES if t[0] == name)
    craft(HOST, TAP)
    make_tree(cpus, online, offline)
    # The CPUs the system lets this process onto, which a tool bound to fewer may widen again.
    allowed = sorted(os.sched_getaffinity(0))
    if name in ALLOWED:
        os.sched_setaffinity(0, ALLOWED[name])
    env = dict(os.environ, QEMU_CPU=model) if model else None
    runs = {form: subprocess.run(list(emulator) + [tool] + args, capture_output=True, timeout=120, env=env,
                                 stdin=subprocess.DEVNULL)
            for form, args in (("plain", []), ("json", ["--json"]), ("explain", ["--explain"]))}
    print(json.dumps({"fsid": os.statvfs("/").f_fsid & 0xFFFFFFFF, "allowed": allowed,
                      **{form: {"rc": r.returncode, "out": r.stdout.decode("utf-8", "replace"),
                                "err": r.stderr.decode("utf-8", "replace")} for form, r in runs.items()}}))


def tree_case(tool, emulator, tree):
    name, _, _, _, _, expected = tree
    if not ALLOWED.get(name, set()) <= os.sched_getaffinity(0):
        skip("this process may not run on CPUs %s" % sorted(ALLOWED[name]))
    got = console.in_namespaces(__file__, "inside", name, tool, *emulator, timeout=300)
    print("--explain on %s:\n%s" % (name, got["explain"]["out"]), flush=True)
    if isinstance(expected, str):
        for form in ("plain", "json", "explain"):
            check(got[form]["rc"] == status("NoHWID") and expected in got[form]["err"]
                  and "/cpu0/regs/identification/midr_el1" in got[form]["err"],
                  "%s %s: exit 1 and why on standard error: %r" % (name, form, got[form]))
        failed = json.loads(got["json"]["out"])
        check(expected in failed["error"] and "cpuid_eax" not in failed["facts"]
              and failed["facts"]["computer_name_utf8_hex"] == HOST.hex().upper(),
              "%s: --json holds the error and the facts before it, no processor: %r" % (name, failed))
        return
    midr, cpu, source, fragment = expected
    # The CPU the tool pins itself to is the lowest online one, if this process may run there.
    if source == "mrs midr_el1" and cpu not in got["allowed"]:
        cpu = got["allowed"][0]
    check(("%08X%08X" % (midr, midr & 0xFFF00000))[3:11] == fragment, "%s: the table's own digits" % name)
    joined, hwid = compose(HOST, midr, midr & 0xFFF00000, TAP_A.replace(":", "").upper(), got["fsid"])
    check(got["plain"]["rc"] == status("Done") and got["plain"]["out"] == hwid + "\n",
          "%s: prints %s (joined %s): %r" % (name, hwid, joined, got["plain"]))
    record = json.loads(got["json"]["out"])
    f = record["facts"]
    check(record["fragments"]["CPU_ID_H"] == fragment and record["joined"] == joined and record["hwid"] == hwid,
          "%s: fragment %s, joined %s: %r" % (name, fragment, joined, record))
    check(f["cpuid_eax"] == "%08X" % midr and f["cpuid_edx"] == "%08X" % (midr & 0xFFF00000)
          and f["midr_el1"] == "%08X" % midr and f["processor_source"] == source and f["processor_cpu"] == cpu
          and f["processor_reason"],
          "%s: MIDR_EL1 %08X of cpu%d by %s: %r" % (name, midr, cpu, source, f))
    path = "%s/cpu%d/regs/identification/midr_el1" % (CPU, cpu)
    check(f.get("processor_path") == (path if source.startswith("sysfs") else None),
          "%s: the file read: %r" % (name, f))
    explain = got["explain"]["out"]
    check(got["explain"]["rc"] == 0 and "MIDR_EL1 of cpu%d" % cpu in explain and "CPU_ID_H        " + fragment in explain
          and ("part %03X, revision %X" % (midr >> 4 & 0xFFF, midr & 0xF)) in explain,
          "%s: --explain tells the register, its CPU and fields" % name)
    if name == "big-little-cpu0-little":
        check("the cores differ (also cpu4 %08X)" % A76 in f["processor_reason"], "%s: says the cores differ: %r"
              % (name, f["processor_reason"]))
    why_not_cpu0 = {"cpu0-offline": "(cpu0: offline)", "empty-on-cpu0": "(cpu0: empty midr_el1)"}.get(name)
    if why_not_cpu0:
        check(why_not_cpu0 in f["processor_reason"], "%s: says why not cpu0: %r" % (name, f["processor_reason"]))


def tree_table(tool, emulator):
    return [(t[0], functools.partial(tree_case, tool, emulator, t)) for t in TREES]


# --- records across the two kinds of processor -----------------------------------------------

def records_case(tool, x86tool, emulator):
    """An x86 record against this ARM machine and back; --compare both ways; ARM against itself."""
    if not os.path.exists(x86tool):
        skip("the x86-64 build's tool is not built (%s): make build-linux" % x86tool)
    arm = lambda *args: run(emulator + [tool] + list(args), timeout=120)
    with tempfile.TemporaryDirectory() as work:
        x86_record, arm_record = os.path.join(work, "x86.json"), os.path.join(work, "arm64.json")
        for path, r in ((x86_record, run([x86tool, "--json"])), (arm_record, arm("--json"))):
            check(r.returncode == 0, "a record: %r" % r)
            with open(path, "wb") as f:
                f.write(r.stdout)
        print("the arm64 record:\n" + open(arm_record).read(), flush=True)
        same = arm("--against", arm_record)
        check(same.returncode == status("Done") and b"The HWID is the same" in same.stdout,
              "the ARM record against its machine: the same HWID: %r" % same)

        for name, r in (("x86 record on ARM", arm("--against", x86_record)),
                        ("ARM record on x86", run([x86tool, "--against", arm_record]))):
            text = r.stdout.decode()
            print("%s:\n%s" % (name, text), flush=True)
            check(r.returncode == status("OtherHWID") and "Another processor" in text
                  and "The platforms differ" in text and "x86" in text and "64-bit ARM" in text,
                  "%s: another HWID, another processor, the platforms differ: %r" % (name, text))
        as_json = json.loads(arm("--against", x86_record, "--json").stdout)
        processor = [c for c in as_json["changes"] if c["fact"] == "processor"]
        check(processor and processor[0]["cause_code"] == "other-processor" and "64-bit ARM" in processor[0]["cause"]
              and "platforms differ" in as_json["note"], "--json: the processor's cause and the note: %r" % as_json)

        for name, r in (("x86 then ARM", arm("--compare", x86_record, arm_record)),
                        ("ARM then x86", run([x86tool, "--compare", arm_record, x86_record]))):
            text = r.stdout.decode()
            check(r.returncode == status("OtherHWID") and "Another processor" in text and "The platforms differ" in text,
                  "--compare %s: %r" % (name, text))


if __name__ == "__main__":
    sys.exit(console.main(__doc__, {
        "cpus": lambda args: tree_table(args[0], args[1:]),
        "records": lambda args: [("x86-and-arm64", functools.partial(records_case, args[0], args[1], args[2:]))],
    }, inside={"inside": lambda args: inside(*args)}))
