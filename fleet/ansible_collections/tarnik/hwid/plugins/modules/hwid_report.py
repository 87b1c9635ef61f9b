#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright 2026 TARNIK. All rights reserved.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: hwid_report
short_description: Keep a fleet's HWID records on the controller and report which changed and why
version_added: "1.0.0"
description:
  - Runs on the controller (a play of its own on C(localhost), after the one in which
    M(tarnik.hwid.hwid_info) ran on every host); the playbook C(tarnik.hwid.collect) does both.
  - Writes a new collection into I(folder), a folder of its own named by the time (UTC,
    C(20261219T114002Z)), with the record of each host that gave one in C(hosts/), one file a host
    named by its inventory name (C(hosts/lab-pc-01.json)), and points the link C(latest) at it.
  - Each collection also holds the whole fleet as it stands after the run, in C(fleet/) (every host's
    last good record, this run's or an earlier collection's, linked) and C(fleet.json) (for each
    host the collection its last record came from, its HWID, whether it answered this time and
    how it did).
  - Checks each host's record with the console tool on the controller (C(tarnik-hwid --compare));
    a record the tool refuses is not kept, and the host fails. Compares each record with the host's
    last earlier one (C(tarnik-hwid --compare OLD NEW --json)) and writes the fleet report in the
    collection, as a table (C(report.txt)), as JSON (C(report.json)) and as CSV (C(report.csv)) -
    the HWIDs more than one host holds (clones) with the facts they share, the hosts whose HWID
    changed with each fact that changed and its likely cause, the hosts whose facts changed but not
    their HWID, the hosts that failed, timed out or were unreachable with their reason, the hosts
    with the same HWID, and the hosts seen for the first time.
  - Every text from a host is escaped where it is shown (C(\\xNN), C(\\uNNNN)).
  - Without a working console tool on the controller the records are kept all the same, and the
    report says why they could not be compared.
  - A collection is written whole or not at all; an earlier one is never changed.
  - In check mode it compares and reports, writes nothing and reports no change. With C(--diff) it
    returns each host's last record against its new one.
