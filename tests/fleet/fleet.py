"""The Ansible collection tarnik.hwid, installed from the built tarball, run by Debian's ansible over
real ssh against a fleet of crafted hosts (hosts.py).

    fleet.py collect TOOL TARBALL   the playbook tarnik.hwid.collect over the fleet, four times:
                                    in check mode, the first collection, an unchanged fleet, and
                                    after a rename and a replaced adapter; hwid_check and
                                    hwid_info on their own (root)
    fleet.py report TOOL TARBALL    hwid_report on the controller alone: hostile inventory names
                                    and results
    fleet.py docs TOOL TARBALL      ansible-doc shows each module; the tarball's version and files
    fleet.py sanity TOOL TARBALL    ansible-test sanity on the installed collection, without the
                                    tests that need packages from the network
"""
import ast
import csv
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import time

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))  # the tests' modules
import console  # noqa: E402
import hosts  # noqa: E402
from harness import check, skip  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(HERE))
MODULES = ("hwid_info", "hwid_check", "hwid_report")
PLAYBOOK = "tarnik.hwid.collect"
NO_ADAPTER = "No network adapter on the local computer."
# The fleet: inventory name, host name, adapter address (None: no adapter), reachable.
FLEET = [
    ("lab-pc-01", "lab-pc-01", "02:77:00:00:00:01", True),
    ("lab-pc-02", "lab-pc-02", "02:77:00:00:00:02", True),
    ("lab-pc-03", "lab-pc-03", "02:77:00:00:00:03", True),   # renamed before the last collection
    ("lab-pc-04", "lab-pc-04", "02:77:00:00:00:04", True),   # its adapter replaced then
    ("lab-pc-05", "lab-pc-05", None, True),                  # no adapter: no HWID
    ("lab-pc-06", "lab-pc-06", "02:77:00:00:00:06", False),  # switched off
    ("lab-pc-07", "lab-pc-07", "02:77:00:00:00:07", True),   # renamed to a name with escapes
    # Names no file can hold as they are; two machines of one cloned image.
    ("\u041a" * 46, "lab-pc-08", "02:77:00:00:00:08", True),
    ("$HOME", "lab-pc-09", "02:77:00:00:00:09", True),
    ("lab-clone-a", "lab-clone", "02:77:00:00:00:c1", True),
    ("lab-clone-b", "lab-clone", "02:77:00:00:00:c1", True),
]
GOOD = ["lab-pc-01", "lab-pc-02", "lab-pc-03", "lab-pc-04", "lab-pc-07", "\u041a" * 46, "$HOME", "lab-clone-a",
        "lab-clone-b"]
CLONES = ["lab-clone-a", "lab-clone-b"]
RENAMED = ("lab-pc-03", "desk-03")           # bytes 3 to 6 of the name change: the HWID moves
REPLACED = ("lab-pc-04", "02:77:00:00:aa:04")
HOSTILE = ("lab-pc-07", "\x1b]0;owned\x07\x1b[2J")
# The seconds the tool may take on a host in these runs.
LIMIT = 5
# Hosts whose tool is hostile or broken (a script in place of the tool): what it does, and the
# status and words of the reason each is reported with. {tool} is the real tool.
BAD_TOOLS = {
    "lab-bad-hang": ("#!/bin/sh\nsleep 3600 &\nsleep 3600\n", "timed-out",
                     "did not finish within %d s and was ended" % LIMIT),
    "lab-bad-garbage": ("#!/bin/sh\nprintf '\\033[31mSegmentation fault\\033[0m\\n'\n", "failed",
                        "was not JSON: Expecting value: line 1 column 1 (char 0); it began with: "
                        "\\x1B[31mSegmentation fault\\x1B[0m"),
    "lab-bad-flood": ("#!/bin/sh\nhead -c 10000000 /dev/zero | tr '\\0' x\n", "failed",
                      "printed 10.0 MB on its standard output, not a record"),
    # A HWID that would write lines of its own into the report.
    "lab-bad-hwid": ("#!/bin/sh\nprintf '%s\\n' '{\"hwid\": \"NOT-A-HWID\\nSame HWID: 1\\n  lab-pc-99  \\u001b[2J\"}'\n",
                     "failed", "a record whose hwid is not 32 upper-case hexadecimal digits: "
                     "\"NOT-A-HWID\\nSame HWID: 1\\n  lab-pc-99  \\u001b[2J\""),
    "lab-bad-surrogate": ("#!/bin/sh\n{tool} --json | sed 's/\"computer_name\": \"[^\"]*\"/\"computer_name\": \"\\\\ud800\"/'\n",
                          "failed", "the record holds a lone surrogate, which is no text, in facts.computer_name: \\uD800"),
    # A well-formed HWID that its facts do not make: the tool on the controller refuses it.
    "lab-bad-forged": ("#!/bin/sh\n{tool} --json | sed 's/\"hwid\": \"[0-9A-F]*\"/\"hwid\": \"0123456789ABCDEF0123456789ABCDEF\"/'\n",
                       "failed", "the controller's tool refuses the host's record"),
}


def run(cmd, timeout=120, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, stdin=subprocess.DEVNULL, **kw)


