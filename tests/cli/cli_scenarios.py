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

Expected HWIDs are computed here, with Python's own MD5, from facts set up or read independently
of the tool.
"""
import hashlib
import json
import os
import re
import shutil
import socket
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import design  # noqa: E402
import wine as wine_session  # noqa: E402

SKIP = 77
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def run(cmd, timeout=60, env=None):
    return subprocess.run(cmd, capture_output=True, timeout=timeout, env=env, stdin=subprocess.DEVNULL)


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

def options(tool, emulator):
    hwid_re = re.compile(rb"^[0-9A-F]{32}\r?\n$")
    plain = run(emulator + [tool])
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
        r = run(emulator + [tool] + args)
        check(r.returncode == code and out_ok(r.stdout) and err_ok(r.stderr),
              "%s: exit %d, stdout %r, stderr %r" % (args, r.returncode, r.stdout[:200], r.stderr[:200]))

    if not emulator:
        # A full disk or a closed standard output is a failure with a message, for every form.
        for args in ([], ["--explain"], ["--json"], ["--help"], ["--version"]):
            for how, redirect in (("/dev/full", ">/dev/full"), ("closed", ">&-")):
                r = run(["sh", "-c", '"$0" "$@" ' + redirect, tool] + args)
                check(r.returncode == 1 and b"cannot write to standard output" in r.stderr,
                      "%s with standard output %s: exit 1 and a message (got %d %r)"
                      % (args, how, r.returncode, r.stderr))

    facts = json.loads(run(emulator + [tool, "--json"]).stdout)
    f = facts["facts"]
    joined, expected = compose(bytes.fromhex(f["computer_name_utf8_hex"]), int(f["cpuid_eax"], 16),
                               int(f["cpuid_edx"], 16), f["adapter_address"], int(f["volume_serial"], 16))
    check(facts["joined"] == joined and facts["hwid"] == expected,
          "the JSON's HWID is the composition of its facts: %r" % facts)
    check(cpu_matches_proc_cpuinfo(int(f["cpuid_eax"], 16), int(f["cpuid_edx"], 16)),
          "processor facts agree with /proc/cpuinfo: %r" % f)
    # --explain tells the same, the adapter by name, and paths as they are (C:\ stays C:\).
    explain = run(emulator + [tool, "--explain"]).stdout.decode("utf-8", "replace").splitlines()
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
    shown = host.decode("utf-8").replace("\t", "\\t").replace("\r", "\\r") \
        .replace("\n", "\\n").replace("\x1b", "\\e")
    note = "%d byte%s in UTF-8: %s" % (len(host), "" if len(host) == 1 else "s", host.hex().upper())
    lines = explain.split("\n")
    value = shown.ljust(34) if len(shown) < 34 else shown + "  "
    check("Computer name".ljust(16) + value + note in lines,
          "%s: the name escaped, the columns kept: %r" % (name, lines[:3]))
    processor = next((l for l in lines if l.startswith("Processor")), "")
    check(len(processor) > 50 and processor[50:].startswith("identification leaf 1") and processor[49] == " ",
          "%s: the processor's note in the same column: %r" % (name, processor))
    check(all(c == "\n" or ord(c) >= 0x20 for c in explain), "%s: no control characters reach the terminal" % name)


def machines(tool):
    if run(["unshare", "--uts", "--net", "--mount", "true"]).returncode != 0:
        print("SKIP: cannot make namespaces here (needs root)")
        return SKIP
    host_if = host_physical_interface()
    for name, host, _, adapter in MACHINES:
        if name in OWN_SYSFS_LEFT_OUT and host_if is None:
            print("note: %s left out: this machine has no physical interface" % name)
            continue
        r = run(["unshare", "--uts", "--net", "--mount", sys.executable, __file__, "inside", name, tool]
                + list(host_if or ("", "")))
        if r.returncode != 0:
            check(False, "%s: the scenario did not run: %s" % (name, r.stderr.decode(errors="replace")))
            continue
        got = json.loads(r.stdout)
        if adapter is None:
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
            continue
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
        try:
            host.decode("utf-8")
            explain_shows_name(name, host, got["explain"])
        except UnicodeDecodeError:
            pass
        if len(host) == 1:
            check("1 byte in UTF-8" in got["explain"] and "has 1 byte, fewer" in got["explain"],
                  "%s: one byte, not one bytes: %r" % (name, got["explain"][:300]))
    return 0


# --- this machine's adapter ------------------------------------------------------------------

def real_adapter(tool):
    """The interface and address the tool takes agree with sysfs and ethtool -P."""
    if not shutil.which("ethtool"):
        print("SKIP: ethtool is not installed (Debian package ethtool)")
        return SKIP
    facts = json.loads(run([tool, "--json"]).stdout)["facts"]
    net = "/sys/class/net/"
    read = lambda name, what: open(net + name + "/" + what).read().strip()
    unset = lambda address: address.replace(":", "").strip("0") == ""
    physical = sorted((os.path.realpath(net + n + "/device"), n) for n in os.listdir(net)
                      if os.path.exists(net + n + "/device")
                      and not os.path.realpath(net + n + "/device").startswith("/sys/devices/virtual/"))
    expected = None
    for _, name in physical:
        m = re.search(rb"Permanent address: ([0-9a-f:]+)$", run(["ethtool", "-P", name]).stdout.strip())
        if m and not unset(m.group(1).decode()):
            expected = (name, m.group(1).decode(), "permanent")
        elif not unset(read(name, "address")):
            expected = (name, read(name, "address"), "current")
        if expected:
            break
    if expected is None:
        print("note: no physical adapter with an address here; the fallback is compared")
        by_index = sorted((int(read(n, "ifindex")), n) for n in os.listdir(net) if not int(read(n, "flags"), 16) & 8)
        expected = next(((n, read(n, "address"), "fallback") for _, n in by_index if read(n, "address")), None)
    print("this machine: %r; the tool: %s %s %s" % (expected, facts["adapter_name"], facts["adapter_address"],
                                                   facts["adapter_address_source"]))
    if expected is None:
        check(facts["adapter_address"] == "", "no adapter has an address: %r" % facts)
        return 0
    name, address, source = expected
    check(facts["adapter_name"] == name and facts["adapter_address_source"] == source
          and facts["adapter_address"] == address.replace(":", "").upper()[:16],
          "the tool takes %s, %s (%s): %r" % (name, address, source, facts))
    passed = {p["name"] for p in facts["adapters_passed_over"]}
    check(passed == set(os.listdir(net)) - {name}, "every other interface is said to be passed over: %r" % passed)
    return 0


# --- the Windows tool under Wine -----------------------------------------------------------

class WineTool(wine_session.Session):
    """tarnik-hwid.exe in the build's prefix, under the Wine loader of its word size, with one
    wineserver for all its runs."""

    def __init__(self, exe, loader, prefix):
        super().__init__(loader, prefix)
        self.exe = exe
        self.start()

    def __call__(self, *args):
        return self.run(self.exe, *args, timeout=120)


def wine(tool):
    facts = json.loads(tool("--json").stdout)["facts"]
    check(facts["system_volume"] == "C:\\", "Wine: the system volume is C:\\ (%r)" % facts)

    # A non-ASCII computer name, redirected: UTF-8 bytes. The name's key lives as long as the
    # wineserver, which the session keeps running.
    key = r"HKLM\System\CurrentControlSet\Control\ComputerName\ActiveComputerName"
    name = "ПКМ-ТЕСТ"
    tool.run("reg", "add", key, "/v", "ComputerName", "/d", name, "/f")
    r = tool("--explain")
    check(r.returncode == 0 and name.encode() in r.stdout, "Wine: a Cyrillic name prints as UTF-8: %r" % r.stdout[:120])
    got = json.loads(tool("--json").stdout)
    _, expected = compose(name.encode(), int(got["facts"]["cpuid_eax"], 16), int(got["facts"]["cpuid_edx"], 16),
                          got["facts"]["adapter_address"], int(got["facts"]["volume_serial"], 16))
    check(got["hwid"] == expected and tool().stdout == (expected + "\r\n").encode(),
          "Wine: the HWID of a Cyrillic name is made of its UTF-8 bytes")
    # Leave the session as it was found: the name key goes with the server.
    tool.start()
    return 0


def wine_like_linux(tool, linux_tool):
    """Wine reports the host's own processor and adapters: the same facts as the Linux build."""
    if not os.access(linux_tool, os.X_OK):
        print("SKIP: %s is not built, so there is nothing to compare with" % linux_tool)
        return SKIP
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
    return 0


