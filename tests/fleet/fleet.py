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
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "cli"))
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
]
RENAMED = ("lab-pc-03", "desk-03")           # bytes 3 to 6 of the name change: the HWID moves
REPLACED = ("lab-pc-04", "02:77:00:00:aa:04")
HOSTILE = ("lab-pc-07", "\x1b]0;owned\x07\x1b[2J")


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
        self.inventory = self.fleet.inventory({"tarnik_hwid_tool": self.tool, "tarnik_hwid_controller_tool": self.tool})
        self.records = os.path.join(self.work, "hwid-records")
        self.runs = []

    def close(self):
        self.fleet.close()
        # Nothing of the fleet is left, and the machine's own name is its own.
        left = [n for n in run(["ip", "netns", "list"]).stdout.split() if n.startswith(self.fleet.prefix)]
        check(not left, "namespaces left behind: %s" % left)
        check(os.uname().nodename == self.machine_name, "the machine's own host name changed to %r"
              % os.uname().nodename)

    def playbook(self, *args):
        r = self.fleet.ansible("ansible-playbook", ["-i", self.inventory, PLAYBOOK, "-e",
                                                    "tarnik_hwid_records=" + self.records, *args], self.collections)
        self.runs.append(r)
        with open(os.path.join(self.work, "run-%d.log" % len(self.runs)), "w") as f:
            f.write(r.stdout + r.stderr)
        return r

    def module(self, host, module, args):
        """MODULE run ad hoc on HOST: its result, as ansible's one-line output gives it."""
        r = self.fleet.ansible("ansible", ["-i", self.inventory, host, "-o", "-m", "tarnik.hwid." + module]
                               + (["-a", json.dumps(args)] if args else []), self.collections)
        m = re.search(r"^%s \| (\w+)!? => (\{.*\})$" % re.escape(host), r.stdout, re.M)
        check(m, "no result of %s on %s: %s%s" % (module, host, r.stdout, r.stderr))
        return m.group(1), json.loads(m.group(2))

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

    def failures_listed(self, r, report, text):
        """The host without an adapter and the host switched off are in the report with their
        reason, in the table too, and fail the play (exit 2) in its recap."""
        by = self.statuses(report)
        check(by["lab-pc-05"]["status"] == "failed" and by["lab-pc-05"]["reason"] == NO_ADAPTER,
              "lab-pc-05 (no adapter): %s" % by["lab-pc-05"])
        check(by["lab-pc-05"].get("facts", {}).get("computer_name") == "lab-pc-05",
              "lab-pc-05's entry lacks the facts gathered before the failure: %s" % by["lab-pc-05"])
        check(by["lab-pc-06"]["status"] == "unreachable" and hosts.ABSENT_ADDRESS in by["lab-pc-06"]["reason"],
              "lab-pc-06 (switched off): %s" % by["lab-pc-06"])
        check(re.search(r"^No HWID: the tool failed: 1\n  lab-pc-05 +%s$" % re.escape(NO_ADAPTER), text, re.M),
              "the table does not list lab-pc-05 with its reason:\n" + text)
        check(re.search(r"^Unreachable: 1\n  lab-pc-06 +Failed to connect to the host via ssh: .*%s"
                        % re.escape(hosts.ABSENT_ADDRESS), text, re.M), "the table does not list lab-pc-06:\n" + text)
        check(r.returncode == 2, "the playbook ended with %d, not 2 (hosts failed)" % r.returncode)
        recap = r.stdout[r.stdout.rfind("PLAY RECAP"):]
        for name in ("lab-pc-05", "lab-pc-06"):
            check(re.search(r"^%s +: .*failed=1" % name, recap, re.M), "%s is not failed in the recap:\n%s" % (name, recap))
        check(re.search(r"^lab-pc-01 +: .*failed=0", recap, re.M), "lab-pc-01 failed:\n" + recap)

    def case_check_mode(self):
        """--check reads every host, prints the report and writes nothing, on the controller or the hosts"""
        before = {name: run(["ip", "-n", h.netns, "link", "show", "nic0"]).stdout
                  for name, h in self.hosts.items() if h.process and h.adapter}
        r = self.playbook("--check")
        check(r.returncode == 2, "ansible-playbook --check ended with %d: %s%s" % (r.returncode, r.stdout, r.stderr))
        check("Check mode: nothing written" in r.stdout, "no report in check mode:\n" + r.stdout)
        check("First record (no earlier one): 5" in r.stdout, "the report in check mode:\n" + r.stdout)
        check(not os.path.exists(self.records), "check mode wrote %s" % self.records)
        after = {name: run(["ip", "-n", h.netns, "link", "show", "nic0"]).stdout
                 for name, h in self.hosts.items() if h.process and h.adapter}
        check(before == after, "the hosts' adapters changed in check mode")
        left = [p for p in os.listdir(os.path.join(self.work, "remote-tmp"))] \
            if os.path.isdir(os.path.join(self.work, "remote-tmp")) else []
        check(not left, "ansible left files in the hosts' temporary folder: %s" % left)

    def case_first(self):
        """the first collection: a record a host, named by its inventory name, made on that host;
        the failed and the unreachable host listed with their reason"""
        r = self.playbook()
        folder, report, text = self.latest()
        files = sorted(os.listdir(os.path.join(folder, "hosts")))
        check(files == ["lab-pc-01.json", "lab-pc-02.json", "lab-pc-03.json", "lab-pc-04.json", "lab-pc-07.json"],
              "the records of the first collection: %s" % files)
        for name, hostname, adapter, reachable in FLEET:
            if not adapter or not reachable:
                continue
            with open(os.path.join(folder, "hosts", name + ".json")) as f:
                record = json.load(f)
            check(record["facts"]["computer_name"] == hostname and record["facts"]["adapter_name"] == "nic0"
                  and record["facts"]["adapter_address"] == adapter.replace(":", "").upper(),
                  "%s's record is not of that host: %s" % (name, record["facts"]))
            check(record["hwid"] == expected_hwid(record, hostname, adapter), "%s's HWID: %s" % (name, record["hwid"]))
        by = self.statuses(report)
        check(all(by[n]["status"] == "new" for n in ("lab-pc-01", "lab-pc-02", "lab-pc-03", "lab-pc-04", "lab-pc-07")),
              "the first collection's statuses: %s" % {n: h["status"] for n, h in by.items()})
        self.failures_listed(r, report, text)

    def case_unchanged(self):
        """a second collection of the unchanged fleet reports no change"""
        r = self.playbook()
        folder, report, text = self.latest()
        check(report["counts"]["changed"] == 0 and report["counts"]["facts-changed"] == 0,
              "changes in an unchanged fleet: %s\n%s" % (report["counts"], text))
        by = self.statuses(report)
        check(all(by[n]["status"] == "same" and by[n]["changes"] == []
                  for n in ("lab-pc-01", "lab-pc-02", "lab-pc-03", "lab-pc-04", "lab-pc-07")),
              "statuses: %s" % {n: h["status"] for n, h in by.items()})
        check("HWID changed" not in text and "Same HWID: 5" in text, "the table:\n" + text)
        check(len([c for c in os.listdir(self.records) if c != "latest"]) == 2, "collections: %s" % os.listdir(self.records))
        self.failures_listed(r, report, text)

    def case_changed(self):
        """after a rename and a replaced adapter, the report names both hosts, each fact and its
        cause, as a table and as JSON; a host name with escapes is shown escaped"""
        self.hosts[RENAMED[0]].rename(RENAMED[1])
        self.hosts[REPLACED[0]].readdress(REPLACED[1])
        self.hosts[HOSTILE[0]].rename(HOSTILE[1])
        r = self.playbook()
        folder, report, text = self.latest()
        print(text, flush=True)
        by = self.statuses(report)
        renamed, replaced = by[RENAMED[0]], by[REPLACED[0]]
        check(renamed["status"] == "changed" and [(c["fact"], c["from"], c["to"], c["cause_code"])
                                                  for c in renamed["changes"]]
              == [("computer_name", "lab-pc-03", "desk-03", "renamed")], "the renamed host: %s" % renamed)
        check(replaced["status"] == "changed" and [(c["fact"], c["cause_code"]) for c in replaced["changes"]]
              == [("adapter_address", "adapter-readdressed")], "the host with another adapter: %s" % replaced)
        check(renamed["previous_hwid"] != renamed["hwid"] and replaced["previous_hwid"] != replaced["hwid"],
              "the HWIDs did not move: %s %s" % (renamed, replaced))
        check(re.search(r"^  lab-pc-03 +[0-9A-F]{32} -> %s .*\n +computer name +lab-pc-03 -> desk-03: "
                        r"The computer was renamed\.$" % renamed["hwid"], text, re.M),
              "the table does not name the rename and its cause:\n" + text)
        check(re.search(r"^  lab-pc-04 +[0-9A-F]{32} -> %s .*\n +network adapter +027700000004 -> 02770000AA04: "
                        r"The same adapter nic0 now has another address" % replaced["hwid"], text, re.M),
              "the table does not name the replaced adapter and its cause:\n" + text)
        check(by["lab-pc-01"]["status"] == "same" and by["lab-pc-02"]["status"] == "same",
              "unchanged hosts: %s %s" % (by["lab-pc-01"], by["lab-pc-02"]))
        hostile = by[HOSTILE[0]]
        check(hostile["changes"][0]["to"] == HOSTILE[1], "the hostile name in the JSON: %s" % hostile)
        check(not re.search(r"[\x00-\x08\x0b-\x1f\x7f]", text), "the table holds control characters:\n%r" % text)
        check("\\x1B]0;owned\\x07\\x1B[2J" in text, "the hostile name is not shown escaped:\n" + text)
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

    def case_hwid_info(self):
        """hwid_info alone: read only (changed false) with the record; the host without an adapter
        fails with the tool's message and its facts; a wrong tool path is named"""
        status, result = self.module("lab-pc-01", "hwid_info", {"tool": self.tool})
        check(status == "SUCCESS" and result["changed"] is False and result["hwid"] == result["record"]["hwid"]
              and "fallback-adapter" in result["warning_codes"], "hwid_info: %s %s" % (status, result))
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

    names = ["check_mode", "first", "unchanged", "changed", "hwid_check", "hwid_info", "no_tool"]
    cases = [(n, case(n)) for n in names]

    def cleanup():
        """every namespace and process of the fleet gone, the machine's name its own"""
        if "scenario" not in state:
            skip("no fleet was made")
        state.pop("scenario").close()
    return cases + [("cleanup", cleanup)]