def work_folder(name):
    folder = os.path.join(os.getcwd(), "work-" + name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def ansible_env(work):
    env = dict(os.environ, ANSIBLE_HOME=os.path.join(work, "ansible-home"), ANSIBLE_CONFIG=os.path.join(work, "none.cfg"),
               ANSIBLE_LOCAL_TEMP=os.path.join(work, "local-tmp"), ANSIBLE_NOCOLOR="1", HOME=work, LC_ALL="C.UTF-8",
               PATH="/usr/sbin:/usr/bin:/sbin:/bin")
    env.pop("ANSIBLE_COLLECTIONS_PATH", None)
    return env


# What Ansible itself adds to a module's result.
ANSIBLE_KEYS = {"changed", "failed", "msg", "invocation", "warnings", "deprecations", "exception", "skipped"}
DOCUMENTED = {}


def undocumented(module, result, collections, work):
    """Fails unless every key of MODULE's RESULT is among its documented return values."""
    if module not in DOCUMENTED:
        r = run(["ansible-doc", "--json", "tarnik.hwid." + module], env=dict(ansible_env(work),
                                                                             ANSIBLE_COLLECTIONS_PATH=collections))
        DOCUMENTED[module] = set(json.loads(r.stdout)["tarnik.hwid." + module]["return"])
    keys = set(result) - ANSIBLE_KEYS
    if set(result.get("ansible_facts", {})) <= {"discovered_interpreter_python"}:
        keys.discard("ansible_facts")  # Ansible's own, on a host's first module
    check(keys <= DOCUMENTED[module], "%s returns %s, which its documentation does not list"
          % (module, sorted(keys - DOCUMENTED[module])))


def install(tarball, work):
    """The collection installed from TARBALL as a user installs it; the folder to name in
    ANSIBLE_COLLECTIONS_PATH."""
    if not shutil.which("ansible-galaxy"):
        skip("no ansible-galaxy: install ansible-core")
    if not os.path.isfile(tarball):
        check(False, "no collection built at %s" % tarball)
    collections = os.path.join(work, "collections")
    r = run(["ansible-galaxy", "collection", "install", "--offline", "-p", collections, tarball], env=ansible_env(work))
    check(r.returncode == 0, "ansible-galaxy collection install failed: %s%s" % (r.stdout, r.stderr))
    check(os.path.isfile(os.path.join(collections, "ansible_collections/tarnik/hwid/MANIFEST.json")),
          "the installed collection has no MANIFEST.json: %s" % r.stdout)
    return collections


def by_hwid(report, name):
    return {h["name"]: h for h in report["hosts"]}[name].get("hwid")


def expected_hwid(record, hostname, adapter):
    """The HWID of a host of HOSTNAME and ADAPTER, composed here; the processor and the volume are
    this machine's, which every host shares."""
    facts = record["facts"]
    return console.compose(hostname.encode(), int(facts["cpuid_eax"], 16), int(facts["cpuid_edx"], 16),
                           adapter.replace(":", "").upper(), int(facts["volume_serial"], 16))[1]


# --- the fleet, collected -------------------------------------------------------------------

class Scenario:
    """One fleet for the cases of `collect`, which run in order: each collection builds on the
    last."""

    def __init__(self, tool, tarball):
        why = hosts.unable()
        if why:
            skip(why)
        self.tool = os.path.abspath(tool)
        self.work = work_folder("collect")
        self.collections = install(tarball, self.work)
        self.machine_name = os.uname().nodename
        self.fleet = hosts.Fleet(self.work)
        self.hosts = {}
        for name, hostname, adapter, reachable in FLEET:
            self.hosts[name] = self.fleet.add(name, hostname, adapter, reachable)
        for i, (name, (script, _, _)) in enumerate(sorted(BAD_TOOLS.items())):
            host = self.hosts[name] = self.fleet.add(name, name, "02:77:00:00:0b:%02x" % i)
            host.vars["tarnik_hwid_tool"] = os.path.join(self.work, name + ".tool")
            with open(host.vars["tarnik_hwid_tool"], "w") as f:
                f.write(script.replace("{tool}", self.tool))
            os.chmod(host.vars["tarnik_hwid_tool"], 0o755)
        self.inventory = self.fleet.inventory({"tarnik_hwid_tool": self.tool, "tarnik_hwid_controller_tool": self.tool,
                                               "tarnik_hwid_timeout": str(LIMIT)})
        self.records = os.path.join(self.work, "hwid-records")
        self.runs = []

    def close(self):
        self.fleet.close()
        # Nothing of the fleet is left, and the machine's own name is its own.
        left = [n for n in run(["ip", "netns", "list"]).stdout.split() if n.startswith(self.fleet.prefix)]
        check(not left, "namespaces left behind: %s" % left)
        check(os.uname().nodename == self.machine_name, "the machine's own host name changed to %r"
              % os.uname().nodename)

    def playbook(self, *args, env=None):
        """The playbook over the fleet; after it, nothing of ours runs on any host, and no earlier
        collection changed."""
        before = self.earlier_files()
        started = time.monotonic()
        r = self.fleet.ansible("ansible-playbook", ["-i", self.inventory, PLAYBOOK, "-e",
                                                    "tarnik_hwid_records=" + self.records, *args], self.collections,
                               env=env)
        took = time.monotonic() - started
        self.runs.append(r)
        with open(os.path.join(self.work, "run-%d.log" % len(self.runs)), "w") as f:
            f.write(r.stdout + r.stderr)
        # The hung host costs the run its limit, not more (the margin is the rest of the run).
        check(took < LIMIT + 240, "the run took %.0f s with a limit of %d s" % (took, LIMIT))
        for host in self.hosts.values():
            if host.process:
                left = self.fleet.strays(host)
                check(not left, "left running on %s: %s" % (host.name, left))
        after = self.earlier_files()
        check(all(after.get(k) == v for k, v in before.items()),
              "files of earlier collections changed: %s" % sorted(k for k, v in before.items() if after.get(k) != v))
        return r

    def earlier_files(self):
        """Every file of the collections written so far, with its content's digest."""
        files = {}
        for root, _, names in os.walk(self.records):
            for n in names:
                path = os.path.join(root, n)
                if not os.path.islink(path):
                    with open(path, "rb") as f:
                        files[os.path.relpath(path, self.records)] = hashlib.sha256(f.read()).hexdigest()
        return files

    def module(self, host, module, args):
        """MODULE run ad hoc on HOST: its result, as ansible's one-line output gives it."""
        r = self.fleet.ansible("ansible", ["-i", self.inventory, host, "-o", "-m", "tarnik.hwid." + module]
                               + (["-a", json.dumps(args)] if args else []), self.collections)
        m = re.search(r"^%s \| (\w+)!? => (\{.*\})$" % re.escape(host), r.stdout, re.M)
        check(m, "no result of %s on %s: %s%s" % (module, host, r.stdout, r.stderr))
        result = json.loads(m.group(2))
        undocumented(module, result, self.collections, self.work)
        return m.group(1), result

    def latest(self):
        folder = os.path.join(self.records, "latest")
        check(os.path.islink(folder), "no link latest in %s" % self.records)
        with open(os.path.join(folder, "report.json")) as f:
            report = json.load(f)
        with open(os.path.join(folder, "report.txt")) as f:
            text = f.read()
        return folder, report, text

    def statuses(self, report):
        return {h["name"]: h for h in report["hosts"]}

    def sections(self, text):
        """The table's sections: title -> the names listed under it (first word of each line)."""
        found, title = {}, None
        for line in text.splitlines():
            m = re.match(r"^(\S.*): (\d+)$", line)
            if m:
                title = m.group(1)
                found[title] = []
            elif title and re.match(r"^  \S", line):
                found[title].append(line.split()[0])
            elif not line:
                title = None
        return found

    def failures_listed(self, r, report, text, off=()):
        """The host without an adapter, the host switched off and each host of a hostile tool are
        in the report with their reason, in the table too, and fail the play (exit 2) in its
        recap; every other host is collected; no text from a host reaches the table unescaped."""
        by = self.statuses(report)
        check(by["lab-pc-05"]["status"] == "failed" and by["lab-pc-05"]["reason"] == NO_ADAPTER,
              "lab-pc-05 (no adapter): %s" % by["lab-pc-05"])
        check(by["lab-pc-05"].get("facts", {}).get("computer_name") == "lab-pc-05",
              "lab-pc-05's entry lacks the facts gathered before the failure: %s" % by["lab-pc-05"])
        check(by["lab-pc-06"]["status"] == "unreachable" and hosts.ABSENT_ADDRESS in by["lab-pc-06"]["reason"],
              "lab-pc-06 (switched off): %s" % by["lab-pc-06"])
        for name, (_, status, said) in BAD_TOOLS.items():
            check(by[name]["status"] == status and said in by[name]["reason"] and "hwid" not in by[name],
                  "%s: %s, not %s with %r" % (name, by[name], status, said))
        check(by["lab-bad-hang"].get("timeout") == LIMIT, "the hung host's limit: %s" % by["lab-bad-hang"])
        good = [n for n in GOOD if n not in off]
        check(all("hwid" in by[n] for n in good), "hosts not collected: %s" % [by[n] for n in good if "hwid" not in by[n]])
        sections = self.sections(text)
        failed = sorted(["lab-pc-05"] + [n for n, t in BAD_TOOLS.items() if t[1] == "failed"])
        check(sorted(sections.get("No HWID: the tool failed", [])) == failed, "the table's failed hosts: %s\n%s"
              % (sections.get("No HWID: the tool failed"), text))
        check(sections.get("No HWID: the tool did not finish in time") == ["lab-bad-hang"], "the timed out host:\n" + text)
        check(sections.get("Unreachable") == sorted(["lab-pc-06"] + list(off)), "the unreachable hosts:\n" + text)
        listed = sorted(n for t, names in sections.items() for n in names
                        if not t.startswith(("No HWID", "Unreach", "One HWID on several hosts")))
        check(listed == sorted(good), "the table lists as collected %s, not %s:\n%s" % (listed, sorted(good), text))
        check(re.search(r"^No HWID: the tool failed: %d\n(.*\n)*  lab-pc-05 +%s$" % (len(failed), re.escape(NO_ADAPTER)),
                        text, re.M), "the table does not list lab-pc-05 with its reason:\n" + text)
        check(re.search(r"^Unreachable: %d\n(.*\n)*  lab-pc-06 +Failed to connect to the host via ssh: .*%s"
                        % (1 + len(off), re.escape(hosts.ABSENT_ADDRESS)), text, re.M),
              "the table does not list lab-pc-06:\n" + text)
        check(not re.search(r"[\x00-\x08\x0b-\x1f\x7f-\x9f\u202a-\u202e\u2066-\u2069]", text),
              "the table holds control characters:\n%r" % text)
        check(r.returncode == 2, "the playbook ended with %d, not 2 (hosts failed)" % r.returncode)
        recap = r.stdout[r.stdout.rfind("PLAY RECAP"):]
        for name in ["lab-pc-05", "lab-pc-06"] + list(BAD_TOOLS) + list(off):
            check(re.search(r"^%s +: .*failed=1" % re.escape(name), recap, re.M),
                  "%s is not failed in the recap:\n%s" % (name, recap))
        for name in good:
            check(re.search(r"^%s +: .*failed=0" % re.escape(name), recap, re.M), "%s failed:\n%s" % (name, recap))
        check(not re.search(r"[\x00-\x08\x0b-\x1f\x7f]", r.stdout),
              "the play's output holds control characters of a host's:\n%r" % r.stdout)

    def clones_named(self, report, text, off=()):
        """The two clones are named together, with the facts they share, in the JSON and the table;
        a clone that did not answer, by its last record."""
        clones = [d for d in report["duplicates"] if set(d["hosts"]) & set(CLONES)]
        want = {"hwid": by_hwid(report, CLONES[0]), "hosts": CLONES,
                "facts_shared": ["computer_name", "processor", "adapter_address", "volume_serial"]}
        if off:
            want["last_records"] = {h: self.statuses(report)[h]["previous_collection"] for h in off}
        check(clones == [want] and len(report["duplicates"]) == 1, "the clones: %s, not %s" % (report["duplicates"], want))
        check(re.search(r"^One HWID on several hosts \(a cloned image, a copied address\): 1\n  %s  lab-clone-a, "
                        r"lab-clone-b%s\n +the same computer name, processor, network adapter, volume serial$"
                        % (want["hwid"], re.escape(" (its last record, in %s)" % want["last_records"]["lab-clone-b"])
                           if off else ""), text, re.M), "the table does not name the clones:\n" + text)

    def case_check_mode(self):
        """--check reads every host, prints the report and writes nothing, on the controller or the hosts"""
        before = {name: run(["ip", "-n", h.netns, "link", "show", "nic0"]).stdout
                  for name, h in self.hosts.items() if h.process and h.adapter}
        r = self.playbook("--check")
        check(r.returncode == 2, "ansible-playbook --check ended with %d: %s%s" % (r.returncode, r.stdout, r.stderr))
        check("Check mode: nothing written" in r.stdout, "no report in check mode:\n" + r.stdout)
        check(re.search(r"^localhost +: ok=\d+ +changed=0 ", r.stdout, re.M), "check mode reports a change:\n" + r.stdout)
        check("First record (no earlier one): %d" % len(GOOD) in r.stdout, "the report in check mode:\n" + r.stdout)
        check(not os.path.exists(self.records), "check mode wrote %s" % self.records)
        after = {name: run(["ip", "-n", h.netns, "link", "show", "nic0"]).stdout
                 for name, h in self.hosts.items() if h.process and h.adapter}
        check(before == after, "the hosts' adapters changed in check mode")
        left = [p for p in os.listdir(os.path.join(self.work, "remote-tmp"))] \
            if os.path.isdir(os.path.join(self.work, "remote-tmp")) else []
        check(not left, "ansible left files in the hosts' temporary folder: %s" % left)

    def case_first(self):
        """the first collection: a record a host, named by its inventory name, made on that host;
        the failed and the unreachable host listed with their reason; the clones named; the
        report as CSV; the facts in Ansible's fact cache"""
        cache = {"ANSIBLE_CACHE_PLUGIN": "jsonfile", "ANSIBLE_CACHE_PLUGIN_CONNECTION": os.path.join(self.work, "facts")}
        r = self.playbook(env=cache)
        folder, report, text = self.latest()
        files = sorted(os.listdir(os.path.join(folder, "hosts")))
        check(files == sorted(n + ".json" for n in GOOD), "the records of the first collection: %s" % files)
        for name, hostname, adapter, reachable in FLEET:
            if not adapter or not reachable:
                continue
            with open(os.path.join(folder, "hosts", name + ".json")) as f:
                record = json.load(f)
            check(record["facts"]["computer_name"] == hostname and record["facts"]["adapter_name"] == "nic0"
                  and record["facts"]["adapter_address"] == adapter.replace(":", "").upper(),
                  "%s's record is not of that host: %s" % (name, record["facts"]))
            check(record["hwid"] == expected_hwid(record, hostname, adapter), "%s's HWID: %s" % (name, record["hwid"]))
        self.clones_named(report, text)
        with open(os.path.join(folder, "report.csv"), newline="") as f:
            rows = {row["name"]: row for row in csv.DictReader(f)}
        check(sorted(rows) == sorted(h["name"] for h in report["hosts"])
              and rows["lab-clone-a"]["same_hwid_as"] == "lab-clone-b" and rows["lab-pc-01"]["hwid"] == by_hwid(report, "lab-pc-01")
              and rows["lab-bad-hang"]["status"] == "timed-out", "report.csv: %s" % rows)
        check(sorted(os.listdir(os.path.join(folder, "fleet"))) == files, "the whole fleet's view: %s"
              % os.listdir(os.path.join(folder, "fleet")))
        with open(os.path.join(self.work, "facts", "lab-pc-01")) as f:
            cached = json.load(f)
        check(cached.get("tarnik_hwid", {}).get("hwid") == by_hwid(report, "lab-pc-01"),
              "the fact cache has no tarnik_hwid for lab-pc-01: %s" % sorted(cached))
        shown = self.fleet.ansible("ansible-inventory", ["-i", self.inventory, "--host", "lab-pc-01"], self.collections,
                                   env=cache)
        check(re.search(r'"tarnik_hwid": \{\s+"hwid": (\{\s+"__ansible_unsafe": )?"%s"' % by_hwid(report, "lab-pc-01"),
                        shown.stdout), "ansible-inventory does not show the fact: %s%s" % (shown.stdout[:2000], shown.stderr))
        by = self.statuses(report)
        check(all(by[n]["status"] == "new" for n in GOOD),
              "the first collection's statuses: %s" % {n: h["status"] for n, h in by.items()})
        self.failures_listed(r, report, text)

    def case_unchanged(self):
        """a second collection of the unchanged fleet reports no change"""
        r = self.playbook()
        folder, report, text = self.latest()
        check(report["counts"]["changed"] == 0 and report["counts"]["facts-changed"] == 0,
              "changes in an unchanged fleet: %s\n%s" % (report["counts"], text))
        by = self.statuses(report)
        check(all(by[n]["status"] == "same" and by[n]["changes"] == [] for n in GOOD),
              "statuses: %s" % {n: h["status"] for n, h in by.items()})
        check("HWID changed" not in text and "Same HWID: %d" % len(GOOD) in text, "the table:\n" + text)
        check(len([c for c in os.listdir(self.records) if c != "latest"]) == 2, "collections: %s" % os.listdir(self.records))
        self.failures_listed(r, report, text)

    def case_changed(self):
        """after a rename and a replaced adapter, the report names both hosts, each fact and its
        cause, as a table and as JSON; a host name with escapes is shown escaped"""
        self.hosts[RENAMED[0]].rename(RENAMED[1])
        self.hosts[REPLACED[0]].readdress(REPLACED[1])
        self.hosts[HOSTILE[0]].rename(HOSTILE[1])
        # --check --diff first: what the run would change in the records, and nothing written.
        written = sorted(os.listdir(self.records))
        r = self.playbook("--check", "--diff")
        check(sorted(os.listdir(self.records)) == written, "check mode with --diff wrote a collection")
        shown = r.stdout[r.stdout.find("TASK [Show what the run would change"):r.stdout.find("PLAY [Fail the hosts")]
        check('"-    \\"computer_name\\": \\"lab-pc-03\\","' in shown and '"+    \\"computer_name\\": \\"desk-03\\","' in shown
              and '"+    \\"adapter_address\\": \\"02770000AA04\\","' in shown
              and re.search(r'^ +"\+\+\+ \d{8}T\d{6}Z(-\d+)?/hosts/lab-pc-03\.json",$', shown, re.M)
              and "lab-pc-01.json" not in shown and "\\u001b" in shown and "\x1b" not in shown,
              "--diff does not show the records' changes:\n" + shown)
        # A clone switched off for this run: still named, by its last record.
        self.hosts[CLONES[1]].stop()
        r = self.playbook()
        self.fleet.start(self.hosts[CLONES[1]])
        folder, report, text = self.latest()
        print(text, flush=True)
        self.clones_named(report, text, off=CLONES[1:])
        with open(os.path.join(folder, "fleet.json")) as f:
            view = json.load(f)["hosts"]
        earlier = self.statuses(report)[CLONES[1]]["previous_collection"]
        check(view[CLONES[1]] == {"collection": earlier, "file": CLONES[1] + ".json", "hwid": by_hwid(report, CLONES[0]),
                                  "answered": False, "status": "unreachable"}
              and view["lab-pc-01"]["answered"] is True and view["lab-pc-01"]["collection"] == report["collection"],
              "fleet.json: %s" % view)
        check(os.path.samefile(os.path.join(folder, "fleet", CLONES[1] + ".json"),
                               os.path.join(self.records, earlier, "hosts", CLONES[1] + ".json"))
              and not os.path.exists(os.path.join(folder, "hosts", CLONES[1] + ".json")),
              "the whole view does not hold the last record of the host that did not answer")
        by = self.statuses(report)
        renamed, replaced = by[RENAMED[0]], by[REPLACED[0]]
        check(renamed["status"] == "changed" and [(c["fact"], c["from"], c["to"], c["cause_code"])
                                                  for c in renamed["changes"]]
              == [("computer_name", "lab-pc-03", "desk-03", "renamed")], "the renamed host: %s" % renamed)
        check(replaced["status"] == "changed" and [(c["fact"], c["cause_code"]) for c in replaced["changes"]]
              == [("adapter_address", "adapter-readdressed")], "the host with another adapter: %s" % replaced)
        check(renamed["previous_hwid"] != renamed["hwid"] and replaced["previous_hwid"] != replaced["hwid"],
              "the HWIDs did not move: %s %s" % (renamed, replaced))
        check(re.search(r"^  lab-pc-03 +[0-9A-F]{32} -> %s .*\n +Computer name +lab-pc-03 -> desk-03: "
                        r"The computer was renamed\.$" % renamed["hwid"], text, re.M),
              "the table does not name the rename and its cause:\n" + text)
        check(re.search(r"^  lab-pc-04 +[0-9A-F]{32} -> %s .*\n +Network adapter +027700000004 -> 02770000AA04: "
                        r"The same adapter nic0 now has another address" % replaced["hwid"], text, re.M),
              "the table does not name the replaced adapter and its cause:\n" + text)
        check(by["lab-pc-01"]["status"] == "same" and by["lab-pc-02"]["status"] == "same",
              "unchanged hosts: %s %s" % (by["lab-pc-01"], by["lab-pc-02"]))
        hostile = by[HOSTILE[0]]
        check(hostile["changes"][0]["to"] == HOSTILE[1], "the hostile name in the JSON: %s" % hostile)
        check(not re.search(r"[\x00-\x08\x0b-\x1f\x7f]", text), "the table holds control characters:\n%r" % text)
        check("\\x1B]0;owned\\x07\\x1B[2J" in text, "the hostile name is not shown escaped:\n" + text)
        self.failures_listed(r, report, text, off=CLONES[1:])

    def case_become(self):
        """with the play become another user on the hosts, the controller's task runs as the user
        who runs the playbook, and writes the collection"""
        written = len(os.listdir(self.records))
        # The modules' own temporary folders, made there as that user.
        tmp = os.path.join(self.work, "remote-tmp-nobody")
        os.makedirs(tmp)
        os.chmod(tmp, 0o1777)
        r = self.playbook("--become", "--become-method", "su", "--become-user", "nobody", "-e",
                          "ansible_become_flags='-s /bin/sh'", "-e", "ansible_remote_tmp=" + tmp)
        folder, report, text = self.latest()
        check(len(os.listdir(self.records)) == written + 1, "no new collection with become: %s%s"
              % (r.stdout[-3000:], r.stderr[-2000:]))
        by = self.statuses(report)
        check(all(by[n]["status"] == "same" for n in GOOD), "statuses with become: %s\n%s" % (
            {n: by[n]["status"] for n in GOOD}, text))
        check(os.stat(os.path.join(folder, "report.json")).st_uid == os.getuid(), "the report was not written by this user")
        self.failures_listed(r, report, text)

    def case_hwid_check(self):
        """hwid_check: another HWID than the record's is a result with its causes, a failure only
        when asked; an unusable record fails with the tool's reason"""
        collections = sorted(c for c in os.listdir(self.records) if c != "latest")
        with open(os.path.join(self.records, collections[0], "hosts", "lab-pc-04.json")) as f:
            first = f.read()
        with open(os.path.join(self.records, "latest", "hosts", "lab-pc-04.json")) as f:
            latest = f.read()
        status, result = self.module("lab-pc-04", "hwid_check", {"record": first, "tool": self.tool})
        check(status == "SUCCESS" and result["same_hwid"] is False and result["changed"] is False
              and [c["cause_code"] for c in result["comparison"]["changes"]] == ["adapter-readdressed"],
              "against the first record: %s %s" % (status, result))
        status, result = self.module("lab-pc-04", "hwid_check", {"record": first, "fail_on_change": True, "tool": self.tool})
        check(status == "FAILED" and "another address" in result["msg"] and result["same_hwid"] is False,
              "fail_on_change: %s %s" % (status, result))
        status, result = self.module("lab-pc-04", "hwid_check", {"record": json.loads(latest), "tool": self.tool})
        check(status == "SUCCESS" and result["same_hwid"] is True and result["comparison"]["changes"] == [],
              "against the latest record, given as an object: %s %s" % (status, result))
        for bad, said in (("not a record", "JSON"), ("{}", "")):
            status, result = self.module("lab-pc-04", "hwid_check", {"record": bad, "tool": self.tool})
            check(status == "FAILED" and said in result["msg"] and result["rc"] == 2,
                  "the record %r: %s %s" % (bad, status, result))
        # A hostile tool: ended at the limit, or its output refused, as by hwid_info.
        for name, said in (("lab-bad-hang", "did not finish within 2 s"), ("lab-bad-garbage", "was not JSON")):
            status, result = self.module(name, "hwid_check", {"record": latest, "timeout": 2,
                                                              "tool": self.hosts[name].vars["tarnik_hwid_tool"]})
            check(status == "FAILED" and said in result["msg"] and not self.fleet.strays(self.hosts[name]),
                  "hwid_check with the tool of %s: %s %s" % (name, status, result))

    def case_hwid_info(self):
        """hwid_info alone: read only (changed false) with the record; the host without an adapter
        fails with the tool's message and its facts; a wrong tool path is named"""
        status, result = self.module("lab-pc-01", "hwid_info", {"tool": self.tool})
        check(status == "SUCCESS" and result["changed"] is False and result["hwid"] == result["record"]["hwid"]
              and "fallback-adapter" in result["warning_codes"], "hwid_info: %s %s" % (status, result))
        check(result["ansible_facts"]["tarnik_hwid"] == {"hwid": result["hwid"], "record": result["record"],
                                                         "warnings": result["record"]["warnings"]},
              "hwid_info's facts: %s" % result.get("ansible_facts"))
        status, result = self.module("lab-pc-05", "hwid_info", {"tool": self.tool})
        check(status == "FAILED" and result["msg"] == NO_ADAPTER and result["record"]["error"] == NO_ADAPTER
              and result["record"]["facts"]["computer_name"] == "lab-pc-05", "no adapter: %s %s" % (status, result))
        status, result = self.module("lab-pc-01", "hwid_info", {"tool": self.tool + ".missing"})
        check(status == "FAILED" and self.tool + ".missing" in result["msg"] and "tarnik-hwid" in result["msg"],
              "a wrong tool: %s %s" % (status, result))

    def case_no_tool(self):
        """a host without the tool fails saying which package to install"""
        if os.path.exists("/usr/bin/tarnik-hwid") or shutil.which("tarnik-hwid", path="/usr/local/bin:/usr/bin:/bin"):
            skip("tarnik-hwid is installed on this machine, whose files the hosts share")
        status, result = self.module("lab-pc-02", "hwid_info", {})
        check(status == "FAILED" and "install the Debian package tarnik-hwid" in result["msg"],
              "without the tool: %s %s" % (status, result))


def collect_cases(args):
    state = {}

    def case(name):
        def run_case():
            if "scenario" not in state:
                state["scenario"] = Scenario(*args[:2])
            getattr(state["scenario"], "case_" + name)()
        run_case.__doc__ = getattr(Scenario, "case_" + name).__doc__
        return run_case

    names = ["check_mode", "first", "unchanged", "changed", "become", "hwid_check", "hwid_info", "no_tool"]
    cases = [(n, case(n)) for n in names]

    def cleanup():
        """every namespace and process of the fleet gone, the machine's name its own"""
        if "scenario" not in state:
            skip("no fleet was made")
        state.pop("scenario").close()
    return cases + [("cleanup", cleanup)]


# --- the report on the controller alone -----------------------------------------------------

# Inventory names: no file names, names too long for one (two alike in their first 200 bytes),
# and names that would write into the table (line breaks, escapes, bidirectional overrides, NUL).
HOSTILE_NAMES = ["../escape", "a/b", ".", "..", ".hidden", "report", "latest", "x%2Fy", "caf\u00e9", "tab\there",
                 "$HOME", "~root", "x" * 300, "x" * 299 + "y", "\u041a" * 130, "line\nSame HWID: 1", "\x1b[2J\x1b]0;owned\x07",
                 "\u202eevil\u2066", "nul\x00here", "a\u2026" + "0" * 16]


def report_cases(args):
    tool, tarball = os.path.abspath(args[0]), args[1]

    def run_report(work, collections, results, check_mode=False, controller_tool=None, timeout=None):
        # The results in a file of variables: more than a command line holds.
        given = os.path.join(work, "report-args.json")
        with open(given, "w") as f:
            json.dump({"tarnik_test_results": results}, f)
        args = {"folder": os.path.join(work, "records"), "results": "{{ tarnik_test_results }}",
                "tool": controller_tool or tool}
        if timeout:
            args["timeout"] = timeout
        r = run(["ansible", "localhost", "-o", "-m", "tarnik.hwid.hwid_report", "-e", "@" + given, "-a", json.dumps(args)]
                + (["--check"] if check_mode else []),
                env=dict(ansible_env(work), ANSIBLE_COLLECTIONS_PATH=collections, ANSIBLE_LOCALHOST_WARNING="false",
                         ANSIBLE_INVENTORY_UNPARSED_WARNING="false"))
        m = re.search(r"^localhost \| (\w+)!? => (\{.*\})$", r.stdout, re.M)
        check(m, "no result of hwid_report: %s%s" % (r.stdout, r.stderr))
        result = json.loads(m.group(2))
        undocumented("hwid_report", result, collections, work)
        check(set(result["report"]) <= {"collection", "folder", "earlier_collections", "hosts", "counts", "duplicates",
                                        "comparison_error", "controller_tool_version"},
              "report.json holds keys its documentation does not list: %s" % sorted(result["report"]))
        return m.group(1), result

    def this_record():
        r = run([tool, "--json"])
        record = json.loads(r.stdout)
        if "hwid" not in record:
            skip("this machine has no HWID to record: %s" % record.get("error"))
        return record

    def hidden(text):
        return re.search(r"[\x00-\x08\x0b-\x1f\x7f-\x9f\u200b-\u200f\u2028-\u202e\u2066-\u2069\ud800-\udfff]", text)

    def hostile_names():
        """inventory names that are no file names stay inside hosts/, one file each (a long one
        shortened, still unique), found again by the next collection, under the name earlier
        versions gave too; names and results a hostile host chose fail that host alone, and
        reach the table escaped"""
        work = work_folder("report")
        collections = install(tarball, work)
        record = this_record()
        # A record kept by an earlier version, under the name it gave the file, with its report.
        earlier = os.path.join(work, "records", "20200101T000000Z")
        os.makedirs(os.path.join(earlier, "hosts"))
        with open(os.path.join(earlier, "hosts", "caf%C3%A9.json"), "w") as f:
            json.dump(record, f)
        with open(os.path.join(earlier, "report.json"), "w") as f:
            json.dump({"hosts": [{"name": "caf\u00e9", "status": "new", "hwid": record["hwid"]}]}, f)
        results = {name: {"changed": False, "hwid": record["hwid"], "record": record} for name in HOSTILE_NAMES}
        results.update({name: result for name, (result, _) in hostile_results(record).items()})
        results["broken"] = "not a result"
        results["gone"] = {}
        # Hosts renamed, or with an adapter of a name, that would write into the table: shown in
        # each change's "to" and cause, escaped.
        adapter = edited(record, adapter_name=HOSTILE_TEXTS[1])
        changing = {"t-%d" % i: (record, edited(record, name=text)) for i, text in enumerate(HOSTILE_TEXTS)}
        changing["t-adapter"] = (adapter, edited(adapter, adapter="02" + "AB" * 5))
        # Two machines of other names whose slices are the same, with one adapter's address.
        for name, host_name in (("copied-a", "lab-pc-01"), ("copied-b", "xyb-pc-99")):
            results[name] = {"changed": False, "record": edited(record, name=host_name, adapter="02" + "CD" * 5)}
        for round_ in (1, 2):
            # A host recorded once and failing the next time: its last HWID is kept in view.
            results["later-fails"] = {"changed": False, "hwid": record["hwid"], "record": record} if round_ == 1 \
                else {"failed": True, "msg": "tarnik-hwid: boom"}
            for name, records in changing.items():
                results[name] = {"changed": False, "record": records[round_ - 1]}
            status, out = run_report(work, collections, results)
            check(status == "CHANGED", "hwid_report: %s %s" % (status, out))
            hosts_folder = os.path.join(out["collection"], "hosts")
            files = os.listdir(hosts_folder)
            check(len(files) == len(HOSTILE_NAMES) + len(changing) + 2 + (1 if round_ == 1 else 0), "files: %s" % files)
            copied = [d for d in out["report"]["duplicates"] if "copied-a" in d["hosts"]]
            check(copied == [{"hwid": by_hwid(out["report"], "copied-a"), "hosts": ["copied-a", "copied-b"],
                              "facts_shared": ["processor", "adapter_address", "volume_serial"]}],
                  "two hosts of one address and other names: %s" % copied)
            check(all(not f.startswith(".") and "/" not in f and len(f.encode()) <= 255 for f in files),
                  "file names: %s" % files)
            check("\u041a" * 130 not in files and any(f.startswith("\u041a" * 20) and "\u2026" in f for f in files),
                  "the long name is not shortened readably: %s" % files)
            check(sorted(os.listdir(os.path.dirname(out["collection"])))[-1] == "latest"
                  and all(n.startswith("20") or n == "latest" for n in os.listdir(os.path.dirname(out["collection"]))),
                  "the records folder: %s" % os.listdir(os.path.dirname(out["collection"])))
            by = {h["name"]: h for h in out["report"]["hosts"]}
            want = lambda n: "same" if round_ == 2 or n == "caf\u00e9" else "new"
            check(all(by[n]["status"] == want(n) for n in HOSTILE_NAMES),
                  "round %d: %s" % (round_, {n: by[n]["status"] for n in HOSTILE_NAMES}))
            check(by["broken"]["status"] == "failed" and by["gone"]["status"] == "failed",
                  "results that are none: %s %s" % (by["broken"], by["gone"]))
            for name, (_, said) in hostile_results(record).items():
                check(by[name]["status"] in ("failed", "unreachable") and said in by[name]["reason"]
                      and "hwid" not in by[name], "the hostile result %r: %s" % (name, by[name]))
            check(not hidden(out["text"]), "the table holds characters that are not shown:\n%r" % out["text"])
            for shown in ("tab\\x09here", "line\\x0ASame HWID: 1", "\\x1B[2J\\x1B]0;owned\\x07", "\\u202Eevil\\u2066",
                          "nul\\x00here"):
                check(shown in out["text"], "%s is not in the table:\n%s" % (shown, out["text"]))
            with open(os.path.join(out["collection"], "report.txt"), encoding="utf-8") as f:
                check(f.read() == out["text"], "report.txt is not the report shown")
            if round_ == 2:
                for i, text in enumerate(HOSTILE_TEXTS):
                    entry = by["t-%d" % i]
                    check(entry["status"] == "changed" and entry["changes"][0]["to"] == text
                          and "-> %s: The computer was renamed." % SHOWN_TEXTS[i] in out["text"],
                          "a host renamed to %r: %s\n%s" % (text, entry, out["text"]))
                check(by["t-adapter"]["status"] == "changed" and "The same adapter %s now" % SHOWN_TEXTS[1] in out["text"],
                      "an adapter named %r: %s\n%s" % (HOSTILE_TEXTS[1], by["t-adapter"], out["text"]))
                check(by["later-fails"]["status"] == "failed" and by["later-fails"]["previous_hwid"] == record["hwid"]
                      and "last record: %s" % record["hwid"] in out["text"], "a host failing after a record: %s\n%s"
                      % (by["later-fails"], out["text"]))

    def controller_without_tool():
        """without a working tool on the controller (none, one that crashes, one that hangs) the
        records are kept and the report says why none was compared"""
        work = work_folder("report-no-tool")
        collections = install(tarball, work)
        record = this_record()
        results = {"lab-1": {"changed": False, "hwid": record["hwid"], "record": record}}
        status, out = run_report(work, collections, results)
        check(status == "CHANGED" and out["report"]["hosts"][0]["status"] == "new", "a first run: %s %s" % (status, out))
        for name, script, said in (
                ("missing", None, "is not there or cannot be run on the controller"),
                ("crashes", "#!/bin/sh\nkill -SEGV $$\n", "on the controller does not work"),
                ("hangs", "#!/bin/sh\nsleep 3600\n", "did not finish within 2 s")):
            path = os.path.join(work, name + ".tool")
            if script:
                with open(path, "w") as f:
                    f.write(script)
                os.chmod(path, 0o755)
            status, out = run_report(work, collections, results, controller_tool=path, timeout=2)
            entry = out["report"]["hosts"][0]
            check(status == "CHANGED" and os.path.isfile(os.path.join(out["collection"], "hosts", "lab-1.json"))
                  and said in out["report"].get("comparison_error", "") and entry["status"] == "not-compared"
                  and entry["hwid"] == record["hwid"] and "could not be compared on the controller" in out["text"],
                  "the controller's tool %s: %s %s" % (name, status, out))
            check(not [p for p in run(["pgrep", "-f", path]).stdout.split()], "the controller's tool %s left running" % name)

    def check_mode():
        """in check mode the report is made and nothing is written"""
        work = work_folder("report-check")
        collections = install(tarball, work)
        status, out = run_report(work, collections, {"gone": {"unreachable": True, "msg": "ssh: no route"}},
                                 check_mode=True)
        check(status == "SUCCESS" and out["changed"] is False and "ssh: no route" in out["text"],
              "check mode: %s %s" % (status, out))
        check(not os.path.exists(os.path.join(work, "records")), "check mode wrote the records folder")

    return [("hostile_names", hostile_names), ("controller_without_tool", controller_without_tool),
            ("check_mode", check_mode)]


# Texts a host may report that would write into the table, and how the table shows them.
HOSTILE_TEXTS = ["lab\nSame HWID: 1", "\x1b[2J\x1b]0;owned\x07", "\u202eevil\u2066x", "nul\x00here", "c1\x9b2J"]
SHOWN_TEXTS = ["lab\\x0ASame HWID: 1", "\\x1B[2J\\x1B]0;owned\\x07", "\\u202Eevil\\u2066x", "nul\\x00here", "c1\\x9B2J"]


def edited(record, name=None, adapter_name=None, adapter=None):
    """RECORD with another computer name, adapter name or address, and the HWID they make."""
    record = json.loads(json.dumps(record))
    facts = record["facts"]
    if name is not None:
        facts["computer_name"], facts["computer_name_utf8_hex"] = name, name.encode().hex().upper()
    if adapter_name is not None:
        facts["adapter_name"] = adapter_name
    if adapter is not None:
        facts["adapter_address"] = adapter
    console.with_hwid(record)
    joined = record["joined"]
    record["fragments"] = {"PC_Name_H": joined[:8], "CPU_ID_H": joined[8:16], "MAC_H": joined[16:26], "HDD_H": joined[26:]}
    return record


def hostile_results(record):
    """Results a host whose Python is hostile may hand the controller, and the words of the reason
    each fails with."""
    forged = dict(record, hwid="0123456789ABCDEF0123456789ABCDEF")
    return {
        "r-hwid-lines": ({"hwid": "X", "record": dict(record, hwid="NOT-A-HWID\nSame HWID: 1\n  lab-pc-99")},
                         "hwid that is not 32 upper-case hexadecimal digits"),
        "r-lower-hwid": ({"record": dict(record, hwid=record["hwid"].lower())}, "not 32 upper-case"),
        "r-surrogate": ({"record": dict(record, facts=dict(record["facts"], computer_name="\ud800"))},
                        "lone surrogate"),
        "r-forged": ({"record": forged}, "the controller's tool refuses the host's record"),
        "r-not-a-dict": ({"record": ["a", "list"]}, "no record"),
        "r-huge": ({"record": dict(record, pad="x" * (2 << 20))}, "more than a record can be"),
        "r-failed-escapes": ({"failed": True, "msg": "\x1b[2J\u202eboom\nSame HWID: 1"}, "\\x1B[2J\\u202Eboom\\x0ASame"),
        "r-unreachable": ({"unreachable": True, "msg": "gone\r\x1b]0;x\x07"}, "gone\\x0D\\x1B]0;x\\x07"),
    }


# --- documentation and the tarball ----------------------------------------------------------

def docs_cases(args):
    tarball = args[1]

    def ansible_doc():
        """ansible-doc lists the three modules and shows each: options, attributes, examples, return values"""
        work = work_folder("docs")
        env = dict(ansible_env(work), ANSIBLE_COLLECTIONS_PATH=install(tarball, work))
        r = run(["ansible-doc", "-l", "tarnik.hwid"], env=env)
        check(r.returncode == 0 and all("tarnik.hwid." + m in r.stdout for m in MODULES), "ansible-doc -l: %s%s"
              % (r.stdout, r.stderr))
        options = {"hwid_info": ["tool"], "hwid_check": ["record", "fail_on_change", "tool"],
                   "hwid_report": ["folder", "results", "tool"]}
        returns = {"hwid_info": ["hwid", "record"], "hwid_check": ["same_hwid", "comparison"],
                   "hwid_report": ["collection", "text", "report"]}
        for module in MODULES:
            r = run(["ansible-doc", "tarnik.hwid." + module], env=env)
            check(r.returncode == 0 and not r.stderr.strip(), "ansible-doc %s: %s" % (module, r.stderr))
            for part in ("OPTIONS", "ATTRIBUTES", "EXAMPLES:", "RETURN VALUES:", "check_mode"):
                check(part in r.stdout, "ansible-doc %s has no %s:\n%s" % (module, part, r.stdout))
            for name in options[module]:
                check(re.search(r"^[-=] %s$" % name, r.stdout, re.M), "ansible-doc %s: no option %s" % (module, name))
            for name in returns[module]:
                check(re.search(r"^- %s$" % name, r.stdout, re.M), "ansible-doc %s: no return value %s" % (module, name))
            doc = json.loads(run(["ansible-doc", "--json", "tarnik.hwid." + module], env=env).stdout)
            check(doc["tarnik.hwid." + module]["doc"]["attributes"]["check_mode"]["support"] == "full",
                  "%s does not support check mode fully" % module)

    def tarball_contents():
        """the tarball has the product's version and the modules, the playbook and nothing else"""
        with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
            version = re.search(r"project\(\w+ VERSION (\d+\.\d+\.\d+)", f.read()).group(1)
        check(os.path.basename(tarball) == "tarnik-hwid-%s.tar.gz" % version, "the tarball %s, not of version %s"
              % (tarball, version))
        with tarfile.open(tarball) as t:
            names = sorted(m.name for m in t.getmembers() if m.isfile())
            manifest = json.load(t.extractfile("MANIFEST.json"))
        check(manifest["collection_info"]["version"] == version, "MANIFEST.json: %s" % manifest["collection_info"])
        check(names == sorted(["FILES.json", "LICENSE", "MANIFEST.json", "README.md", "meta/runtime.yml",
                               "playbooks/collect.yml", "plugins/doc_fragments/tool.py",
                               "plugins/module_utils/tarnik_hwid.py", "plugins/module_utils/tool_tables.py"]
                              + ["plugins/modules/%s.py" % m for m in MODULES]), "the tarball holds %s" % names)

    def argument_specs():
        """each module's documented options are its argument spec: names, types, required, defaults"""
        # The constants the modules take from the collection's module_utils, by name.
        with open(os.path.join(SOURCE, "fleet/ansible_collections/tarnik/hwid/plugins/module_utils/tarnik_hwid.py")) as f:
            shared = {t.id: ast.literal_eval(n.value) for n in ast.parse(f.read()).body if isinstance(n, ast.Assign)
                      for t in n.targets if isinstance(t, ast.Name) and isinstance(n.value, ast.Constant)}
        value = lambda node: shared[node.id] if isinstance(node, ast.Name) else ast.literal_eval(node)
        work = work_folder("specs")
        env = dict(ansible_env(work), ANSIBLE_COLLECTIONS_PATH=install(tarball, work))
        for module in MODULES:
            r = run(["ansible-doc", "--json", "tarnik.hwid." + module], env=env)
            documented = json.loads(r.stdout)["tarnik.hwid." + module]["doc"]["options"]
            path = os.path.join(SOURCE, "fleet/ansible_collections/tarnik/hwid/plugins/modules/%s.py" % module)
            with open(path) as f:
                tree = ast.parse(f.read())
            strings = {t.id: n.value.value for n in tree.body if isinstance(n, ast.Assign)
                       for t in n.targets if isinstance(t, ast.Name) and isinstance(n.value, ast.Constant)}
            yaml.safe_load(strings["EXAMPLES"])
            yaml.safe_load(strings["RETURN"])
            calls = [n for n in ast.walk(tree) if isinstance(n, ast.Call) and getattr(n.func, "id", "") == "AnsibleModule"]
            check(len(calls) == 1, "%s: %d AnsibleModule calls" % (module, len(calls)))
            keywords = {k.arg: k.value for k in calls[0].keywords}
            check(ast.literal_eval(keywords["supports_check_mode"]) is True, "%s: no check mode" % module)
            spec = {k.arg: {o.arg: value(o.value) for o in k.value.keywords}
                    for k in keywords["argument_spec"].keywords}
            check(sorted(spec) == sorted(documented), "%s: spec %s, documented %s" % (module, sorted(spec), sorted(documented)))
            for name, option in spec.items():
                doc = documented[name]
                check(option.get("type") == doc.get("type") and bool(option.get("required")) == bool(doc.get("required"))
                      and option.get("default") == doc.get("default"),
                      "%s option %s: spec %s, documented %s" % (module, name, option, doc))

    return [("ansible_doc", ansible_doc), ("argument_specs", argument_specs), ("tarball", tarball_contents)]


# --- ansible-test ---------------------------------------------------------------------------

# These install their Python packages with pip into a virtual environment, from the network.
NEED_NETWORK = ("ansible-doc", "import", "pep8", "pylint", "runtime-metadata", "validate-modules", "yamllint")


def sanity_cases(args):
    tarball = args[1]

    def sanity():
        """ansible-test sanity, the tests that run without the network"""
        if not shutil.which("ansible-test"):
            skip("no ansible-test: install ansible-core")
        work = work_folder("sanity")
        env = ansible_env(work)
        root = os.path.join(install(tarball, work), "ansible_collections", "tarnik", "hwid")
        # ansible-test takes the files git knows.
        for c in (["init", "-q"], ["add", "-A"]):
            r = run(["git", *c], cwd=root, env=env)
            check(r.returncode == 0, "git %s: %s" % (c, r.stderr))
        python = "%d.%d" % tuple(int(x) for x in run(["/usr/bin/python3", "-c", "import sys; print(*sys.version_info[:2])"]).stdout.split())
        cmd = ["ansible-test", "sanity", "--local", "--python", python, "--color", "no"]
        for t in NEED_NETWORK:
            cmd += ["--skip-test", t]
        r = run(cmd, cwd=root, env=env, timeout=600)
        print(r.stdout + r.stderr, flush=True)
        check(r.returncode == 0, "ansible-test sanity failed")
        check(r.stdout.count('Running sanity test "') >= 15, "too few sanity tests ran:\n" + r.stdout)

    def lint():
        """ansible-lint, as an administrator runs it on the shipped playbook beside an inventory:
        clean, and clean in its production profile"""
        if not shutil.which("ansible-lint"):
            skip("no ansible-lint: install the Debian package ansible-lint")
        work = work_folder("lint")
        env = dict(ansible_env(work), ANSIBLE_COLLECTIONS_PATH=install(tarball, work))
        project = os.path.join(work, "project")
        os.makedirs(project)
        shutil.copy(os.path.join(env["ANSIBLE_COLLECTIONS_PATH"], "ansible_collections/tarnik/hwid/playbooks/collect.yml"),
                    project)
        with open(os.path.join(project, "inventory"), "w") as f:
            f.write("lab-pc-01 ansible_host=10.20.0.11\n")
        run(["git", "init", "-q"], cwd=project, env=env)
        for profile in ([], ["--profile", "production"]):
            r = run(["ansible-lint", "--offline", "--nocolor", *profile, "collect.yml"], cwd=project, env=env, timeout=300)
            print(r.stdout + r.stderr, flush=True)
            check(r.returncode == 0 and re.search(r"Passed with .*: 0 failure\(s\), 0 warning\(s\) on 1 files", r.stdout + r.stderr),
                  "ansible-lint %s: exit %d" % (" ".join(profile), r.returncode))

    return [("sanity", sanity), ("lint", lint)]


if __name__ == "__main__":
    sys.exit(console.main(__doc__, {"collect": collect_cases, "report": report_cases, "docs": docs_cases,
                                    "sanity": sanity_cases}))