def wine_like_wine64(tool, loader64, exe64):
    """Both word sizes give the same HWID on the same machine: structure layouts, calling
    conventions and pointer sizes differ between them, the facts must not."""
    if not os.path.exists(exe64):
        print("SKIP: %s is not built, so there is nothing to compare with" % exe64)
        return SKIP
    ours = tool("--json")
    theirs = wine_session.Session(loader64, tool.prefix).run(exe64, "--json", timeout=120)
    check(ours.returncode == 0 and theirs.returncode == 0,
          "both tools run: %r %r" % (ours.stderr[-300:], theirs.stderr[-300:]))
    if ours.returncode == 0 and theirs.returncode == 0:
        ours, theirs = json.loads(ours.stdout), json.loads(theirs.stdout)
        print("32-bit: %s\n64-bit: %s" % (ours["hwid"], theirs["hwid"]))
        check(ours == theirs, "the 32-bit and the 64-bit tool give the same HWID and facts:\n%s\n%s"
              % (json.dumps(ours, sort_keys=True), json.dumps(theirs, sort_keys=True)))
    return 0


def wine_no_adapter(tool):
    """The adapter list comes from the wineserver's session, so it must start inside the empty
    network."""
    if run(["unshare", "--net", "true"]).returncode != 0:
        print("SKIP: cannot make a network namespace here (needs root)")
        return SKIP
    tool.stop()
    r = run(["unshare", "--net", "sh", "-c", '"$0" "$1"; rc=$?; wineserver -k; exit $rc', tool.loader, tool.exe],
            env=tool.env, timeout=180)
    check(r.returncode == 1 and r.stdout == b""
          and r.stderr == ("tarnik-hwid: %s\r\n" % design.NoAdapterMessage).encode(),
          "Wine without adapters: the failure, exit 1 (got %d %r %r)" % (r.returncode, r.stdout, r.stderr))
    tool.start()
    return 0


def main():
    mode = sys.argv[1]
    if mode == "inside":
        inside(*sys.argv[2:6])
        return 0
    if mode == "options":
        status = options(sys.argv[2], sys.argv[3:])
    elif mode == "machines":
        status = machines(sys.argv[2])
    elif mode == "adapter":
        status = real_adapter(sys.argv[2])
    elif mode == "wine":
        status = wine(WineTool(*sys.argv[2:5]))
    elif mode == "wine-like-linux":
        status = wine_like_linux(WineTool(*sys.argv[2:5]), sys.argv[5])
    elif mode == "wine-like-wine64":
        status = wine_like_wine64(WineTool(*sys.argv[2:5]), *sys.argv[5:7])
    elif mode == "wine-no-adapter":
        status = wine_no_adapter(WineTool(*sys.argv[2:5]))
    else:
        print(__doc__)
        return 2
    if failures:
        print("%d failed" % len(failures))
        return 1
    return status or 0


if __name__ == "__main__":
    sys.exit(main())
