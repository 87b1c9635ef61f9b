#!/usr/bin/env python3
"""Linux machines: crafted ones in fresh namespaces, and this one.

  machines.py machines TOOL    crafted Linux machines (root: unshare --uts --net): the HWID of
                               their facts, or the failure without an adapter; the name as
                               --explain shows it
  machines.py adapter TOOL     this machine's adapter against sysfs and ethtool -P
"""
import functools
import json
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # the tests' modules
import console  # noqa: E402  puts scripts/ on the path
import design
from console import (MACHINES, OWN_SYSFS_LEFT_OUT, check, status, compose, cpu_matches_proc_cpuinfo, craft,
                     host_physical_interface, run, skip)

def inside(name, tool, host_if, host_index):
    """Runs in the fresh namespaces: sets the machine up, runs the tool, reports as JSON."""
    _, host, commands, _ = next(m for m in MACHINES if m[0] == name)
    craft(host, [c.format(host_if=host_if, host_index=host_index) for c in commands],
          own_sysfs=name not in OWN_SYSFS_LEFT_OUT)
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


def machine_table(tool):
    host_if = host_physical_interface()
    return [(m[0], functools.partial(machine, tool, m, host_if)) for m in MACHINES]


def machine(tool, m, host_if):
    """A crafted machine: the HWID of its facts, or the failure when it has no adapter."""
    name, host, _, adapter = m
    if name in OWN_SYSFS_LEFT_OUT and host_if is None:
        skip("this machine has no physical interface whose name and index to take")
    got = console.in_namespaces(__file__, "inside", name, tool, *(host_if or ("", "")))
    if adapter is None:
        no_adapter(name, host, got)
    else:
        hwid_of_machine(name, host, adapter, got)


def no_adapter(name, host, got):
    message = design.NoAdapterMessage
    check(got["rc"] == status("NoHWID") and got["stdout"] == ""
          and got["stderr"] == "tarnik-hwid: %s\n" % message,
          "%s: the failure on standard error, exit 1: %r" % (name, got))
    # Scripts get one JSON object with the error and the facts learned before it.
    failure = json.loads(got["json"])
    check(got["json_rc"] == status("NoHWID") and got["json_stderr"] == "tarnik-hwid: %s\n" % message
          and failure["error"] == message and failure["version"] == design.VERSION
          and failure["facts"]["computer_name_utf8_hex"] == host.hex().upper()
          and cpu_matches_proc_cpuinfo(int(failure["facts"]["cpuid_eax"], 16),
                                       int(failure["facts"]["cpuid_edx"], 16))
          and failure["facts"]["adapters_passed_over"] == [{"name": "lo", "reason": "loopback", "reason_code": "loopback"}]
          and "volume_serial" not in failure["facts"],
          "%s: --json names the error and the facts so far: %r" % (name, got["json"]))
    check(got["explain_rc"] == status("NoHWID") and got["explain"].startswith("Facts about this machine\nComputer name")
          and got["explain"].endswith("\n\nThe HWID cannot be computed: %s\n" % message),
          "%s: --explain shows the facts, then the failure: %r" % (name, got["explain"]))


def hwid_of_machine(name, host, adapter, got):
    facts = json.loads(got["json"])["facts"]
    eax, edx = int(facts["cpuid_eax"], 16), int(facts["cpuid_edx"], 16)
    check(cpu_matches_proc_cpuinfo(eax, edx), "%s: processor facts agree with /proc/cpuinfo" % name)
    _, expected = compose(host, eax, edx, adapter.replace(":", "").upper(), got["fsid"])
    check(got["rc"] == status("Done") and got["stdout"] == expected + "\n",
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


if __name__ == "__main__":
    sys.exit(console.main(__doc__, {
        "machines": lambda args: machine_table(args[0]),
        "adapter": lambda args: [("this-machine", functools.partial(real_adapter, args[0]))],
    }, inside={"inside": lambda args: inside(*args[:4])}))
