#!/usr/bin/env python3
"""Records and --against: a record saved, the machine changed, then what --against says of it.

  records.py records TOOL [EMULATOR...]   unusable records: their messages, exit 2; the arguments
                                          of --against and --compare
  records.py against TOOL                 a record saved in a crafted machine, one change at a
                                          time, then --against and --compare with the changed
                                          machine's record (root: unshare)
  records.py wine-against TOOL.EXE LOADER PREFIX
                                          --against under Wine: unchanged, renamed, edited records
"""
import functools
import json
import os
import re
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # the tests' modules
import console  # noqa: E402  puts scripts/ on the path
import design
from compare import compare_anywhere, compare_like_against, compare_unusable
from console import RECORDED, check, craft, run, run_tool, with_hwid, status


# --- --against on crafted machines ----------------------------------------------------------------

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
    craft(b"DESKTOP1", RECORDED)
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


def check_comparison(name, text, code, got_json, expected, rc, record_hwid, hwid):
    """The text names exactly the expected facts as changed; the JSON lists exactly them."""
    check(code == rc, "%s: exit %d (got %d)" % (name, rc, code))
    lines = text.split("\n")
    check(lines[0] == ("The HWID is the same as the record's." if rc == status("Done") else
                       "The HWID is not the record's: it has changed."), "%s: the verdict first: %r" % (name, lines[:2]))
    for fact, label in design.FACT_LABELS.items():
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
    check(j["record_hwid"] == record_hwid and j["hwid"] == hwid and j["same_hwid"] == (rc == status("Done"))
          and {c["fact"]: (c["moves_hwid"], c["cause_code"]) for c in j["changes"]} == expected,
          "%s: --json lists exactly %r: %r" % (name, expected, j))
    return j


def against_table(tool):
    return ([(a[0], functools.partial(against_change, tool, a)) for a in AGAINST]
            + [(w[0], functools.partial(against_warned, tool, w)) for w in WARNED]
            + [("compare-reads-nothing-of-the-machine", functools.partial(compare_anywhere, tool))])


def against_change(tool, case):
    """The record of the base machine, then one change: the verdict, the changes and their causes."""
    name, _, _, rc, expected = case
    got = console.in_namespaces(__file__, "inside-against", name, tool)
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
    if hypervisor_bit() or address[:6] in design.HYPERVISOR_BLOCKS:
        codes.append("virtual-machine")
    if container_here():
        codes.append("container")
    return codes


def against_warned(tool, case):
    """An adapter address worth a warning: --json and --explain give the same warnings."""
    name, address, words = case
    got = console.in_namespaces(__file__, "inside-against", name, tool)
    warnings = json.loads(got["--json"])["warnings"]
    expected = expected_warnings(address.replace(":", "").upper(), "fallback")
    check([w["code"] for w in warnings] == expected and any(words in w["text"] for w in warnings),
          "%s: warnings %r, one saying %r: %r" % (name, expected, words, warnings))
    block = got["--explain"].split("\n\nWatch out\n")
    check(len(block) == 2 and block[1] == "".join("- %s\n" % w["text"] for w in warnings),
          "%s: --explain ends with the same warnings: %r" % (name, got["--explain"][-600:]))


# --- unusable records ------------------------------------------------------------------------------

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
        # Named beyond the ANSI code page: found and named by the name given.
        ("список-Ω.json", b"[1, 2]", "is not a record of tarnik-hwid --json: it has no \"hwid\" and no \"facts\""),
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
    newline = b"\r\n" if tool.lower().endswith(".exe") else b"\n"
    against = lambda folder, name: run_tool(emulator, tool, ["--against", name], cwd=folder)
    return [("unusable", functools.partial(unusable_records, against, base, newline)),
            ("exactly-1-mib", functools.partial(record_of_1_mib, against, base)),
            ("unreadable", functools.partial(unreadable_records, against, newline)),
            ("compare-unusable", functools.partial(compare_unusable, tool, emulator, base, record_cases(base), newline))]


def unusable_records(against, base, newline):
    """Each unusable record: its message on standard error, exit 2, nothing else."""
    with tempfile.TemporaryDirectory() as folder:
        for name, content, message in record_cases(base):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(content)
            r = against(folder, name)
            want = ("tarnik-hwid: the record '%s' %s" % (name, message)).encode() + newline
            check(r.returncode == status("WrongUse") and r.stdout == b"" and r.stderr == want,
                  "%s: exit 2 and %r (got %d %r %r)" % (name, want, r.returncode, r.stdout[:200], r.stderr[:300]))


def record_of_1_mib(against, base):
    """Exactly the bound is still read: a record padded with blanks to 1 MiB."""
    with tempfile.TemporaryDirectory() as folder:
        padded = json.dumps(base).encode()
        with open(os.path.join(folder, "padded.json"), "wb") as f:
            f.write(padded + b" " * (1024 * 1024 - len(padded)))
        r = against(folder, "padded.json")
        check(r.returncode in (status("Done"), status("OtherHWID")) and r.stdout.startswith(b"The HWID is"), "1 MiB exactly is read: %r" % r.stderr)


def unreadable_records(against, newline):
    """A record that cannot be read: the system's reason, whatever its words."""
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "folder"))
        for name in ("missing.json", "folder"):
            r = against(folder, name)
            check(r.returncode == status("WrongUse") and r.stdout == b""
                  and re.fullmatch(rb"tarnik-hwid: cannot read the record '%s': \S.*" % name.encode() + newline,
                                   r.stderr) is not None,
                  "%s: cannot read it, with the system's reason (got %d %r)" % (name, r.returncode, r.stderr))


# --- the Windows tool's own record under Wine -------------------------------------------------

def wine_against(tool, changed, *args):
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
    rc, text = wine_against(tool, record)
    check(rc == status("Done") and text.startswith("The HWID is the same as the record's.\n"), "Wine: unchanged, exit 0: %r" % text)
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
        rc, text = wine_against(tool, changed)
        _, as_json = wine_against(tool, changed, "--json")
        check_comparison("Wine " + name, text, rc, as_json, expected, code, changed["hwid"], record["hwid"])


def wine_renamed(tool):
    """The Windows tool's own record, then a rename through the registry key the name is read from."""
    record = json.loads(tool("--json").stdout)
    with tool.named("LAPTOP-RENAMED"):
        rc, text = wine_against(tool, record)
        _, as_json = wine_against(tool, record, "--json")
        check_comparison("Wine renamed", text, rc, as_json, {"computer_name": (True, "renamed")}, 3, record["hwid"],
                         json.loads(tool("--json").stdout)["hwid"])


if __name__ == "__main__":
    sys.exit(console.main(__doc__, {
        "records": lambda args: records_table(os.path.abspath(args[0]), args[1:]),
        "against": lambda args: against_table(args[0]),
        "wine-against": functools.partial(console.wine_cases, [("edited-records", wine_edited_records),
                                                               ("renamed", wine_renamed)]),
    }, inside={"inside-against": lambda args: inside_against(*args[:2])}))