options:
  folder:
    description:
      - The folder on the controller that holds the collections; made when missing.
    type: path
    required: true
  results:
    description:
      - The result of M(tarnik.hwid.hwid_info) on each host, by inventory name, as registered
        with C(ignore_errors) and C(ignore_unreachable) (failed and unreachable hosts included).
    type: dict
    required: true
  tool:
    description:
      - The path of the console tool on the controller, which compares the records.
      - Without it, C(/usr/bin/tarnik-hwid) (the package's), else C(tarnik-hwid) on the search path.
    type: path
extends_documentation_fragment:
  - tarnik.hwid.tool
attributes:
  diff_mode:
    support: full
author:
  - Get my TARNIK ID maintainers (maintainers@tarnik.invalid)
'''

EXAMPLES = r'''
- name: Read every host's HWID
  hosts: all
  gather_facts: false
  tasks:
    - name: Read the HWID
      tarnik.hwid.hwid_info:
      register: tarnik_hwid_result
      ignore_errors: true
      ignore_unreachable: true

- name: Keep the records and report what changed
  hosts: localhost
  gather_facts: false
  become: false
  tasks:
    - name: Keep the records
      tarnik.hwid.hwid_report:
        folder: /srv/hwid-records
        results: "{{ dict(groups['all'] | zip(groups['all'] | map('extract', hostvars, 'tarnik_hwid_result'))) }}"
      register: report
'''

RETURN = r'''
collection:
  description: The folder of the new collection (in check mode, the one it would have been).
  returned: always
  type: str
  sample: /srv/hwid-records/20261219T114002Z
text:
  description: The fleet report as a readable table, the content of C(report.txt).
  returned: always
  type: str
reasons:
  description: Why each host that gave no record gave none (failed, timed out, unreachable), by
    inventory name, escaped; the playbook fails those hosts with it.
  returned: always
  type: dict
  sample: {"lab-pc-05": "No network adapter on the local computer."}
diff:
  description: Each host's last record and its new one, where they differ, as Ansible shows a diff.
  returned: with --diff
  type: list
  elements: dict
records_diff:
  description: The same as I(diff), as one unified diff text (Ansible shows no diff in check mode).
  returned: with --diff
  type: str
report:
  description: The fleet report, the content of C(report.json).
  returned: always
  type: dict
  contains:
    collection:
      description: The new collection's name.
      type: str
    folder:
      description: The folder of the collections.
      type: str
    earlier_collections:
      description: How many collections the folder held before this one.
      type: int
    hosts:
      description:
        - One entry a host, in name order, with C(name), C(status) (C(changed), C(facts-changed),
          C(same), C(new), C(failed), C(timed-out), C(unreachable), C(not-compared)), C(hwid), and
          where they apply C(previous_hwid), C(previous_collection), C(changes) (as
          M(tarnik.hwid.hwid_check) returns them), C(reason), C(timeout) (the limit a host that
          timed out was held to), C(facts) (those a failing tool gathered) and C(same_hwid_as)
          (the other hosts with its HWID).
      type: list
      elements: dict
    counts:
      description: How many hosts had each status.
      type: dict
    duplicates:
      description:
        - Each HWID that more than one host of the fleet holds, this run's records and the last
          ones of the hosts that did not answer together, with C(hwid), C(hosts), C(facts_shared)
          (the keys of the facts all of them share - C(computer_name), C(processor),
          C(adapter_address), C(volume_serial); a cloned image shares the volume serial, a copied
          address the adapter) and C(last_records) (the hosts whose HWID is their last record's,
          with the collection it is in).
      type: list
      elements: dict
      sample:
        - hwid: B88A72BA81DDF12A2032F8B92073745C
          hosts: [lab-clone-a, lab-clone-b]
          facts_shared: [computer_name, processor, adapter_address, volume_serial]
    comparison_error:
      description: Why no record could be compared on the controller (no tool, or one that does not work).
      type: str
      returned: when the tool on the controller could not be used
    controller_tool_version:
      description: The version of the console tool on the controller.
      type: str
      returned: when the tool on the controller works
'''

import csv
import datetime
import difflib
import hashlib
import io
import json
import os
import re
import shutil
import tempfile
import unicodedata

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.six.moves.urllib.parse import quote
from ansible_collections.tarnik.hwid.plugins.module_utils.tarnik_hwid import (
    DONE, FACTS, OTHER_HWID, TIME_LIMIT, UNUSABLE, checked_hwid, locate_tool, parse_object, printable, run_failure, run_tool,
    shown_value, tool_message, unusable_text)

COLLECTION = re.compile(r"^(\d{8}T\d{6}Z)(?:-(\d+))?$")
LATEST = "latest"
HOSTS = "hosts"
FLEET = "fleet"
FLEET_INDEX = "fleet.json"
# The order of the report's sections and what each is called in the table.
SECTIONS = (
    ("changed", "HWID changed"),
    ("failed", "No HWID: the tool failed"),
    ("timed-out", "No HWID: the tool did not finish in time"),
    ("unreachable", "Unreachable"),
    ("not-compared", "Not compared"),
    ("facts-changed", "Facts changed, HWID the same"),
    ("new", "First record (no earlier one)"),
    ("same", "Same HWID"),
)
WITHOUT_RECORD = ("failed", "timed-out", "unreachable")
# A file name holds 255 bytes; a longer inventory name keeps its beginning and gets a digest of
# the whole name after a mark that the escaping never leaves as it is.
NAME_BYTES = 200
SHORTENED = u"\u2026"
# What a record's file name holds as it is: letters and digits of any script, and the ASCII
# punctuation that every file system takes; the rest is written as %XX.
KEPT = frozenset(" !#$&'()+,;=@[]^`{}~-_.")
# The largest record taken from a host: the tool's are a few KiB.
RECORD_LIMIT = 1 << 20


def _kept(c):
    if c.isascii():
        return c.isalnum() or c in KEPT
    return c != SHORTENED and not unicodedata.category(c).startswith(("C", "Z"))


def file_name(host):
    """The record's file name of an inventory name: the name itself, with what a file name cannot
    hold or would hide (a slash, a percent sign, a leading dot, controls) written as %XX of its
    UTF-8; a name too long for a file is cut, with a digest of the whole name, so that it stays
    unique."""
    parts = [c if _kept(c) else "".join("%%%02X" % b for b in bytearray(c.encode("utf-8", "surrogatepass")))
             for c in host]
    if parts and parts[0] == ".":
        parts[0] = "%2E"
    name = "".join(parts)
    if len(name.encode("utf-8")) > NAME_BYTES:
        cut, size = [], 0
        for p in parts:
            size += len(p.encode("utf-8"))
            if size > NAME_BYTES - 40:
                break
            cut.append(p)
        digest = hashlib.sha256(host.encode("utf-8", "surrogatepass")).hexdigest()[:16]
        name = "".join(cut) + SHORTENED + digest
    return name + ".json"


def legacy_file_name(host):
    """The file name earlier versions gave a record: every character not ASCII written as %XX."""
    name = quote(host, safe=" !#$&'()+,;=@[]^`{}~-_", errors="surrogatepass")
    return ("%2E" + name[1:] if name.startswith(".") else name) + ".json"


def json_text(value):
    """VALUE as the UTF-8 of readable JSON; an inventory name no UTF-8 can hold (a lone surrogate)
    is written escaped, as JSON allows."""
    text = json.dumps(value, indent=2, ensure_ascii=False, sort_keys=False) + "\n"
    try:
        return text.encode("utf-8")
    except UnicodeEncodeError:
        return (json.dumps(value, indent=2, ensure_ascii=True) + "\n").encode("ascii")


def collections(folder):
    """The collections in FOLDER, newest first."""
    found = []
    for name in os.listdir(folder) if os.path.isdir(folder) else ():
        m = COLLECTION.match(name)
        if m and os.path.isdir(os.path.join(folder, name)):
            found.append(((m.group(1), int(m.group(2) or 1)), name))
    return [name for _, name in sorted(found, reverse=True)]


def new_collection_name(folder, now):
    stamp = now.strftime("%Y%m%dT%H%M%SZ")
    taken = set(os.listdir(folder)) if os.path.isdir(folder) else set()
    name, n = stamp, 1
    while name in taken or "." + name + ".partial" in taken:
        n += 1
        name = "%s-%d" % (stamp, n)
    return name


def fleet_index(folder, earlier):
    """The fleet's last good records before this run: {host: {"collection", "file", "hwid"}}, as
    the newest earlier collection's fleet.json holds them; for collections of earlier versions,
    which have none, from each one's report and records, newest first."""
    if not earlier:
        return {}
    try:
        with open(os.path.join(folder, earlier[0], FLEET_INDEX), encoding="utf-8") as f:
            held = json.load(f).get("hosts")
        index, known = {}, set(earlier)
        for host, e in held.items():
            path = os.path.join(folder, e["collection"], HOSTS, e["file"])
            if e["collection"] in known and "/" not in e["file"] and checked_hwid(e.get("hwid")) \
                    and os.path.isfile(path):
                index[host] = dict(collection=e["collection"], file=e["file"], hwid=e["hwid"])
        return index
    except (OSError, ValueError, AttributeError, KeyError, TypeError):
        pass
    index = {}
    for collection in earlier:
        try:
            with open(os.path.join(folder, collection, "report.json"), encoding="utf-8") as f:
                entries = json.load(f).get("hosts", [])
        except (OSError, ValueError, AttributeError):
            entries = []
        for e in entries if isinstance(entries, list) else ():
            host = e.get("name") if isinstance(e, dict) else None
            if not isinstance(host, str) or host in index or not checked_hwid(e.get("hwid")):
                continue
            for name in (file_name(host), legacy_file_name(host)):
                if os.path.isfile(os.path.join(folder, collection, HOSTS, name)):
                    index[host] = dict(collection=collection, file=name, hwid=e["hwid"])
                    break
    return index


class Controller(object):
    """The console tool on the controller, which checks each record and compares it with the last
    one; without it (or with one that does not run) the records are still kept, and the report
    says why none was compared."""

    def __init__(self, module, tool, limit, scratch):
        self.limit, self.scratch = limit, scratch
        self.tool, self.why = locate_tool(module, tool, "the controller")
        self.version = None
        if self.tool:
            # A tool that cannot say its version is broken (a library missing, another program):
            # its refusals would not be the records' fault.
            run = run_tool([self.tool, "--version"], limit=limit)
            said = run.out.decode("utf-8", "replace").strip()
            if run.rc == DONE and said.startswith("tarnik-hwid "):
                self.version = said.split()[1]
            else:
                self.why = "the console tool %s on the controller does not work: %s" % (printable(self.tool), (
                    run_failure(run, "tarnik-hwid --version", limit)
                    or tool_message(run, None, "--version ended with exit status %s and printed %s"
                                    % (run.rc, shown_value(said)))))
                self.tool = None

    def run(self, argv):
        """The tool's comparison object and exit status, or (None, why it gave none)."""
        run = run_tool([self.tool] + argv + ["--json"], limit=self.limit)
        ended = run_failure(run, "%s on the controller" % self.tool, self.limit)
        if ended:
            return None, None, ended
        comparison, wrong = parse_object(run, "%s on the controller" % self.tool, "comparison")
        if wrong or run.rc not in (DONE, OTHER_HWID) or comparison is None:
            return None, run.rc, wrong or tool_message(run, comparison, "%s --compare on the controller ended with "
                                                       "exit status %s" % (self.tool, run.rc))
        return comparison, run.rc, None

    def refuses(self, path):
        """Why the tool refuses the record at PATH (None when it takes it)."""
        comparison, rc, why = self.run(["--compare", path, path])
        if comparison is not None:
            return None
        if rc != UNUSABLE:
            # The tool did not work, rather than refuse: the controller's fault, not the host's.
            self.why, self.tool = "the console tool on the controller did not work: %s" % why, None
            return None
        return why.replace("the old record '%s'" % path, "the record").replace(path, "the record")


def host_record(result):
    """The record in a host's hwid_info RESULT and its text, or (None, why it is not one)."""
    record = result.get("record")
    if not isinstance(record, dict):
        return None, "no record in the host's result"
    if checked_hwid(record.get("hwid")) is None:
        return None, "the host's record has a hwid that is not 32 upper-case hexadecimal digits: %s" % (
            shown_value(record.get("hwid")))
    why = unusable_text(record, "host's record")
    if why:
        return None, why
    try:
        text = json_text(record)
    except (TypeError, ValueError) as e:
        return None, "the host's record cannot be written as JSON: %s" % printable(e)
    if len(text) > RECORD_LIMIT:
        return None, "the host's record is %d bytes, more than a record can be" % len(text)
    return (record, text), None


def outcome(index, host, result, folder, last, controller):
    """The report's entry for HOST, from its hwid_info RESULT, and its record and text to keep
    (None when it gave none). LAST is its last good record in the fleet's index, if any."""
    entry = {"name": host}
    old = None
    if last:
        entry["previous_collection"] = last["collection"]
        old = os.path.join(folder, last["collection"], HOSTS, last["file"])
    kept = None
    if not isinstance(result, dict) or not result:
        entry.update(status="failed", reason="no result: the host left the play before its HWID was read")
    elif result.get("unreachable"):
        entry.update(status="unreachable", reason=printable(result.get("msg") or "unreachable"))
    elif result.get("failed") and result.get("timed_out") is True:
        entry.update(status="timed-out", reason=printable(result.get("msg") or "timed out"))
        if isinstance(result.get("timeout"), int):
            entry["timeout"] = result["timeout"]
    elif result.get("failed"):
        entry.update(status="failed", reason=printable(result.get("msg") or "failed"))
        record = result.get("record")
        if isinstance(record, dict) and isinstance(record.get("facts"), dict) \
                and not unusable_text(record["facts"]):
            entry["facts"] = record["facts"]
    else:
        kept, why = host_record(result)
        if kept is None:
            entry.update(status="failed", reason=why)
        else:
            path = os.path.join(controller.scratch, "%d.json" % index)
            if controller.tool:
                with open(path, "wb") as f:
                    f.write(kept[1])
            refused = compared(entry, kept, old, path, controller)
            if refused:
                entry.clear()
                entry.update(name=host, status="failed", reason="the controller's tool refuses the host's record: %s"
                             % refused)
                if last:
                    entry["previous_collection"] = last["collection"]
                kept = None
    if kept is None and last:
        # No record now: the last one kept is said, so that the host's HWID is not lost from view.
        entry["previous_hwid"] = last["hwid"]
    return entry, kept


def compared(entry, kept, old, path, controller):
    """ENTRY with the comparison of the new record (KEPT, at PATH) with the OLD one's file; or why
    the controller's tool refuses the new record, which is then not to be kept. The tool checks
    the new record as it compares it; alone, where there is nothing to compare it with, or to learn
    which of the two it refused."""
    entry["hwid"] = kept[0]["hwid"]
    if not controller.tool:
        if old:
            entry.update(status="not-compared", reason="not compared: %s" % controller.why)
        else:
            entry["status"] = "new"
        return None
    if not old:
        refused = controller.refuses(path)
        entry["status"] = "new"
        return refused
    comparison, rc, why = controller.run(["--compare", old, path])
    if comparison is None:
        refused = controller.refuses(path) if rc == UNUSABLE else None
        if refused:
            return refused
        entry.update(status="not-compared", reason=why if controller.tool else "not compared: %s" % controller.why)
        return None
    entry["previous_hwid"] = checked_hwid(comparison.get("record_hwid"))
    changes = comparison.get("changes", [])
    entry["changes"] = [c for c in changes if isinstance(c, dict)] if isinstance(changes, list) else []
    if not comparison.get("same_hwid"):
        entry["status"] = "changed"
    else:
        entry["status"] = "facts-changed" if entry["changes"] else "same"
    return None


def fact_values(record):
    """The four facts of RECORD as the tool compares them, by their keys."""
    facts = record.get("facts") if isinstance(record.get("facts"), dict) else {}
    return {
        "computer_name": facts.get("computer_name_utf8_hex", facts.get("computer_name")),
        "processor": [facts.get(k) for k in ("cpuid_eax", "cpuid_edx", "midr_el1")],
        "adapter_address": facts.get("adapter_address"),
        "volume_serial": facts.get("volume_serial"),
    }


def duplicates(fleet, records, folder):
    """The HWIDs that more than one host of the whole fleet (this run's records and the last ones
    of the others) holds, each with its hosts, the facts they share, and where a host's HWID is
    its last record's rather than this run's."""
    by_hwid = {}
    for host, e in fleet.items():
        by_hwid.setdefault(e["hwid"], []).append(host)
    found = []
    for hwid, hosts in sorted(by_hwid.items()):
        if len(hosts) < 2:
            continue
        values = []
        for host in sorted(hosts):
            if host in records:
                record = records[host][0]
            else:
                try:
                    with open(os.path.join(folder, fleet[host]["collection"], HOSTS, fleet[host]["file"]),
                              encoding="utf-8") as f:
                        record = json.load(f)
                except (OSError, ValueError):
                    record = {}
            values.append(fact_values(record if isinstance(record, dict) else {}))
        shared = [k for k in FACTS if values[0][k] is not None and all(v[k] == values[0][k] for v in values)]
        group = {"hwid": hwid, "hosts": sorted(hosts), "facts_shared": shared}
        stale = dict((h, fleet[h]["collection"]) for h in sorted(hosts) if h not in records)
        if stale:
            group["last_records"] = stale
        found.append(group)
    return found


def table(report, folder):
    """The report as text for people: the HWIDs several hosts share, then a section a status, the
    changed hosts with each fact. Every text from a host is escaped, and a HWID is shown only as
    one."""
    hosts = report["hosts"]
    lines = ["HWID fleet report: collection %s of %d hosts, in %s" % (report["collection"], len(hosts), printable(folder)),
             "Each host's record is compared with its last record in an earlier collection."]
    if report.get("comparison_error"):
        lines.append("The records could not be compared on the controller: %s" % printable(report["comparison_error"]))
    lines.append("")
    if report["duplicates"]:
        lines.append("One HWID on several hosts (a cloned image, a copied address): %d" % len(report["duplicates"]))
        for d in report["duplicates"]:
            lines.append("  %s  %s" % (d["hwid"], ", ".join(
                printable(h) + (" (its last record, in %s)" % d["last_records"][h] if h in d.get("last_records", {}) else "")
                for h in d["hosts"])))
            lines.append("  %s  the same %s" % (" " * 32, ", ".join(FACTS[f].lower() for f in d["facts_shared"])
                                                if d["facts_shared"] else "slices of different facts"))
        lines.append("")
    for status, title in SECTIONS:
        these = [h for h in hosts if h["status"] == status]
        if not these:
            continue
        lines.append("%s: %d" % (title, len(these)))
        # Names past the width of most stick out, rather than push every other line far right.
        width = max([len(printable(h["name"])) for h in these if len(printable(h["name"])) <= 40] or [0])
        for h in these:
            name = printable(h["name"]).ljust(width)
            previous = h.get("previous_hwid") or "(no HWID)"
            if status in ("changed", "facts-changed"):
                lines.append("  %s  %s -> %s  (was in %s)" % (name, previous, h["hwid"], h["previous_collection"]))
                for c in h["changes"]:
                    mark = "" if c.get("moves_hwid") or status == "facts-changed" else " (keeps the HWID)"
                    lines.append("  %s    %-15s  %s -> %s%s: %s" % (
                        " " * width, FACTS.get(c.get("fact"), printable(c.get("fact"))), printable(c.get("from", "")),
                        printable(c.get("to", "")), mark, printable(c.get("cause", ""))))
            elif status in WITHOUT_RECORD or status == "not-compared":
                reason = printable(" ".join(str(h.get("reason", "")).split()))
                lines.append("  %s  %s" % (name, reason))
                if h.get("previous_hwid") and status != "not-compared":
                    lines.append("  %s  last record: %s in %s" % (" " * width, h["previous_hwid"],
                                                                h["previous_collection"]))
            else:
                lines.append("  %s  %s" % (name, h["hwid"]))
        lines.append("")
    return "\n".join(lines)


CSV_COLUMNS = ("name", "status", "hwid", "previous_hwid", "previous_collection", "same_hwid_as", "reason")


def csv_text(report):
    """The report as CSV for a spreadsheet, a row a host. A cell that a spreadsheet would take for
    a formula (=, +, -, @ first) is written with a ' before it, and hidden characters escaped."""
    shared = {}
    for d in report["duplicates"]:
        for h in d["hosts"]:
            shared[h] = [o for o in d["hosts"] if o != h]
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n")
    writer.writerow(CSV_COLUMNS)
    for h in report["hosts"]:
        row = dict(h, same_hwid_as=" ".join(shared.get(h["name"], [])))
        cells = [printable(row.get(c) or "") for c in CSV_COLUMNS]
        writer.writerow(["'" + c if c[:1] in ("=", "+", "-", "@") else c for c in cells])
    return out.getvalue()


def diffs(fleet_before, records, folder, name):
    """What this run changes in the records, for --diff: each host's last record against the one
    it gives now, where they differ."""
    found = []
    for host, (record, data) in sorted(records.items()):
        last = fleet_before.get(host)
        before = ""
        if last:
            try:
                with open(os.path.join(folder, last["collection"], HOSTS, last["file"]), encoding="utf-8") as f:
                    before = json.dumps(json.load(f), indent=2, ensure_ascii=False) + "\n"
            except (OSError, ValueError):
                before = ""
        after = json.dumps(record, indent=2, ensure_ascii=False) + "\n"
        # Ansible shows a diff as it is: each line escaped, as everywhere a host's text is shown.
        before, after = ["".join(printable(line) + "\n" for line in t.splitlines()) for t in (before, after)]
        if before != after:
            found.append(dict(
                before=before, after=after,
                before_header="%s/%s/%s" % (last["collection"], HOSTS, last["file"]) if last else "(no record of %s)"
                % printable(host),
                after_header="%s/%s/%s" % (name, HOSTS, file_name(host))))
    return found


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def write_collection(folder, name, records, fleet, files):
    """The collection written in a hidden folder and renamed into place, then `latest` pointed at
    it: a run cut short leaves no half collection to be compared with next time. RECORDS are this
    run's; FLEET, every host's last good record, goes into fleet/ (linked, not copied, where it
    is an earlier collection's); FILES are the reports."""
    os.makedirs(folder, exist_ok=True)
    partial = os.path.join(folder, "." + name + ".partial")
    os.makedirs(os.path.join(partial, HOSTS))
    os.makedirs(os.path.join(partial, FLEET))
    try:
        for host, (_, data) in sorted(records.items()):
            write_file(os.path.join(partial, HOSTS, file_name(host)), data)
        for host, e in sorted(fleet.items()):
            target = os.path.join(partial, FLEET, file_name(host))
            source = os.path.join(partial if e["collection"] == name else os.path.join(folder, e["collection"]),
                                  HOSTS, e["file"])
            try:
                os.link(source, target)
            except OSError:
                shutil.copyfile(source, target)
        for file, data in files:
            write_file(os.path.join(partial, file), data)
        os.rename(partial, os.path.join(folder, name))
    except BaseException:
        shutil.rmtree(partial, ignore_errors=True)
        raise
    link = os.path.join(folder, ".latest.%d" % os.getpid())
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(name, link)
    os.replace(link, os.path.join(folder, LATEST))


def main():
    module = AnsibleModule(
        argument_spec=dict(
            folder=dict(type="path", required=True),
            results=dict(type="dict", required=True),
            tool=dict(type="path"),
            timeout=dict(type="int", default=TIME_LIMIT),
        ),
        supports_check_mode=True,
    )
    folder = os.path.abspath(module.params["folder"])
    if os.path.exists(folder) and not os.path.isdir(folder):
        module.fail_json(msg="%s on the controller is not a folder: give tarnik_hwid_records (the option folder) "
                             "a folder" % printable(folder))
    limit = module.params["timeout"]
    if limit < 1:
        module.fail_json(msg="The option timeout must be 1 second or more, not %d." % limit)
    name = new_collection_name(folder, datetime.datetime.utcnow())
    earlier = collections(folder)
    before = fleet_index(folder, earlier)

    scratch = tempfile.mkdtemp(prefix="tarnik-hwid-report-", dir=module.tmpdir)
    controller = Controller(module, module.params["tool"], limit, scratch)
    entries, records = [], {}
    try:
        for index, (host, result) in enumerate(sorted(module.params["results"].items())):
            try:
                entry, kept = outcome(index, host, result, folder, before.get(host), controller)
            except Exception as e:  # one host's result never costs the others theirs
                entry, kept = {"name": host, "status": "failed",
                               "reason": "its result could not be read on the controller: %s" % printable(e)}, None
            entries.append(entry)
            if kept is not None:
                records[host] = kept
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    # The whole fleet after this run: this run's records, and the last ones of the other hosts.
    fleet = dict(before)
    for host, (record, _) in records.items():
        fleet[host] = dict(collection=name, file=file_name(host), hwid=record["hwid"])
    statuses = dict((e["name"], e["status"]) for e in entries)
    view = dict((host, dict(e, answered=host in records, status=statuses.get(host, "not-in-run")))
                for host, e in fleet.items())

    counts = dict((status, sum(1 for e in entries if e["status"] == status)) for status, _ in SECTIONS)
    report = {"collection": name, "folder": folder, "earlier_collections": len(earlier), "counts": counts,
              "hosts": entries, "duplicates": duplicates(fleet, records, folder)}
    by_name = dict((e["name"], e) for e in entries)
    for d in report["duplicates"]:
        for h in d["hosts"]:
            if h in by_name:
                by_name[h]["same_hwid_as"] = [o for o in d["hosts"] if o != h]
    if controller.why:
        report["comparison_error"] = controller.why
    if controller.version:
        report["controller_tool_version"] = controller.version
    text = table(report, folder)
    reasons = dict((e["name"], e["reason"]) for e in entries if e["status"] in WITHOUT_RECORD)
    result = dict(collection=os.path.join(folder, name), report=report, text=text, reasons=reasons)
    if module._diff:
        result["diff"] = diffs(before, records, folder, name)
        # As text too: Ansible shows a diff only with a change, and check mode changes nothing.
        result["records_diff"] = "".join(
            "".join(difflib.unified_diff(d["before"].splitlines(True), d["after"].splitlines(True),
                                         d["before_header"], d["after_header"])) for d in result["diff"])
    if not module.check_mode:
        files = [("report.json", json_text(report)), ("report.txt", text.encode("utf-8")),
                 ("report.csv", csv_text(report).encode("utf-8")), (FLEET_INDEX, json_text({"hosts": view}))]
        try:
            write_collection(folder, name, records, fleet, files)
        except OSError as e:
            module.fail_json(msg="Cannot write the collection %s on the controller: %s"
                             % (printable(os.path.join(folder, name)), printable(e)), **result)
    module.exit_json(changed=not module.check_mode, **result)


if __name__ == "__main__":
    main()