# --- the report on the controller alone -----------------------------------------------------

HOSTILE_NAMES = ["../escape", "a/b", ".", "..", ".hidden", "report", "latest", "x%2Fy", "caf\u00e9", "tab\there"]


def report_cases(args):
    tool, tarball = os.path.abspath(args[0]), args[1]

    def run_report(work, collections, results, check_mode=False):
        a = json.dumps({"folder": os.path.join(work, "records"), "results": results, "tool": tool})
        r = run(["ansible", "localhost", "-o", "-m", "tarnik.hwid.hwid_report", "-a", a] + (["--check"] if check_mode else []),
                env=dict(ansible_env(work), ANSIBLE_COLLECTIONS_PATH=collections, ANSIBLE_LOCALHOST_WARNING="false",
                         ANSIBLE_INVENTORY_UNPARSED_WARNING="false"))
        m = re.search(r"^localhost \| (\w+)!? => (\{.*\})$", r.stdout, re.M)
        check(m, "no result of hwid_report: %s%s" % (r.stdout, r.stderr))
        return m.group(1), json.loads(m.group(2))

    def hostile_names():
        """inventory names that are no file names stay inside hosts/, one file each, found again
        by the next collection"""
        work = work_folder("report")
        collections = install(tarball, work)
        record = json.loads(run([tool, "--json"]).stdout)
        if "hwid" not in record:
            skip("this machine has no HWID to record: %s" % record.get("error"))
        results = {name: {"changed": False, "hwid": record["hwid"], "record": record} for name in HOSTILE_NAMES}
        results["broken"] = "not a result"
        results["gone"] = {}
        for round_ in (1, 2):
            # A host recorded once and failing the next time: its last HWID is kept in view.
            results["later-fails"] = {"changed": False, "hwid": record["hwid"], "record": record} if round_ == 1 \
                else {"failed": True, "msg": "tarnik-hwid: boom"}
            status, out = run_report(work, collections, results)
            check(status == "CHANGED", "hwid_report: %s %s" % (status, out))
            hosts_folder = os.path.join(out["collection"], "hosts")
            files = os.listdir(hosts_folder)
            check(len(files) == len(HOSTILE_NAMES) + (1 if round_ == 1 else 0), "files: %s" % files)
            check(all(not f.startswith(".") and "/" not in f for f in files), "file names: %s" % files)
            check(sorted(os.listdir(os.path.dirname(out["collection"])))[-1] == "latest"
                  and all(n.startswith("20") or n == "latest" for n in os.listdir(os.path.dirname(out["collection"]))),
                  "the records folder: %s" % os.listdir(os.path.dirname(out["collection"])))
            by = {h["name"]: h for h in out["report"]["hosts"]}
            want = "new" if round_ == 1 else "same"
            check(all(by[n]["status"] == want for n in HOSTILE_NAMES), "round %d: %s" % (round_, by))
            check(by["broken"]["status"] == "failed" and by["gone"]["status"] == "failed",
                  "results that are none: %s %s" % (by["broken"], by["gone"]))
            check("\t" not in out["text"] and "tab\\x09here" in out["text"], "the table:\n" + out["text"])
            if round_ == 2:
                check(by["later-fails"]["status"] == "failed" and by["later-fails"]["previous_hwid"] == record["hwid"]
                      and "last record: %s" % record["hwid"] in out["text"], "a host failing after a record: %s\n%s"
                      % (by["later-fails"], out["text"]))

    def check_mode():
        """in check mode the report is made and nothing is written"""
        work = work_folder("report-check")
        collections = install(tarball, work)
        status, out = run_report(work, collections, {"gone": {"unreachable": True, "msg": "ssh: no route"}},
                                 check_mode=True)
        check(status == "CHANGED" and "ssh: no route" in out["text"], "check mode: %s %s" % (status, out))
        check(not os.path.exists(os.path.join(work, "records")), "check mode wrote the records folder")

    return [("hostile_names", hostile_names), ("check_mode", check_mode)]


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
                               "plugins/module_utils/tarnik_hwid.py"]
                              + ["plugins/modules/%s.py" % m for m in MODULES]), "the tarball holds %s" % names)
        with open(os.path.join(SOURCE, "fleet/ansible_collections/tarnik/hwid/galaxy.yml")) as f:
            check(re.search(r"^version: %s$" % re.escape(version), f.read(), re.M),
                  "galaxy.yml's version is not the product's %s" % version)

    def argument_specs():
        """each module's documented options are its argument spec: names, types, required, defaults"""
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
            spec = {k.arg: {o.arg: ast.literal_eval(o.value) for o in k.value.keywords}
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

    return [("sanity", sanity)]


if __name__ == "__main__":
    sys.exit(console.main(__doc__, {"collect": collect_cases, "report": report_cases, "docs": docs_cases,
                                    "sanity": sanity_cases}))
