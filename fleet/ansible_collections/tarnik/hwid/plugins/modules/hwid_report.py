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
  - Runs on the controller (delegated to C(localhost), C(run_once)), after M(tarnik.hwid.hwid_info)
    ran on every host; the playbook C(tarnik.hwid.collect) does both.
  - Writes a new collection into I(folder), a folder of its own named by the time (UTC,
    C(20261219T114002Z)), with the record of each host in C(hosts/), one file a host named by its
    inventory name (C(hosts/lab-pc-01.json)), and points the link C(latest) at it.
  - Compares each host's new record with its last record in an earlier collection, by
    C(tarnik-hwid --compare OLD NEW --json) on the controller, and writes the fleet report in the
    collection, as a table (C(report.txt)) and as JSON (C(report.json)) - the hosts whose HWID
    changed with each fact that changed and its likely cause, the hosts whose facts changed but not
    their HWID, the hosts that failed or were unreachable with their reason, the hosts with the same
    HWID, and the hosts seen for the first time.
  - A collection is written whole or not at all; an earlier one is never changed.
  - In check mode it compares and reports, and writes nothing.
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
author:
  - Get my TARNIK ID maintainers (maintainers@tarnik.invalid)
'''

EXAMPLES = r'''
- name: Read every host's HWID
  tarnik.hwid.hwid_info:
  register: tarnik_hwid_result
  ignore_errors: true
  ignore_unreachable: true

- name: Keep the records and report what changed
  tarnik.hwid.hwid_report:
    folder: /srv/hwid-records
    results: "{{ dict(ansible_play_hosts_all | zip(ansible_play_hosts_all | map('extract', hostvars)
                 | map(attribute='tarnik_hwid_result', default={}))) }}"
  delegate_to: localhost
  run_once: true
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
report:
  description: The fleet report, the content of C(report.json).
  returned: always
  type: dict
  contains:
    collection:
      description: The new collection's name.
      type: str
    hosts:
      description: One entry a host, in name order, with C(name), C(status) (C(changed),
        C(facts-changed), C(same), C(new), C(failed), C(unreachable), C(not-compared)), C(hwid),
        and where they apply C(previous_hwid), C(previous_collection), C(changes) (as
        M(tarnik.hwid.hwid_check) returns them) and C(reason).
      type: list
      elements: dict
    counts:
      description: How many hosts had each status.
      type: dict
