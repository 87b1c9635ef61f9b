#!/usr/bin/env python3
"""The Windows tool under Wine: its facts, against the Linux build's and the other word size's.

  windows.py wine TOOL.EXE LOADER PREFIX   the volume, a Cyrillic name
  windows.py wine-like-linux TOOL.EXE LOADER PREFIX LINUX_TOOL
                                           the same processor and adapter as the Linux build
  windows.py wine-like-wine64 TOOL.EXE LOADER PREFIX LOADER64 TOOL64.EXE
                                           the 64-bit build's tool: the same HWID and facts
  windows.py wine-no-adapter TOOL.EXE LOADER PREFIX
                                           an empty network namespace: the failure
  windows.py wine-machines TOOL.EXE LOADER PREFIX LOADER64 TOOL64.EXE LINUX_TOOL
                                           crafted machines with several adapters and odd names
                                           (root: unshare): the same record from both word
                                           sizes, the Linux build's facts
"""
import functools
import json
import os
import socket
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # the tests' modules
import console  # noqa: E402  puts scripts/ on the path
import design
import wine as wine_session
from console import (BRIDGE_B, TAP, check, compose, cpu_matches_proc_cpuinfo, craft, run,
                     skip, status, under_wine)


def wine(tool):
    """The system volume is C:\\; a Cyrillic computer name is hashed as UTF-8."""
    facts = json.loads(tool("--json").stdout)["facts"]
    check(facts["system_volume"] == "C:\\", "Wine: the system volume is C:\\ (%r)" % facts)

    # A non-ASCII computer name, redirected: UTF-8 bytes.
    name = "ПКМ-ТЕСТ"
    with tool.named(name):
        r = tool("--explain")
        check(r.returncode == status("Done") and name.encode() in r.stdout,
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
    check(ours.returncode == status("Done") and theirs.returncode == status("Done"),
          "both tools run: %r %r" % (ours.stderr[-300:], theirs.stderr[-300:]))
    ours, theirs = json.loads(ours.stdout), json.loads(theirs.stdout)
    print("32-bit: %s\n64-bit: %s" % (ours["hwid"], theirs["hwid"]))
    check(ours == theirs, "the 32-bit and the 64-bit tool give the same HWID and facts:\n%s\n%s"
          % (json.dumps(ours, sort_keys=True), json.dumps(theirs, sort_keys=True)))


def wine_no_adapter(tool):
    """The adapter list comes from the wineserver's session, so a session of its own (a prefix
    sharing drive C:) starts inside the empty network; the run's shared session goes on."""
    if run(["unshare", "--net", "true"]).returncode != 0:
        skip("cannot make a network namespace here (needs root)")
    with wine_session.shadow_prefix(tool.prefix) as shadow:
        r = run(["unshare", "--net", "sh", "-c", '"$0" "$1"; rc=$?; wineserver -k; exit $rc', tool.loader, tool.exe],
                env=wine_session.Session(tool.loader, shadow).env, timeout=180)
    check(r.returncode == status("NoHWID") and r.stdout == b""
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


def inside_wine_machines(arguments, group):
    """In fresh namespaces: one Wine session of its own (a prefix sharing drive C:), then each
    machine of the group in turn: its adapters and name, both tools' records and the Linux
    build's. Reports as JSON."""
    a = json.loads(arguments)
    report, sys.stdout = sys.stdout, sys.stderr  # the report alone on standard output
    session_name = WINE_MACHINES[int(group)][0][1]
    craft(session_name.encode())
    results = {}
    with wine_session.shadow_prefix(a["prefix"]) as shadow:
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
                    ours.name_computer(computer, timeout=120)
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
        return console.in_namespaces(__file__, "inside-wine-machines", json.dumps(arguments), str(group), timeout=900)

    return [(m[0], functools.partial(wine_machine, m, functools.partial(results, group)))
            for group, machines in enumerate(WINE_MACHINES) for m in machines]


def wine_machine(m, results):
    """A crafted machine under Wine: the 32-bit and the 64-bit tool give the same record, whose
    HWID is that of the machine's name, the Linux build's processor and the adapter the system
    lists first with an address; the Linux build saw that adapter with that address."""
    name, computer, _, windows_adapter, linux_adapter = m
    got = results()[name]
    for key in ("ours", "theirs", "linux"):
        check(got[key]["rc"] == status("Done"), "%s: the %s tool failed: %r" % (name, key, got[key]))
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


# Each mode's cases, each called with the Wine tool and the arguments after LOADER PREFIX.
WINE_MODES = {
    "wine": [("wine", wine)],
    "wine-like-linux": [("wine-like-linux", wine_like_linux)],
    "wine-like-wine64": [("wine-like-wine64", wine_like_wine64)],
    "wine-no-adapter": [("wine-no-adapter", wine_no_adapter)],
}

if __name__ == "__main__":
    modes = {mode: functools.partial(console.wine_cases, cases) for mode, cases in WINE_MODES.items()}
    modes["wine-machines"] = lambda args: wine_machines_table(*args[:6])
    sys.exit(console.main(__doc__, modes,
                          inside={"inside-wine-machines": lambda args: inside_wine_machines(*args[:2])}))
