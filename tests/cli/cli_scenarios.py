#!/usr/bin/env python3
"""End-to-end scenarios for the console tool.

  cli_scenarios.py options TOOL [EMULATOR...]   arguments, exit codes and output forms
  cli_scenarios.py machines TOOL                crafted Linux machines (root: unshare --uts --net)
  cli_scenarios.py adapter TOOL                 this machine's adapter against sysfs and ethtool -P
  cli_scenarios.py wine TOOL.EXE LOADER PREFIX   the Windows tool under Wine: volume, a Cyrillic name
  cli_scenarios.py wine-like-linux TOOL.EXE LOADER PREFIX LINUX_TOOL
                                                the same processor and adapter as the Linux build
  cli_scenarios.py wine-like-wine64 TOOL.EXE LOADER PREFIX LOADER64 TOOL64.EXE
                                                the 64-bit build's tool: the same HWID and facts
  cli_scenarios.py wine-no-adapter TOOL.EXE LOADER PREFIX
                                                an empty network namespace: the failure
  cli_scenarios.py wine-machines TOOL.EXE LOADER PREFIX LOADER64 TOOL64.EXE LINUX_TOOL
                                                crafted machines with several adapters and odd
                                                names (root: unshare): the same record from both
                                                word sizes, the Linux build's facts
  cli_scenarios.py against TOOL                  a record saved in a crafted machine, one change at
                                                a time, then --against and --compare with the
                                                changed machine's record (root: unshare)
  cli_scenarios.py records TOOL [EMULATOR...]    unusable records: their messages, exit 2
  cli_scenarios.py wine-against TOOL.EXE LOADER PREFIX
                                                --against under Wine: unchanged, renamed, edited records
  cli_scenarios.py wine-compare TOOL.EXE LOADER PREFIX LINUX_TOOL [LOADER64 TOOL64.EXE]
                                                --compare under Wine: a Windows record against a Linux
                                                one; the same output as the Linux (and 64-bit) tool

Expected HWIDs are computed here, with Python's own MD5, from facts set up or read independently
of the tool.
"""
import contextlib
import functools
import hashlib
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import design  # noqa: E402
import harness  # noqa: E402
import wine as wine_session  # noqa: E402
from harness import check, skip  # noqa: E402


def run(cmd, timeout=60, env=None, cwd=None):
    return subprocess.run(cmd, capture_output=True, timeout=timeout, env=env, cwd=cwd, stdin=subprocess.DEVNULL)


def under_wine(attempt, what):
    """One run of the tool under Wine, by ATTEMPT(). The tool says why on standard error whenever it
    ends with exit 1, so exit 1 with nothing on either stream means it had no usable standard
    handles, which only Wine's start of it can cause here (seen once in hundreds of runs): that
    run is made again, and said so."""
    r = attempt()
    if r.returncode == 1 and not r.stdout and not r.stderr:
        print("%s: exit 1 without a word under Wine; run again" % what, flush=True)
        r = attempt()
    return r


def run_tool(emulator, tool, args, cwd=None):
    """The tool with ARGS, under the emulator if there is one. Our Wine runner is done here: its
    interpreter's start costs a second a run in an emulated guest."""
    env = None
    if emulator[1:3] and os.path.basename(emulator[1]) == "wine.py" and emulator[2] == "run" and len(emulator) == 5:
        env = wine_session.environment(*emulator[3:5])
        emulator = emulator[3:4]
    attempt = lambda: run(emulator + [tool] + args, timeout=120, cwd=cwd, env=env)
    return under_wine(attempt, args) if emulator else attempt()


def compose(name_bytes, eax, edx, adapter, serial):
    """The HWID from the four facts: slices of their hex forms, joined, MD5, upper case."""
    pc = name_bytes.hex().upper()[4:12]
    cpu = ("%08X%08X" % (eax, edx))[3:11]
    mac = adapter[2:12]
    hdd = ("%08X" % serial)[2:8]
    joined = pc + cpu + mac + hdd
    return joined, hashlib.md5(joined.encode()).hexdigest().upper()


def cpu_matches_proc_cpuinfo(eax, edx):
    """Family, model and stepping of leaf 1's EAX, and a few EDX feature bits, as the kernel reports them."""
    info = open("/proc/cpuinfo").read().split("\n\n")[0]
    fields = dict(re.findall(r"^([^\t:]+)\s*:\s*(.*)$", info, re.M))
    family = (eax >> 8) & 0xF
    model = (eax >> 4) & 0xF
    if family in (6, 15):
        model |= ((eax >> 16) & 0xF) << 4
    if family == 15:
        family += (eax >> 20) & 0xFF
    flags = fields.get("flags", "").split()
    bits = {"fpu": 0, "tsc": 4, "cx8": 8, "cmov": 15, "mmx": 23, "sse": 25, "sse2": 26}
    return (int(fields["cpu family"]) == family and int(fields["model"]) == model
            and int(fields["stepping"]) == eax & 0xF
            and all(edx >> bit & 1 for flag, bit in bits.items() if flag in flags))