'''

import datetime
import hashlib
import json
import os
import re
import shutil
import tempfile
import unicodedata

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.six.moves.urllib.parse import quote
from ansible_collections.tarnik.hwid.plugins.module_utils.tarnik_hwid import (
    DONE, OTHER_HWID, TIME_LIMIT, UNUSABLE, checked_hwid, locate_tool, parse_object, printable, run_failure, run_tool,
    shown_value, tool_message, unusable_text)

COLLECTION = re.compile(r"^(\d{8}T\d{6}Z)(?:-(\d+))?$")
LATEST = "latest"
HOSTS = "hosts"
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
FACTS = {"computer_name": "computer name", "processor": "processor", "adapter_address": "network adapter",
         "volume_serial": "volume serial"}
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


def last_record(folder, earlier, host):
    """The collection and path of HOST's last record in the EARLIER collections, or (None, None)."""
    names = [file_name(host)]
    if legacy_file_name(host) != names[0]:
        names.append(legacy_file_name(host))
    for collection in earlier:
        for name in names:
            path = os.path.join(folder, collection, HOSTS, name)
            if os.path.isfile(path):
                return collection, path
    return None, None


def recorded_hwid(path):
    try:
        with open(path, encoding="utf-8") as f:
            return checked_hwid(json.load(f).get("hwid"))
    except (OSError, ValueError, AttributeError):
        return None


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


def outcome(index, host, result, folder, earlier, controller):
    """The report's entry for HOST, from its hwid_info RESULT, and its record and text to keep
    (None when it gave none)."""
    entry = {"name": host}
    collection, old = last_record(folder, earlier, host)
    if collection:
        entry["previous_collection"] = collection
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
            refused = None
            path = os.path.join(controller.scratch, "%d.json" % index)
            if controller.tool:
                with open(path, "wb") as f:
                    f.write(kept[1])
                refused = controller.refuses(path)
            if refused:
                entry.update(status="failed", reason="the controller's tool refuses the host's record: %s" % refused)
                kept = None
            else:
                compared(entry, kept, old, path, controller)
    if kept is None and old:
        # No record now: the last one kept is said, so that the host's HWID is not lost from view.
        entry["previous_hwid"] = recorded_hwid(old)
    return entry, kept


def compared(entry, kept, old, path, controller):
    """ENTRY with the comparison of the new record (KEPT) with the OLD one's file."""
    entry["hwid"] = kept[0]["hwid"]
    if not old:
        entry["status"] = "new"
        return
    if not controller.tool:
        entry.update(status="not-compared", reason="not compared: %s" % controller.why)
        return
    comparison, rc, why = controller.run(["--compare", old, path])
    if comparison is None:
        entry.update(status="not-compared", reason=why)
        return
    entry["previous_hwid"] = checked_hwid(comparison.get("record_hwid"))
    changes = comparison.get("changes", [])
    entry["changes"] = [c for c in changes if isinstance(c, dict)] if isinstance(changes, list) else []
    if not comparison.get("same_hwid"):
        entry["status"] = "changed"
    else:
        entry["status"] = "facts-changed" if entry["changes"] else "same"


def table(report, folder):
    """The report as text for people: a section a status, the changed hosts with each fact. Every
    text from a host is escaped, and a HWID is shown only as one."""
    hosts = report["hosts"]
    lines = ["HWID fleet report: collection %s of %d hosts, in %s" % (report["collection"], len(hosts), printable(folder)),
             "Each host's record is compared with its last record in an earlier collection."]
    if report.get("comparison_error"):
        lines.append("The records could not be compared on the controller: %s" % printable(report["comparison_error"]))
    lines.append("")
    for status, title in SECTIONS:
        these = [h for h in hosts if h["status"] == status]
        if not these:
            continue
        lines.append("%s: %d" % (title, len(these)))
        # Names past the width of most stick out, rather than push every other line far right.
        width = min(max(len(printable(h["name"])) for h in these), 40)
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


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def write_collection(folder, name, records, report, text):
    """The collection written in a hidden folder and renamed into place, then `latest` pointed at
    it: a run cut short leaves no half collection to be compared with next time."""
    os.makedirs(folder, exist_ok=True)
    partial = os.path.join(folder, "." + name + ".partial")
    os.makedirs(os.path.join(partial, HOSTS))
    try:
        for host, data in sorted(records.items()):
            write_file(os.path.join(partial, HOSTS, file_name(host)), data)
        write_file(os.path.join(partial, "report.json"), json_text(report))
        write_file(os.path.join(partial, "report.txt"), text.encode("utf-8"))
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

    scratch = tempfile.mkdtemp(prefix="tarnik-hwid-report-", dir=module.tmpdir)
    controller = Controller(module, module.params["tool"], limit, scratch)
    entries, records = [], {}
    try:
        for index, (host, result) in enumerate(sorted(module.params["results"].items())):
            try:
                entry, kept = outcome(index, host, result, folder, earlier, controller)
            except Exception as e:  # one host's result never costs the others theirs
                entry, kept = {"name": host, "status": "failed",
                               "reason": "its result could not be read on the controller: %s" % printable(e)}, None
            entries.append(entry)
            if kept is not None:
                records[host] = kept[1]
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    counts = dict((status, sum(1 for e in entries if e["status"] == status)) for status, _ in SECTIONS)
    report = {"collection": name, "folder": folder, "earlier_collections": len(earlier), "counts": counts,
              "hosts": entries}
    if controller.why:
        report["comparison_error"] = controller.why
    if controller.version:
        report["controller_tool_version"] = controller.version
    text = table(report, folder)
    reasons = dict((e["name"], e["reason"]) for e in entries if e["status"] in WITHOUT_RECORD)
    if not module.check_mode:
        try:
            write_collection(folder, name, records, report, text)
        except OSError as e:
            module.fail_json(msg="Cannot write the collection %s on the controller: %s"
                             % (printable(os.path.join(folder, name)), printable(e)), report=report, text=text,
                             reasons=reasons)
    module.exit_json(changed=not module.check_mode, collection=os.path.join(folder, name), report=report, text=text,
                     reasons=reasons)


if __name__ == "__main__":
    main()
