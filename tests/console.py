"""What the suites of the console tool, the library, the Node package and the fleet share: running
the tool (natively, under an emulator, or in a Wine session of its own), the HWID composed here
from the facts, the crafted machines and fresh namespaces to make them in, and the entry point that
runs a suite's modes.

Expected HWIDs are computed here, with Python's own MD5, from facts set up or read independently
of the tool.
"""
import contextlib
import functools
import hashlib
import json
import os
import re
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import harness  # noqa: E402
import wine as wine_session  # noqa: E402
from harness import check, skip  # noqa: E402
import design  # noqa: E402



def status(name):
    """The console tool's exit status NAME (Done, NoHWID, WrongUse, OtherHWID), as the build wrote it
    from the tool's own header."""
    return design.EXIT_STATUSES[name]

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
    """The tool with ARGS, under the emulator (the build's, a command line) if there is one."""
    attempt = lambda: run(emulator + [tool] + args, timeout=120, cwd=cwd)
    return under_wine(attempt, args) if emulator else attempt()


def wrong_use(r, mistake):
    """Whether the tool answered a mistake as GNU tools do: exit 2, nothing on standard output, and
    on standard error one line naming `mistake` and one pointing to --help."""
    said = r.stderr.replace(b"\r\n", b"\n")
    return (r.returncode == status("WrongUse") and r.stdout == b""
            and said == b"tarnik-hwid: " + mistake + b"\nTry 'tarnik-hwid --help' for more information.\n")


def compose(name_bytes, eax, edx, adapter, serial):
    """The HWID from the four facts: slices of their hex forms, joined, MD5, upper case."""
    pc = name_bytes.hex().upper()[4:12]
    cpu = ("%08X%08X" % (eax, edx))[3:11]
    mac = adapter[2:12]
    hdd = ("%08X" % serial)[2:8]
    joined = pc + cpu + mac + hdd
    return joined, hashlib.md5(joined.encode()).hexdigest().upper()


def with_hwid(record):
    """The record with the HWID its (edited) facts make, as a real run on such a machine prints it."""
    f = record["facts"]
    if "midr_el1" in f:
        # 64-bit ARM: EAX is MIDR_EL1, and EDX the same without its low 20 bits.
        f["midr_el1"] = f["cpuid_eax"]
        f["cpuid_edx"] = "%08X" % (int(f["cpuid_eax"], 16) & 0xFFF00000)
    joined, hwid = compose(bytes.fromhex(f["computer_name_utf8_hex"]), int(f["cpuid_eax"], 16),
                           int(f["cpuid_edx"], 16), f["adapter_address"], int(f["volume_serial"], 16))
    record["hwid"], record["joined"] = hwid, joined
    return record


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


# --- crafted machines ------------------------------------------------------------------------

TAP_A = "02:1a:2b:3c:4d:5e"
TAP_C = "02:1a:2b:3c:4d:5f"
BRIDGE_B = "02:00:00:00:00:0b"
TAP = ["tuntap add mode tap name tap0", "link set tap0 address " + TAP_A]
# The machine a record is saved on before it changes: tap0 is the adapter taken, tap1 the next.
RECORDED = ["tuntap add mode tun name tun0", "tuntap add mode tap name tap0",
            "link set tap0 address 00:1a:2b:3c:4d:5e", "tuntap add mode tap name tap1",
            "link set tap1 address 00:1a:2b:3c:4d:60"]


def in_namespaces(script, *args, timeout=60):
    """Runs SCRIPT with `args` in fresh UTS, network and mount namespaces; its JSON report."""
    if run(["unshare", "--uts", "--net", "--mount", "true"]).returncode != 0:
        skip("cannot make namespaces here (needs root)")
    r = run(["unshare", "--uts", "--net", "--mount", *harness.PYTHON, script] + list(args), timeout=timeout)
    check(r.returncode == 0, "the scenario did not run: %s" % r.stderr.decode(errors="replace"))
    return json.loads(r.stdout)


def craft(host, commands=(), own_sysfs=True):
    """Inside fresh namespaces: this machine named HOST (bytes), with the network interfaces the
    `ip` COMMANDS make, and (OWN_SYSFS) a /sys that shows them alone."""
    if own_sysfs:
        # The new mount namespace keeps this /sys to itself.
        subprocess.run(["mount", "-t", "sysfs", "sysfs", "/sys"], check=True)
    socket.sethostname(host)
    for c in commands:
        subprocess.run(["ip"] + c.split(), check=True)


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



# --- the Windows tool under Wine -------------------------------------------------------------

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
        before = json.loads(self("--json").stdout)["facts"]["computer_name"]
        self.name_computer(name)
        try:
            yield
        finally:
            self.name_computer(before)


def wine_cases(cases, args):
    """CASES, each a (name, function) called with the Wine tool of ARGS (TOOL.EXE LOADER PREFIX)
    and the arguments after them."""
    tool = WineTool(*args[:3])
    return [(name, functools.partial(case, tool, *args[3:])) for name, case in cases]


# --- a suite's entry point -------------------------------------------------------------------

def main(doc, modes, inside=None):
    """`script MODE ARGS...`: the cases of MODES[MODE](ARGS) run on the harness; INSIDE[MODE](ARGS)
    is a step run in fresh namespaces, whose report is its standard output."""
    mode = sys.argv[1] if len(sys.argv) > 2 else None
    if inside and mode in inside:
        inside[mode](sys.argv[2:])
        return 0
    if mode not in modes:
        print(doc)
        return 2
    return harness.run(modes[mode](sys.argv[2:]))