# --- options -------------------------------------------------------------------------------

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
    check(plain.returncode == 0 and hwid_re.match(plain.stdout) is not None and plain.stderr == b"",
          "no arguments: the HWID and a line break, exit 0 (got %r %r)" % (plain.stdout, plain.stderr))
    hwid = plain.stdout.strip().decode()

    cases = [
        # args, exit code, stdout test, stderr test
        (["--explain"], 0, lambda o: hwid.encode() in o and all(k in o for k in
            [b"PC_Name_H", b"CPU_ID_H", b"MAC_H", b"HDD_H", b"Joined", b"Computer name", b"Volume serial"]),
         lambda e: e == b""),
        (["--json"], 0, lambda o: json.loads(o)["hwid"] == hwid and json.loads(o)["version"] == design.VERSION,
         lambda e: e == b""),
        (["--help"], 0, lambda o: o.startswith(b"Usage: tarnik-hwid"), lambda e: e == b""),
        (["--version"], 0, lambda o: o.strip() == b"tarnik-hwid " + design.VERSION.encode(), lambda e: e == b""),
        (["--bogus"], 2, lambda o: o == b"", lambda e: b"unknown argument '--bogus'" in e and b"Usage:" in e),
        (["--json", "--explain"], 2, lambda o: o == b"", lambda e: b"Usage:" in e),
        # An argument echoed back reaches a terminal: its control characters are escaped.
        (["\x1b[31mX\tY"], 2, lambda o: o == b"",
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
            check(r.returncode == 1 and b"cannot write to standard output" in r.stderr,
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
    check(cpu_matches_proc_cpuinfo(int(f["cpuid_eax"], 16), int(f["cpuid_edx"], 16)),
          "processor facts agree with /proc/cpuinfo: %r" % f)
    # --explain tells the same, the adapter by name, and paths as they are (C:\ stays C:\).
    explain = run_tool(emulator, tool, ["--explain"]).stdout.decode("utf-8", "replace").splitlines()
    check(any(l.startswith("Network adapter") and l.split()[2] == (f["adapter_address"] or "(none)")
              and (f["adapter_name"] + ": ") in l for l in explain)
          and any(l.startswith("Volume serial") and l.endswith("volume " + f["system_volume"]) for l in explain),
          "--explain names the adapter and the volume as --json does: %r" % explain[:8])


# --- crafted Linux machines ----------------------------------------------------------------

TAP_A = "02:1a:2b:3c:4d:5e"
TAP_C = "02:1a:2b:3c:4d:5f"
BRIDGE_B = "02:00:00:00:00:0b"
TAP = ["tuntap add mode tap name tap0", "link set tap0 address " + TAP_A]
MACHINES = [
    # name, host name bytes, `ip` commands, expected adapter address (None: no adapter at all)
    ("no-adapter", b"DESKTOP1", [], None),
    ("tun-has-no-address", b"DESKTOP1", ["tuntap add mode tun name tun0"], ""),
    ("one-byte-name", b"x", TAP, TAP_A),
    ("two-byte-name", b"pc", TAP, TAP_A),
    ("four-byte-name", b"abcd", TAP, TAP_A),
    ("eight-byte-name", b"DESKTOP1", TAP, TAP_A),
    ("sixty-four-byte-name", b"h" * 63 + b"z", TAP, TAP_A),
    ("cyrillic-name", "пкм".encode(), TAP, TAP_A),
    ("invalid-utf8-name", b"\xff\xfeAB\xc3(", TAP, TAP_A),
    ("overlong-surrogate-c1-truncated-name", b"h\xc0\xaf\xed\xa0\x80\xc2\x85\xc2\x9b31m\xe2\x82", TAP, TAP_A),
    ("tab-in-name", b"ab\tcd", TAP, TAP_A),
    ("cyrillic-tab-and-controls-name", "пк\tм\x1b[31m\r\nX".encode(), TAP, TAP_A),
    ("tun-before-tap", b"DESKTOP1", ["tuntap add mode tun name tun0"] + TAP, TAP_A),
    # The bridge is made last but takes the lowest free index, so it comes first.
    ("lowest-index-wins", b"DESKTOP1", ["tuntap add mode tun name tun0"] + TAP +
     ["link delete tun0", "link add br0 index 2 type bridge", "link set br0 address " + BRIDGE_B], BRIDGE_B),
    # Every interface here is virtual: adding, re-addressing and removing them go by index.
    ("virtual-added-later", b"DESKTOP1", TAP + ["tuntap add mode tap name tap1", "link set tap1 address " + TAP_C],
     TAP_A),
    ("later-one-readdressed", b"DESKTOP1", TAP + ["tuntap add mode tap name tap1", "link set tap1 address " + TAP_C,
                                                  "link set tap1 address " + BRIDGE_B], TAP_A),
    ("taken-one-removed", b"DESKTOP1", TAP + ["tuntap add mode tap name tap1", "link set tap1 address " + TAP_C,
                                              "link delete tap0"], TAP_C),
    # /sys not mounted again shows the machine's own interfaces: one of the same name and index
    # here is still virtual.
    ("host-interface-name-without-own-sysfs", b"DESKTOP1",
     ["link add {host_if} index {host_index} type bridge", "link set {host_if} address " + BRIDGE_B], BRIDGE_B),
]
OWN_SYSFS_LEFT_OUT = {"host-interface-name-without-own-sysfs"}


def host_physical_interface():
    """A physical interface of this machine as (name, index), or None."""
    for name in sorted(os.listdir("/sys/class/net")):
        device = "/sys/class/net/%s/device" % name
        if os.path.exists(device) and not os.path.realpath(device).startswith("/sys/devices/virtual/"):
            return name, open("/sys/class/net/%s/ifindex" % name).read().strip()
    return None


def inside(name, tool, host_if, host_index):
    """Runs in the fresh namespaces: sets the machine up, runs the tool, reports as JSON."""
    _, host, commands, _ = next(m for m in MACHINES if m[0] == name)
    if name not in OWN_SYSFS_LEFT_OUT:
        # The new mount namespace keeps this /sys to itself.
        subprocess.run(["mount", "-t", "sysfs", "sysfs", "/sys"], check=True)
    socket.sethostname(host)
    for c in commands:
        subprocess.run(["ip"] + c.format(host_if=host_if, host_index=host_index).split(), check=True)
    plain, as_json, explain = run([tool]), run([tool, "--json"]), run([tool, "--explain"])
    print(json.dumps({
        "rc": plain.returncode, "stdout": plain.stdout.decode("latin-1"), "stderr": plain.stderr.decode("latin-1"),
        "json": as_json.stdout.decode("utf-8", "replace"), "json_rc": as_json.returncode,
        "json_stderr": as_json.stderr.decode("latin-1"), "explain": explain.stdout.decode("utf-8", "replace"),
        "explain_rc": explain.returncode, "fsid": os.statvfs("/").f_fsid & 0xFFFFFFFF,
        "links": {i: open("/sys/class/net/%s/address" % i).read().strip() for i in os.listdir("/sys/class/net")}
        if name not in OWN_SYSFS_LEFT_OUT else {},
    }))


def explain_shows_name(name, host, explain):
    """The computer-name row: the name escaped, its note in the column of the others."""
    shown = "".join("\\u%04X" % ord(c) if 0x80 <= ord(c) <= 0x9F else c
                    for c in host.decode("utf-8", "backslashreplace"))
    shown = re.sub(r"\\x([0-9a-f]{2})", lambda m: "\\x" + m.group(1).upper(), shown)
    shown = shown.replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n").replace("\x1b", "\\e")
    note = "%d byte%s in UTF-8: %s" % (len(host), "" if len(host) == 1 else "s", host.hex().upper())
    lines = explain.split("\n")
    value = shown.ljust(34) if len(shown) < 34 else shown + "  "
    check("Computer name".ljust(16) + value + note in lines,
          "%s: the name escaped, the columns kept: %r" % (name, lines[:3]))
    processor = next((l for l in lines if l.startswith("Processor")), "")
    check(len(processor) > 50 and processor[50:].startswith("identification leaf 1") and processor[49] == " ",
          "%s: the processor's note in the same column: %r" % (name, processor))
    check(all(c == "\n" or ord(c) >= 0x20 for c in explain), "%s: no control characters reach the terminal" % name)


def in_namespaces(*args, timeout=60):
    """Runs this file with `args` in fresh UTS, network and mount namespaces; its JSON report."""
    if run(["unshare", "--uts", "--net", "--mount", "true"]).returncode != 0:
        skip("cannot make namespaces here (needs root)")
    r = run(["unshare", "--uts", "--net", "--mount", sys.executable, __file__] + list(args), timeout=timeout)
    check(r.returncode == 0, "the scenario did not run: %s" % r.stderr.decode(errors="replace"))
    return json.loads(r.stdout)


def machine_table(tool):
    host_if = host_physical_interface()
    return [(m[0], functools.partial(machine, tool, m, host_if)) for m in MACHINES]


def machine(tool, m, host_if):
    """A crafted machine: the HWID of its facts, or the failure when it has no adapter."""
    name, host, _, adapter = m
    if name in OWN_SYSFS_LEFT_OUT and host_if is None:
        skip("this machine has no physical interface whose name and index to take")
    got = in_namespaces("inside", name, tool, *(host_if or ("", "")))
    if adapter is None:
        no_adapter(name, host, got)
    else:
        hwid_of_machine(name, host, adapter, got)


def no_adapter(name, host, got):
    message = design.NoAdapterMessage
    check(got["rc"] == 1 and got["stdout"] == ""
          and got["stderr"] == "tarnik-hwid: %s\n" % message,
          "%s: the failure on standard error, exit 1: %r" % (name, got))
    # Scripts get one JSON object with the error and the facts learned before it.
    failure = json.loads(got["json"])
    check(got["json_rc"] == 1 and got["json_stderr"] == "tarnik-hwid: %s\n" % message
          and failure["error"] == message and failure["version"] == design.VERSION
          and failure["facts"]["computer_name_utf8_hex"] == host.hex().upper()
          and cpu_matches_proc_cpuinfo(int(failure["facts"]["cpuid_eax"], 16),
                                       int(failure["facts"]["cpuid_edx"], 16))
          and failure["facts"]["adapters_passed_over"] == [{"name": "lo", "reason": "loopback"}]
          and "volume_serial" not in failure["facts"],
          "%s: --json names the error and the facts so far: %r" % (name, got["json"]))
    check(got["explain_rc"] == 1 and got["explain"].startswith("Facts about this machine\nComputer name")
          and got["explain"].endswith("\n\nThe HWID cannot be computed: %s\n" % message),
          "%s: --explain shows the facts, then the failure: %r" % (name, got["explain"]))


def hwid_of_machine(name, host, adapter, got):
    facts = json.loads(got["json"])["facts"]
    eax, edx = int(facts["cpuid_eax"], 16), int(facts["cpuid_edx"], 16)
    check(cpu_matches_proc_cpuinfo(eax, edx), "%s: processor facts agree with /proc/cpuinfo" % name)
    _, expected = compose(host, eax, edx, adapter.replace(":", "").upper(), got["fsid"])
    check(got["rc"] == 0 and got["stdout"] == expected + "\n",
          "%s: prints %s, got %r" % (name, expected, got))
    check(facts["computer_name_utf8_hex"] == host.hex().upper(), "%s: name bytes %r" % (name, facts))
    if adapter:
        # Without its own /sys the interfaces are not read back; the source still tells.
        check(facts["adapter_address_source"] == "fallback"
              and (not got["links"] or got["links"].get(facts["adapter_name"]) == adapter),
              "%s: the fallback names the interface with that address: %r" % (name, facts))
    explain_shows_name(name, host, got["explain"])
    if len(host) == 1:
        check("1 byte in UTF-8" in got["explain"] and "has 1 byte, fewer" in got["explain"],
              "%s: one byte, not one bytes: %r" % (name, got["explain"][:300]))


# --- this machine's adapter ------------------------------------------------------------------

def physical_adapter(read):
    """The first physical interface with an address, as (name, address, source), or None."""
    net = "/sys/class/net/"
    unset = lambda address: address.replace(":", "").strip("0") == ""
    physical = sorted((os.path.realpath(net + n + "/device"), n) for n in os.listdir(net)
                      if os.path.exists(net + n + "/device")
                      and not os.path.realpath(net + n + "/device").startswith("/sys/devices/virtual/"))
    for _, name in physical:
        m = re.search(rb"Permanent address: ([0-9a-f:]+)$", run(["ethtool", "-P", name]).stdout.strip())
        if m and not unset(m.group(1).decode()):
            return name, m.group(1).decode(), "permanent"
        if not unset(read(name, "address")):
            return name, read(name, "address"), "current"
    return None


def real_adapter(tool):
    """The interface and address the tool takes agree with sysfs and ethtool -P."""
    if not shutil.which("ethtool"):
        skip("ethtool is not installed (Debian package ethtool)")
    facts = json.loads(run([tool, "--json"]).stdout)["facts"]
    net = "/sys/class/net/"
    read = lambda name, what: open(net + name + "/" + what).read().strip()
    expected = physical_adapter(read)
    fallback = expected is None
    if fallback:
        by_index = sorted((int(read(n, "ifindex")), n) for n in os.listdir(net) if not int(read(n, "flags"), 16) & 8)
        expected = next(((n, read(n, "address"), "fallback") for _, n in by_index if read(n, "address")), None)
    print("this machine: %r; the tool: %s %s %s" % (expected, facts["adapter_name"], facts["adapter_address"],
                                                   facts["adapter_address_source"]))
    if expected is None:
        check(facts["adapter_address"] == "", "no adapter has an address: %r" % facts)
    else:
        name, address, source = expected
        check(facts["adapter_name"] == name and facts["adapter_address_source"] == source
              and facts["adapter_address"] == address.replace(":", "").upper()[:16],
              "the tool takes %s, %s (%s): %r" % (name, address, source, facts))
        passed = {p["name"] for p in facts["adapters_passed_over"]}
        check(passed == set(os.listdir(net)) - {name}, "every other interface is said to be passed over: %r" % passed)
    if fallback:
        skip("no physical adapter with an address here: the fallback was compared, sysfs and ethtool -P were not")


# --- the Windows tool under Wine -----------------------------------------------------------

class WineTool(wine_session.Session):
    """tarnik-hwid.exe in the build's prefix, under the Wine loader of its word size, with one
    wineserver for all its runs."""

    def __init__(self, exe, loader, prefix):
        super().__init__(loader, prefix)
        self.exe = exe
        self.join()

    def __call__(self, *args):
        return under_wine(lambda: self.run(self.exe, *args, timeout=120), list(args))

    @contextlib.contextmanager
    def named(self, name):
        """The computer named NAME in the session's registry key that the tool reads, and the
        name it had before put back afterwards."""
        key = r"HKLM\System\CurrentControlSet\Control\ComputerName\ActiveComputerName"
        before = json.loads(self("--json").stdout)["facts"]["computer_name"]
        self.run("reg", "add", key, "/v", "ComputerName", "/d", name, "/f")
        try:
            yield
        finally:
            self.run("reg", "add", key, "/v", "ComputerName", "/d", before, "/f")


def wine(tool):
    """The system volume is C:\\; a Cyrillic computer name is hashed as UTF-8."""
    facts = json.loads(tool("--json").stdout)["facts"]
    check(facts["system_volume"] == "C:\\", "Wine: the system volume is C:\\ (%r)" % facts)

    # A non-ASCII computer name, redirected: UTF-8 bytes.
    name = "ПКМ-ТЕСТ"
    with tool.named(name):
        r = tool("--explain")
        check(r.returncode == 0 and name.encode() in r.stdout,
              "Wine: a Cyrillic name prints as UTF-8: %r" % r.stdout[:120])
        got = json.loads(tool("--json").stdout)
        _, expected = compose(name.encode(), int(got["facts"]["cpuid_eax"], 16), int(got["facts"]["cpuid_edx"], 16),
                              got["facts"]["adapter_address"], int(got["facts"]["volume_serial"], 16))
        check(got["hwid"] == expected and tool().stdout == (expected + "\r\n").encode(),
              "Wine: the HWID of a Cyrillic name is made of its UTF-8 bytes")


def wine_like_linux(tool, linux_tool):
    """Wine reports the host's own processor and adapters: the same facts as the Linux build."""
    if not os.access(linux_tool, os.X_OK):
        skip("%s is not built, so there is nothing to compare with" % linux_tool)
    facts = json.loads(tool("--json").stdout)["facts"]
    linux = json.loads(run([linux_tool, "--json"]).stdout)["facts"]
    check(facts["cpuid_eax"] == linux["cpuid_eax"] and facts["cpuid_edx"] == linux["cpuid_edx"],
          "Wine: the same processor facts as on Linux")
    # Windows takes the first adapter the system lists, Wine's own order; Linux has its own rule.
    # Either way it is an interface the Linux build saw, with the address sysfs shows for it.
    seen = [linux["adapter_name"]] + [p["name"] for p in linux["adapters_passed_over"]]
    sysfs = "/sys/class/net/%s/address" % facts["adapter_name"]
    check(facts["adapter_name"] in seen and os.path.exists(sysfs)
          and open(sysfs).read().strip().replace(":", "").upper() == facts["adapter_address"],
          "Wine: its first adapter is one of this machine's interfaces: %r, Linux saw %r" % (facts, seen))


def wine_like_wine64(tool, loader64, exe64):
    """Both word sizes give the same HWID on the same machine: structure layouts, calling
    conventions and pointer sizes differ between them, the facts must not."""
    if not os.path.exists(exe64):
        skip("%s is not built, so there is nothing to compare with" % exe64)
    ours = tool("--json")
    theirs = wine_session.Session(loader64, tool.prefix).run(exe64, "--json", timeout=120)
    check(ours.returncode == 0 and theirs.returncode == 0,
          "both tools run: %r %r" % (ours.stderr[-300:], theirs.stderr[-300:]))
    ours, theirs = json.loads(ours.stdout), json.loads(theirs.stdout)
    print("32-bit: %s\n64-bit: %s" % (ours["hwid"], theirs["hwid"]))
    check(ours == theirs, "the 32-bit and the 64-bit tool give the same HWID and facts:\n%s\n%s"
          % (json.dumps(ours, sort_keys=True), json.dumps(theirs, sort_keys=True)))


def wine_no_adapter(tool):
    """The adapter list comes from the wineserver's session, so it must start inside the empty
    network."""
    if run(["unshare", "--net", "true"]).returncode != 0:
        skip("cannot make a network namespace here (needs root)")
    tool.stop()
    try:
        r = run(["unshare", "--net", "sh", "-c", '"$0" "$1"; rc=$?; wineserver -k; exit $rc', tool.loader, tool.exe],
                env=tool.env, timeout=180)
    finally:
        tool.join()
    check(r.returncode == 1 and r.stdout == b""
          and r.stderr == ("tarnik-hwid: %s\r\n" % design.NoAdapterMessage).encode(),
          "Wine without adapters: the failure, exit 1 (got %d %r %r)" % (r.returncode, r.stdout, r.stderr))



# --- crafted machines under Wine --------------------------------------------------------------

# A physical adapter this machine can lend to a crafted machine (the QEMU guest's second one): it
# goes into the machine's network namespace and comes back when that ends. Never one of a machine
# that does not say so.
SPARE = os.environ.get("TARNIK_SPARE_ADAPTER", "")
VETH_0, VETH_1 = "02:00:00:00:00:e0", "02:00:00:00:00:e1"
# Each group of machines has a Wine session of its own, in which the machines come one after the
# other, each adding to the one before: Wine keeps an adapter it has listed until its session
# ends, so none is taken away.
WINE_MACHINES = [
    # name, computer name, `ip` commands (`take`: the spare adapter taken in), the adapter the
    # Windows tool takes (the first the system lists that has an address: Wine lists the
    # interfaces by index, loopback left out, a tun without an address) and the one the Linux
    # build takes (physical first, else the first by index that has an address)
    [("tap-only", "DESKTOP1", TAP, "tap0", "tap0"),
     ("long-name", "LONG-" + "N" * 58 + "Z", [], "tap0", "tap0"),
     ("non-ascii-name", "ПКМ-ТЕСТ-Ёжик", [], "tap0", "tap0")],
    [("first-has-no-address", "DESKTOP1", ["tuntap add mode tun name tun0", "tuntap add mode tun name tun1",
      "link add br0 type bridge", "link set br0 address " + BRIDGE_B, "link add veth0 type veth peer name veth1",
      "link set veth0 address " + VETH_0, "link set veth1 address " + VETH_1], "br0", "br0"),
     # The physical adapter comes last, after the bridge and the veth pair.
     ("bridge-and-veth-before-physical", "DESKTOP1", ["take"], "br0", "{spare}")],
]
COMPUTER_NAME_KEY = r"HKLM\System\CurrentControlSet\Control\ComputerName\ActiveComputerName"


def inside_wine_machines(arguments, group):
    """In fresh namespaces: one Wine session of its own (a prefix sharing drive C:), then each
    machine of the group in turn: its adapters and name, both tools' records and the Linux
    build's. Reports as JSON."""
    a = json.loads(arguments)
    report, sys.stdout = sys.stdout, sys.stderr  # the report alone on standard output
    subprocess.run(["mount", "-t", "sysfs", "sysfs", "/sys"], check=True)
    session_name = WINE_MACHINES[int(group)][0][1]
    socket.sethostname(session_name.encode())
    results = {}
    with tempfile.TemporaryDirectory(prefix="tarnik-prefix-") as shadow:
        for name in os.listdir(a["prefix"]):
            source = os.path.join(a["prefix"], name)
            if os.path.isdir(source):
                os.symlink(source, os.path.join(shadow, name))
            else:
                shutil.copy2(source, shadow)
        ours = wine_session.Session(a["loader"], shadow)
        theirs = wine_session.Session(a["loader64"], shadow)
        try:
            ours.start()
            for name, computer, commands, _, _ in WINE_MACHINES[int(group)]:
                for c in commands:
                    if c == "take":
                        # The spare adapter, taken from the first process's network namespace.
                        subprocess.run(["nsenter", "--net=/proc/1/ns/net", "ip", "link", "set", a["spare"],
                                        "netns", str(os.getpid())], check=True)
                    else:
                        subprocess.run(["ip"] + c.split(), check=True)
                if computer != session_name:
                    socket.sethostname(computer.encode())
                    # The name Windows programs read, which Wine sets when its session starts.
                    ours.run("reg", "add", COMPUTER_NAME_KEY, "/v", "ComputerName", "/d", computer, "/f", timeout=120)
                got = {"links": {i: open("/sys/class/net/%s/address" % i).read().strip()
                                 for i in os.listdir("/sys/class/net")},
                       "indexes": {i: int(open("/sys/class/net/%s/ifindex" % i).read())
                                   for i in os.listdir("/sys/class/net")}}
                for key, command in (("ours", lambda: ours.run(a["tool"], "--json", timeout=120)),
                                     ("theirs", lambda: theirs.run(a["tool64"], "--json", timeout=120)),
                                     ("linux", lambda: run([a["linux_tool"], "--json"]))):
                    r = under_wine(command, [key, "--json"]) if key != "linux" else command()
                    got[key] = {"rc": r.returncode, "out": r.stdout.decode("utf-8", "replace"),
                                "err": r.stderr.decode("utf-8", "replace")}
                results[name] = got
        finally:
            ours.stop()
    report.write(json.dumps(results) + "\n")


def wine_machines_table(tool, loader, prefix, loader64, tool64, linux_tool):
    arguments = {"tool": tool, "loader": loader, "prefix": prefix, "loader64": loader64, "tool64": tool64,
                 "linux_tool": linux_tool, "spare": SPARE}

    @functools.lru_cache(maxsize=None)
    def results(group):
        for needed in (tool64, linux_tool):
            if not os.access(needed, os.X_OK):
                skip("%s is not built, so there is nothing to compare with" % needed)
        if not SPARE:
            skip("no physical adapter to lend to a crafted machine here (TARNIK_SPARE_ADAPTER; the QEMU guest has one)")
        return in_namespaces("inside-wine-machines", json.dumps(arguments), str(group), timeout=900)

    return [(m[0], functools.partial(wine_machine, m, functools.partial(results, group)))
            for group, machines in enumerate(WINE_MACHINES) for m in machines]


def wine_machine(m, results):
    """A crafted machine under Wine: the 32-bit and the 64-bit tool give the same record, whose
    HWID is that of the machine's name, the Linux build's processor and the adapter the system
    lists first with an address; the Linux build saw that adapter with that address."""
    name, computer, _, windows_adapter, linux_adapter = m
    got = results()[name]
    for key in ("ours", "theirs", "linux"):
        check(got[key]["rc"] == 0, "%s: the %s tool failed: %r" % (name, key, got[key]))
    ours, theirs, linux = (json.loads(got[key]["out"]) for key in ("ours", "theirs", "linux"))
    print("%s: links %r\n  32-bit: %s %s\n  64-bit: %s %s\n  Linux:  %s %s" % (
        name, got["indexes"], ours["hwid"], ours["facts"].get("adapter_name"), theirs["hwid"],
        theirs["facts"].get("adapter_name"), linux["hwid"], linux["facts"].get("adapter_name")))
    check(ours == theirs, "%s: the 32-bit and the 64-bit tool give the same record:\n%s\n%s"
          % (name, json.dumps(ours, sort_keys=True), json.dumps(theirs, sort_keys=True)))
    f, lf = ours["facts"], linux["facts"]
    address = got["links"][windows_adapter].replace(":", "").upper()
    check(f["adapter_name"] == windows_adapter and f["adapter_address"] == address,
          "%s: the Windows tool takes %s, %s: %r" % (name, windows_adapter, address, f))
    check(f["computer_name"] == computer and f["computer_name_utf8_hex"] == computer.encode().hex().upper(),
          "%s: the computer name %r as UTF-8: %r" % (name, computer, f))
    check(f["cpuid_eax"] == lf["cpuid_eax"] and f["cpuid_edx"] == lf["cpuid_edx"]
          and cpu_matches_proc_cpuinfo(int(lf["cpuid_eax"], 16), int(lf["cpuid_edx"], 16)),
          "%s: the processor facts of the Linux build and /proc/cpuinfo: %r %r" % (name, f, lf))
    _, expected = compose(computer.encode(), int(lf["cpuid_eax"], 16), int(lf["cpuid_edx"], 16), address,
                          int(f["volume_serial"], 16))
    check(ours["hwid"] == expected, "%s: the HWID of these facts is %s, the tool gave %s" % (name, expected, ours["hwid"]))
    # The Linux build's own rule, on the same interfaces: the adapter the Windows tool took is one
    # it saw, with the address the kernel gives it.
    seen = [lf["adapter_name"]] + [p["name"] for p in lf["adapters_passed_over"]]
    check(windows_adapter in seen and lf["adapter_name"] == linux_adapter.format(spare=SPARE)
          and lf["computer_name_utf8_hex"] == computer.encode().hex().upper(),
          "%s: the Linux build takes %s and saw %s: %r" % (name, linux_adapter.format(spare=SPARE), windows_adapter, lf))


# --- records and --against ------------------------------------------------------------------

HYPERVISOR_BLOCKS = {"525400": "QEMU/KVM", "080027": "VirtualBox", "000C29": "VMware", "005056": "VMware",
                     "000569": "VMware", "00155D": "Hyper-V", "00163E": "Xen"}


def container_here():
    return os.path.exists("/.dockerenv") or os.path.exists("/run/.containerenv")


def hypervisor_bit():
    """Leaf 1 ECX bit 31, as the kernel reports it."""
    return "hypervisor" in open("/proc/cpuinfo").read().split("\n\n")[0].split()


def expected_warnings(address, source):
    """The warnings' codes, in their order, from the facts as set up and the machine's own flags."""
    codes = []
    if address and int(address[:2], 16) & 2 and source != "permanent":
        codes.append("local-address")
    if source == "fallback" and address:
        codes.append("fallback-adapter")
    if hypervisor_bit() or address[:6] in HYPERVISOR_BLOCKS:
        codes.append("virtual-machine")
    if container_here():
        codes.append("container")
    return codes


def with_hwid(record):
    """The record with the HWID its (edited) facts make, as a real run on such a machine prints it."""
    f = record["facts"]
    joined, hwid = compose(bytes.fromhex(f["computer_name_utf8_hex"]), int(f["cpuid_eax"], 16),
                           int(f["cpuid_edx"], 16), f["adapter_address"], int(f["volume_serial"], 16))
    record["hwid"], record["joined"] = hwid, joined
    return record


BASE = ["tuntap add mode tun name tun0", "tuntap add mode tap name tap0", "link set tap0 address 00:1a:2b:3c:4d:5e",
        "tuntap add mode tap name tap1", "link set tap1 address 00:1a:2b:3c:4d:60"]
AGAINST = [
    # name, host name, `ip` commands after the record is saved, exit, {fact: (moves the HWID, cause code)}
    ("unchanged", b"DESKTOP1", [], 0, {}),
    ("renamed", b"LAPTOP77", [], 3, {"computer_name": (True, "renamed")}),
    # Bytes three to six of DESKTOP1 and DESKTOP2-B are the same: the HWID stays.
    ("renamed-outside-the-slice", b"DESKTOP2-B", [], 0, {"computer_name": (False, "renamed")}),
    ("readdressed", b"DESKTOP1", ["link set tap0 address 00:1a:2b:3c:4d:5f"], 3,
     {"adapter_address": (True, "adapter-readdressed")}),
    ("adapter-removed", b"DESKTOP1", ["link delete tap0"], 3, {"adapter_address": (True, "adapter-gone")}),
    # tun0's index is freed and a bridge takes it: it now comes first.
    ("adapter-added-before", b"DESKTOP1", ["link delete tun0", "link add br0 index 2 type bridge",
                                           "link set br0 address 00:1a:2b:3c:4d:01"], 3,
     {"adapter_address": (True, "adapter-overtaken")}),
]
WARNED = [
    # name, tap0's address, the words the warning about it says
    ("locally-administered", "02:1a:2b:3c:4d:5e", "02:1A:2B:3C:4D:5E of tap0 is locally administered"),
    ("hypervisor-vendor", "52:54:00:12:34:56", "QEMU/KVM's block 52:54:00"),
]


def inside_against(name, tool):
    """In fresh namespaces: the base machine, its record, one change, --against (text, JSON, stdin)."""
    subprocess.run(["mount", "-t", "sysfs", "sysfs", "/sys"], check=True)
    socket.sethostname(b"DESKTOP1")
    for c in BASE:
        subprocess.run(["ip"] + c.split(), check=True)
    result = {}
    warned = next((w for w in WARNED if w[0] == name), None)
    if warned:
        subprocess.run(["ip", "link", "set", "tap0", "address", warned[1]], check=True)
        for args in (["--json"], ["--explain"]):
            r = run([tool] + args)
            result[args[0]] = r.stdout.decode("utf-8", "replace")
        print(json.dumps(result))
        return
    record = run([tool, "--json"]).stdout
    _, host, commands, _, _ = next(a for a in AGAINST if a[0] == name)
    socket.sethostname(host)
    for c in commands:
        subprocess.run(["ip"] + c.split(), check=True)
    path = "/tmp/tarnik-record-%d.json" % os.getpid()
    new_path = "/tmp/tarnik-record-%d-new.json" % os.getpid()
    with open(path, "wb") as f:
        f.write(record)
    try:
        text, as_json = run([tool, "--against", path]), run([tool, "--json", "--against", path])
        piped = subprocess.run([tool, "--against", "-", "--json"], input=record, capture_output=True, timeout=60)
        # The changed machine's record, compared with the first by --compare.
        new_record = run([tool, "--json"]).stdout
        with open(new_path, "wb") as f:
            f.write(new_record)
        compare = {
            "text": run([tool, "--compare", path, new_path]),
            "json": run([tool, "--compare", path, new_path, "--json"]),
            "old_piped": subprocess.run([tool, "--json", "--compare", "-", new_path], input=record,
                                        capture_output=True, timeout=60),
            "new_piped": subprocess.run([tool, "--compare", path, "-", "--json"], input=new_record,
                                        capture_output=True, timeout=60),
        }
    finally:
        os.unlink(path)
        if os.path.exists(new_path):
            os.unlink(new_path)
    print(json.dumps({"record": json.loads(record), "text": text.stdout.decode("utf-8", "replace"),
                      "text_rc": text.returncode, "text_err": text.stderr.decode("utf-8", "replace"),
                      "json": as_json.stdout.decode(), "json_rc": as_json.returncode,
                      "piped": piped.stdout.decode(), "piped_rc": piped.returncode,
                      "now": json.loads(new_record),
                      "compare": {k: {"out": r.stdout.decode("utf-8", "replace"), "err": r.stderr.decode("utf-8", "replace"),
                                      "rc": r.returncode} for k, r in compare.items()}}))


LABELS = {"computer_name": "Computer name", "processor": "Processor", "adapter_address": "Network adapter",
          "volume_serial": "Volume serial"}


def check_comparison(name, text, code, got_json, expected, rc, record_hwid, hwid):
    """The text names exactly the expected facts as changed; the JSON lists exactly them."""
    check(code == rc, "%s: exit %d (got %d)" % (name, rc, code))
    lines = text.split("\n")
    check(lines[0] == ("The HWID is the same as the record's." if rc == 0 else
                       "The HWID is not the record's: it has changed."), "%s: the verdict first: %r" % (name, lines[:2]))
    for fact, label in LABELS.items():
        row = next((l for l in lines if l.startswith(label)), "")
        if fact in expected:
            moves, _ = expected[fact]
            check(row.split()[len(label.split())] == "changed"
                  and ("moves the HWID" if moves else "keeps the HWID") in row,
                  "%s: %s changed, %s the HWID: %r" % (name, label, "moves" if moves else "keeps", row))
        else:
            check(row == label.ljust(16) + "unchanged", "%s: %s unchanged: %r" % (name, label, row))
    check(all(c == "\n" or ord(c) >= 0x20 for c in text), "%s: no control characters" % name)
    j = json.loads(got_json)
    check(j["record_hwid"] == record_hwid and j["hwid"] == hwid and j["same_hwid"] == (rc == 0)
          and {c["fact"]: (c["moves_hwid"], c["cause_code"]) for c in j["changes"]} == expected,
          "%s: --json lists exactly %r: %r" % (name, expected, j))
    return j


def against_table(tool):
    return ([(a[0], functools.partial(against_change, tool, a)) for a in AGAINST]
            + [(w[0], functools.partial(against_warned, tool, w)) for w in WARNED]
            + [("compare-reads-nothing-of-the-machine", functools.partial(compare_anywhere, tool))])


# What the machine would be asked: its name (uname), the volume (statfs), the adapters (a socket,
# /sys), the container markers.
MACHINE_CALLS = re.compile(r'^(?:\d+ +)?(?:(?:uname|statfs|fstatfs|socket)\(|ioctl\(\d+, SIOC)|'
                           r'"(?:/sys/|/proc/1/|/\.dockerenv|/run/\.containerenv)', re.M)


def inside_compare(tool):
    """In fresh namespaces: two records of the base machine (the second renamed, tap0 gone), then
    --compare here, in a network namespace of its own with no adapter and another name, and
    under strace."""
    subprocess.run(["mount", "-t", "sysfs", "sysfs", "/sys"], check=True)
    socket.sethostname(b"DESKTOP1")
    for c in BASE:
        subprocess.run(["ip"] + c.split(), check=True)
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
    got = in_namespaces("inside-compare", tool)
    for form, runs in got.items():
        here = runs["here"]
        check(here["rc"] == 3 and here["err"] == "" and "LAPTOP77" in here["out"] and "tap0" in here["out"],
              "%s: the records compared: %r" % (form, here))
        check(runs["alone"]["rc"] == 1, "%s: without an adapter the tool alone fails: %r" % (form, runs["alone"]))
        check(runs["elsewhere"] == here, "%s: the same output in a machine without adapters, named otherwise:\n%r\n%r"
              % (form, here, runs["elsewhere"]))
        if "traced" not in runs:
            skip("strace is not installed, so the calls cannot be shown")
        check(runs["traced"] == here, "%s: the same output under strace: %r" % (form, runs["traced"]))
        asked = MACHINE_CALLS.findall(runs["calls"])
        check("old.json" in runs["calls"] and not asked,
              "%s: nothing of the machine is asked: %r\n%s" % (form, asked, runs["calls"][-3000:]))


def against_change(tool, case):
    """The record of the base machine, then one change: the verdict, the changes and their causes."""
    name, _, _, rc, expected = case
    got = in_namespaces("inside-against", name, tool)
    record, now = got["record"], got["now"]
    check(record["facts"]["adapter_name"] == "tap0" and record["facts"]["adapter_address"] == "001A2B3C4D5E",
          "%s: the record takes tap0: %r" % (name, record["facts"]))
    j = check_comparison(name, got["text"], got["text_rc"], got["json"], expected, rc, record["hwid"], now["hwid"])
    check(got["text_err"] == "", "%s: nothing on standard error: %r" % (name, got["text_err"]))
    check(got["piped"] == got["json"] and got["piped_rc"] == rc, "%s: --against - reads standard input" % name)
    changes = {c["fact"]: c for c in j["changes"]}
    if name == "renamed":
        c = changes["computer_name"]
        check(c["from"] == "DESKTOP1" and c["to"] == "LAPTOP77" and c["cause"] == "The computer was renamed."
              and "  was           DESKTOP1\n  is now        LAPTOP77\n  likely cause  The computer was renamed.\n"
              in got["text"], "renamed: both names and the cause: %r" % got["text"])
    if name == "adapter-removed":
        c = changes["adapter_address"]
        check(c["from_adapter"] == "tap0" and c["to_adapter"] == "tap1" and c["to"] == "001A2B3C4D60"
              and c["cause"] == "The recorded adapter tap0 is gone: removed, undocked, or renamed.",
              "adapter-removed: tap0 gone, tap1 taken: %r" % c)
    if name == "adapter-added-before":
        c = changes["adapter_address"]
        check(c["to_adapter"] == "br0" and "br0 is taken before tap0, which still has the recorded address"
              in c["cause"], "adapter-added-before: br0 before tap0: %r" % c)
    if name == "readdressed":
        check("The same adapter tap0 now has another address" in changes["adapter_address"]["cause"],
              "readdressed: the same adapter: %r" % changes)
    compare_like_against(name, got, rc)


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
    verdict = ("The new record's HWID is the same as the old record's." if rc == 0
               else "The new record's HWID is not the old record's: it has changed.")
    lines, theirs = c["text"]["out"].split("\n"), got["text"].split("\n")
    check(lines[0] == verdict and lines[1].startswith("Old record      " + against["record_hwid"] + "  tarnik-hwid ")
          and lines[2].startswith("New record      " + against["hwid"] + "  tarnik-hwid "),
          "%s: --compare: the verdict and both records: %r" % (name, lines[:3]))
    body = [l for l in lines[3:] if not (untold and l.startswith("  likely cause"))]
    check(body == [l for l in theirs[3:] if not (untold and l.startswith("  likely cause"))],
          "%s: --compare: the same rows as --against:\n%s\n%s" % (name, c["text"]["out"], got["text"]))


def against_warned(tool, case):
    """An adapter address worth a warning: --json and --explain give the same warnings."""
    name, address, words = case
    got = in_namespaces("inside-against", name, tool)
    warnings = json.loads(got["--json"])["warnings"]
    expected = expected_warnings(address.replace(":", "").upper(), "fallback")
    check([w["code"] for w in warnings] == expected and any(words in w["text"] for w in warnings),
          "%s: warnings %r, one saying %r: %r" % (name, expected, words, warnings))
    block = got["--explain"].split("\n\nWatch out\n")
    check(len(block) == 2 and block[1] == "".join("- %s\n" % w["text"] for w in warnings),
          "%s: --explain ends with the same warnings: %r" % (name, got["--explain"][-600:]))


def record_cases(base):
    """Unusable records: (file name, content or None for no such file, the message after "the record 'NAME' ")."""
    cur = json.dumps(base, indent=2)
    edit = lambda f: json.dumps(f(json.loads(cur)), indent=2)

    def drop(*path):
        def f(r):
            (r["facts"] if len(path) == 2 else r).pop(path[-1])
            return r
        return edit(f)

    def put(key, value, facts=True):
        def f(r):
            (r["facts"] if facts else r)[key] = value
            return r
        return edit(f)

    return [
        ("too-large.json", b" " * (1024 * 1024 + 1), "is larger than 1 MiB: too large for a record"),
        ("hwid.txt", b"DF527EE7C6EC073CECD4AE02722EF80B\n",
         "is not JSON: line 1, column 1: syntax error while parsing value - invalid literal; last read: 'D'"),
        ("cut.json", cur[:cur.index('"cpuid_eax"') + 6].encode(),
         "is not JSON: line %d, column 11: syntax error while parsing object key - invalid string: missing closing"
         " quote; last read: '\"cpuid'; expected string literal" % (cur[:cur.index('"cpuid_eax"')].count("\n") + 1)),
        ("latin1.json", cur.replace('"version"', '"v\xe9rsion"').encode("latin-1"), "is not valid UTF-8: line 2, column 5"),
        ("list.json", b"[1, 2]", "is not a record of tarnik-hwid --json: it has no \"hwid\" and no \"facts\""),
        ("failed.json", json.dumps({"version": "1.0.0.0", "error": "No network adapter on the local computer.\x1b[2J",
                                    "facts": {}}).encode(),
         "is of a run that failed: it holds an error, not a HWID: 'No network adapter on the local computer.\\e[2J'"),
        ("no-volume.json", drop("facts", "volume_serial").encode(), "lacks \"facts.volume_serial\""),
        ("eax-number.json", put("cpuid_eax", 198339).encode(), "has a \"facts.cpuid_eax\" that is a number, not a text"),
        ("bad-hwid.json", put("hwid", "DF527EE7-C6EC\r\n", False).encode(),
         "has a \"hwid\" that is not 32 hexadecimal digits: 'DF527EE7-C6EC\\r\\n'"),
        ("edited.json", put("volume_serial", "1234ABCD").encode(), "holds a HWID that its facts do not make: it was edited or damaged"),
    ]


def records_table(tool, emulator):
    base = with_hwid({"version": "1.0.0.0", "hwid": "", "facts": {
        "computer_name": "DESKTOP1", "computer_name_utf8_hex": "4445534B544F5031", "cpuid_eax": "000306C3",
        "cpuid_edx": "BFEBFBFF", "adapter_address": "001A2B3C4D5E", "adapter_name": "eth0",
        "adapter_address_source": "permanent", "system_volume": "/", "volume_serial": "0000ABCD"}})
    newline = b"\r\n" if emulator else b"\n"
    against = lambda folder, name: run_tool(emulator, tool, ["--against", name], cwd=folder)
    return [("unusable", functools.partial(unusable_records, against, base, newline)),
            ("exactly-1-mib", functools.partial(record_of_1_mib, against, base)),
            ("unreadable", functools.partial(unreadable_records, against, newline)),
            ("against-arguments", functools.partial(against_arguments, tool, emulator)),
            ("compare-unusable", functools.partial(compare_unusable, tool, emulator, base, newline)),
            ("compare-arguments", functools.partial(compare_arguments, tool, emulator))]


def unusable_records(against, base, newline):
    """Each unusable record: its message on standard error, exit 2, nothing else."""
    with tempfile.TemporaryDirectory() as folder:
        for name, content, message in record_cases(base):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(content)
            r = against(folder, name)
            want = ("tarnik-hwid: the record '%s' %s" % (name, message)).encode() + newline
            check(r.returncode == 2 and r.stdout == b"" and r.stderr == want,
                  "%s: exit 2 and %r (got %d %r %r)" % (name, want, r.returncode, r.stdout[:200], r.stderr[:300]))


def record_of_1_mib(against, base):
    """Exactly the bound is still read: a record padded with blanks to 1 MiB."""
    with tempfile.TemporaryDirectory() as folder:
        padded = json.dumps(base).encode()
        with open(os.path.join(folder, "padded.json"), "wb") as f:
            f.write(padded + b" " * (1024 * 1024 - len(padded)))
        r = against(folder, "padded.json")
        check(r.returncode in (0, 3) and r.stdout.startswith(b"The HWID is"), "1 MiB exactly is read: %r" % r.stderr)


def unreadable_records(against, newline):
    """A record that cannot be read: the system's reason, whatever its words."""
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "folder"))
        for name in ("missing.json", "folder"):
            r = against(folder, name)
            check(r.returncode == 2 and r.stdout == b""
                  and re.fullmatch(rb"tarnik-hwid: cannot read the record '%s': \S.*" % name.encode() + newline,
                                   r.stderr) is not None,
                  "%s: cannot read it, with the system's reason (got %d %r)" % (name, r.returncode, r.stderr))


def against_arguments(tool, emulator):
    """--against without a file, with --explain or twice: exit 2 and the usage."""
    for args, message in ((["--against"], b"--against needs a record file"), (["--against", "a", "--explain"],
                          b"with --against, only --json may be given"), (["--against", "a", "--against", "b"],
                          b"--against is given twice")):
        r = run_tool(emulator, tool, args)
        check(r.returncode == 2 and r.stdout == b"" and message in r.stderr and b"Usage:" in r.stderr,
              "%s: exit 2, %r and the usage (got %d %r)" % (args, message, r.returncode, r.stderr[:200]))


def compare_unusable(tool, emulator, base, newline):
    """--compare with an unusable record, old or new: which of the two, why, exit 2, nothing else."""
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "good.json"), "w") as f:
            json.dump(base, f)
        # The old and the new in turn: the role changes only the words before the reason.
        for i, (name, content, message) in enumerate(record_cases(base)):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(content)
            for args, which in ((([name, "good.json"], "old"), (["good.json", name], "new"))[i % 2],):
                r = run_tool(emulator, tool, ["--compare"] + args, cwd=folder)
                want = ("tarnik-hwid: the %s record '%s' %s" % (which, name, message)).encode() + newline
                check(r.returncode == 2 and r.stdout == b"" and r.stderr == want,
                      "%s as the %s record: exit 2 and %r (got %d %r %r)"
                      % (name, which, want, r.returncode, r.stdout[:200], r.stderr[:300]))
        r = run_tool(emulator, tool, ["--compare", "good.json", "missing.json"], cwd=folder)
        check(r.returncode == 2 and r.stdout == b"" and re.fullmatch(
            rb"tarnik-hwid: cannot read the new record 'missing.json': \S.*" + newline, r.stderr) is not None,
              "a missing new record: cannot read it (got %d %r)" % (r.returncode, r.stderr))
        r = run_tool(emulator, tool, ["--compare", "good.json", "good.json"], cwd=folder)
        check(r.returncode == 0 and r.stdout.startswith(b"The new record's HWID is the same as the old record's."),
              "a record compared with itself: the same HWID, exit 0 (got %d %r)" % (r.returncode, r.stdout[:200]))


def compare_arguments(tool, emulator):
    """--compare with one record, both from standard input, with another option, or with --against:
    exit 2 and the usage; --help tells of it."""
    for args, message in ((["--compare", "a"], b"--compare needs two record files"),
                          (["--compare", "-", "-"], b"--compare reads at most one record from standard input"),
                          (["--compare", "a", "b", "--explain"], b"with --compare, only --json may be given"),
                          (["--compare", "a", "b", "--compare", "c", "d"], b"--compare is given twice"),
                          (["--compare", "a", "b", "--against", "c"], b"give --against or --compare, not both")):
        r = run_tool(emulator, tool, args)
        check(r.returncode == 2 and r.stdout == b"" and message in r.stderr and b"Usage:" in r.stderr,
              "%s: exit 2, %r and the usage (got %d %r)" % (args, message, r.returncode, r.stderr[:200]))
    r = run_tool(emulator, tool, ["--help"])
    check(r.returncode == 0 and b"tarnik-hwid --compare OLD NEW [--json]" in r.stdout,
          "--help tells of --compare: %r" % r.stdout[:300])


def wine_compare(tool, changed, *args):
    """--against a record under Wine, from a Z: path: exit code and text."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "record.json")
        with open(path, "w") as f:
            json.dump(changed, f)
        r = tool("--against", "Z:" + path.replace("/", "\\"), *args)
        return r.returncode, r.stdout.decode("utf-8", "replace").replace("\r\n", "\n")


def wine_edited_records(tool):
    """The Windows tool's own record, then the record changed one thing at a time."""
    record = json.loads(tool("--json").stdout)
    check(isinstance(record.get("warnings"), list), "Wine: --json carries a warnings list: %r" % record.keys())
    rc, text = wine_compare(tool, record)
    check(rc == 0 and text.startswith("The HWID is the same as the record's.\n"), "Wine: unchanged, exit 0: %r" % text)
    edited = lambda **facts: with_hwid({**record, "facts": {**record["facts"], **facts}})
    # The record of the same machine as it was before: another volume, another adapter address.
    serial = "%08X" % (int(record["facts"]["volume_serial"], 16) ^ 0x00FFFFFF)
    cases = [
        ("reformatted", edited(volume_serial=serial), {"volume_serial": (True, "volume-replaced")}, 3),
        ("adapter-readdressed", edited(adapter_address="001A2B3C4D5E"),
         {"adapter_address": (True, "adapter-readdressed")}, 3),
        ("adapter-gone", edited(adapter_address="001A2B3C4D5E", adapter_name="USB 10/100 LAN"),
         {"adapter_address": (True, "adapter-gone")}, 3),
    ]
    for name, changed, expected, code in cases:
        rc, text = wine_compare(tool, changed)
        _, as_json = wine_compare(tool, changed, "--json")
        check_comparison("Wine " + name, text, rc, as_json, expected, code, changed["hwid"], record["hwid"])


def wine_renamed(tool):
    """The Windows tool's own record, then a rename through the registry key the name is read from."""
    record = json.loads(tool("--json").stdout)
    with tool.named("LAPTOP-RENAMED"):
        rc, text = wine_compare(tool, record)
        _, as_json = wine_compare(tool, record, "--json")
        check_comparison("Wine renamed", text, rc, as_json, {"computer_name": (True, "renamed")}, 3, record["hwid"],
                         json.loads(tool("--json").stdout)["hwid"])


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
    check(windows.returncode == 0, "Wine: the Windows tool's record: %r" % windows.stderr[-300:])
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
                check(ours.returncode in (0, 3) and ours.stderr == b""
                      and (json.loads(text)["same_hwid"] == (ours.returncode == 0) if form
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


WINE_MODES = {
    # mode: its cases, each called with the Wine tool and the arguments after LOADER PREFIX
    "wine": [("wine", wine)],
    "wine-like-linux": [("wine-like-linux", wine_like_linux)],
    "wine-like-wine64": [("wine-like-wine64", wine_like_wine64)],
    "wine-no-adapter": [("wine-no-adapter", wine_no_adapter)],
    "wine-against": [("edited-records", wine_edited_records), ("renamed", wine_renamed)],
    "wine-compare": [("compare-records", wine_compare_records)],
}


def table(mode, args):
    """The cases of a mode, or None for an unknown mode."""
    if mode == "options":
        return option_table(args[0], args[1:])
    if mode == "records":
        return records_table(os.path.abspath(args[0]), args[1:])
    if mode == "machines":
        return machine_table(args[0])
    if mode == "adapter":
        return [("this-machine", functools.partial(real_adapter, args[0]))]
    if mode == "against":
        return against_table(args[0])
    if mode == "wine-machines":
        return wine_machines_table(*args[:6])
    if mode in WINE_MODES:
        tool = WineTool(*args[:3])
        return [(name, functools.partial(case, tool, *args[3:])) for name, case in WINE_MODES[mode]]
    return None


def main():
    mode = sys.argv[1] if len(sys.argv) > 2 else None
    if mode == "inside":
        inside(*sys.argv[2:6])
        return 0
    if mode == "inside-against":
        inside_against(*sys.argv[2:4])
        return 0
    if mode == "inside-compare":
        inside_compare(sys.argv[2])
        return 0
    if mode == "inside-wine-machines":
        inside_wine_machines(*sys.argv[2:4])
        return 0
    cases = table(mode, sys.argv[2:])
    if cases is None:
        print(__doc__)
        return 2
    return harness.run(cases)


if __name__ == "__main__":
    sys.exit(main())
