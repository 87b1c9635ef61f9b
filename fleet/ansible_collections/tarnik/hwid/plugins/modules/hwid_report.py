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
import json
import os
import re
import shutil

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_bytes
from ansible.module_utils.six.moves.urllib.parse import quote
from ansible_collections.tarnik.hwid.plugins.module_utils.tarnik_hwid import (
    DONE, OTHER_HWID, find_tool, run_json, tool_message)

COLLECTION = re.compile(r"^(\d{8}T\d{6}Z)(?:-(\d+))?$")
LATEST = "latest"
HOSTS = "hosts"
# The order of the report's sections and what each is called in the table.
SECTIONS = (
    ("changed", "HWID changed"),
    ("failed", "No HWID: the tool failed"),
    ("unreachable", "Unreachable"),
    ("not-compared", "Not compared"),
    ("facts-changed", "Facts changed, HWID the same"),
    ("new", "First record (no earlier one)"),
    ("same", "Same HWID"),
)
FACTS = {"computer_name": "computer name", "processor": "processor", "adapter_address": "network adapter",
         "volume_serial": "volume serial"}


def file_name(host):
    """The record's file name of an inventory name: the name itself, with what a file name cannot
    hold (a slash, a leading dot) written as %XX, as a URL writes it."""
    name = quote(host, safe=" !#$&'()+,;=@[]^`{}~-_")
    return ("%2E" + name[1:] if name.startswith(".") else name) + ".json"


def printable(text):
    """TEXT for a terminal: control characters (a host's name is the host's to choose) as \\xNN."""
    return re.sub(r"[\x00-\x1f\x7f-\x9f]", lambda m: "\\x%02X" % ord(m.group()), "%s" % text)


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


def record_text(record):
    return json.dumps(record, indent=2, ensure_ascii=False) + "\n"


def last_record(folder, earlier, host):
    """The collection and path of HOST's last record in the EARLIER collections, or (None, None)."""
    for collection in earlier:
        path = os.path.join(folder, collection, HOSTS, file_name(host))
        if os.path.isfile(path):
            return collection, path
    return None, None


def recorded_hwid(path):
    try:
        with open(path, encoding="utf-8") as f:
            hwid = json.load(f).get("hwid")
        return hwid if isinstance(hwid, str) else None
    except (OSError, ValueError, AttributeError):
        return None


def outcome(module, host, result, folder, earlier, tool):
    """The report's entry for HOST, from its hwid_info RESULT."""
    entry = {"name": host}
    collection, old = last_record(folder, earlier, host)
    if collection:
        entry["previous_collection"] = collection
    if not isinstance(result, dict) or not result:
        entry.update(status="failed", reason="no result: the host left the play before its HWID was read")
    elif result.get("unreachable"):
        entry.update(status="unreachable", reason=result.get("msg") or "unreachable")
    else:
        record = result.get("record")
        if result.get("failed") or not isinstance(record, dict) or not isinstance(record.get("hwid"), str):
            entry.update(status="failed", reason=result.get("msg") or "no record")
            if isinstance(record, dict) and record.get("facts"):
                entry["facts"] = record["facts"]
        else:
            return compared(module, entry, record, old, tool), record
    # No record now: the last one kept is said, so that the host's HWID is not lost from view.
    if old:
        entry["previous_hwid"] = recorded_hwid(old)
    return entry, None


def compared(module, entry, record, old, tool):
    """ENTRY with the comparison of the new RECORD with the OLD one's file."""
    entry["hwid"] = record["hwid"]
    if not old:
        entry["status"] = "new"
        return entry
    rc, comparison, err = run_json(module, [tool, "--compare", old, "-", "--json"],
                                   data=to_bytes(record_text(record), errors="surrogate_or_strict"))
    if rc not in (DONE, OTHER_HWID) or comparison is None:
        entry.update(status="not-compared", reason=tool_message(
            err, comparison, "%s --compare ended with exit status %d" % (tool, rc)))
        return entry
    entry["previous_hwid"] = comparison.get("record_hwid")
    entry["changes"] = comparison.get("changes", [])
    if not comparison.get("same_hwid"):
        entry["status"] = "changed"
    else:
        entry["status"] = "facts-changed" if entry["changes"] else "same"
    return entry


def table(report, folder):
    """The report as text for people: a section a status, the changed hosts with each fact."""
    hosts = report["hosts"]
    lines = ["HWID fleet report: collection %s of %d hosts, in %s" % (report["collection"], len(hosts), printable(folder)),
             "Each host's record is compared with its last record in an earlier collection.", ""]
    for status, title in SECTIONS:
        these = [h for h in hosts if h["status"] == status]
        if not these:
            continue
        lines.append("%s: %d" % (title, len(these)))
        width = max(len(printable(h["name"])) for h in these)
        for h in these:
            name = printable(h["name"]).ljust(width)
            if status in ("changed", "facts-changed"):
                lines.append("  %s  %s -> %s  (was in %s)" % (name, h.get("previous_hwid"), h["hwid"],
                                                          h["previous_collection"]))
                for c in h["changes"]:
                    mark = "" if c.get("moves_hwid") or status == "facts-changed" else " (keeps the HWID)"
                    lines.append("  %s    %-15s  %s -> %s%s: %s" % (
                        " " * width, FACTS.get(c.get("fact"), printable(c.get("fact"))), printable(c.get("from", "")),
                        printable(c.get("to", "")), mark, printable(c.get("cause", ""))))
            elif status in ("failed", "unreachable", "not-compared"):
                reason = printable(" ".join(str(h.get("reason", "")).split()))
                lines.append("  %s  %s" % (name, reason))
                if h.get("previous_hwid") and status != "not-compared":
                    lines.append("  %s  last record: %s in %s" % (" " * width, h["previous_hwid"],
                                                                h["previous_collection"]))
            else:
                lines.append("  %s  %s" % (name, h["hwid"]))
        lines.append("")
    return "\n".join(lines)


def write_collection(folder, name, records, report, text):
    """The collection written in a hidden folder and renamed into place, then `latest` pointed at
    it: a run cut short leaves no half collection to be compared with next time."""
    os.makedirs(folder, exist_ok=True)
    partial = os.path.join(folder, "." + name + ".partial")
    os.makedirs(os.path.join(partial, HOSTS))
    try:
        for host, record in sorted(records.items()):
            with open(os.path.join(partial, HOSTS, file_name(host)), "w", encoding="utf-8") as f:
                f.write(record_text(record))
        with open(os.path.join(partial, "report.json"), "w", encoding="utf-8") as f:
            f.write(record_text(report))
        with open(os.path.join(partial, "report.txt"), "w", encoding="utf-8") as f:
            f.write(text)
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
        ),
        supports_check_mode=True,
    )
    folder = os.path.abspath(module.params["folder"])
    if os.path.exists(folder) and not os.path.isdir(folder):
        module.fail_json(msg="%s is not a folder: give tarnik_hwid_records (the option folder) a folder" % folder)
    tool = find_tool(module, module.params["tool"])
    name = new_collection_name(folder, datetime.datetime.utcnow())
    earlier = collections(folder)

    entries, records = [], {}
    for host, result in sorted(module.params["results"].items()):
        entry, record = outcome(module, host, result, folder, earlier, tool)
        entries.append(entry)
        if record is not None:
            records[host] = record
    counts = dict((status, sum(1 for e in entries if e["status"] == status)) for status, _ in SECTIONS)
    report = {"collection": name, "folder": folder, "earlier_collections": len(earlier), "counts": counts,
              "hosts": entries}
    text = table(report, folder)
    if not module.check_mode:
        try:
            write_collection(folder, name, records, report, text)
        except OSError as e:
            module.fail_json(msg="Cannot write the collection %s: %s" % (os.path.join(folder, name), e),
                             report=report, text=text)
    module.exit_json(changed=True, collection=os.path.join(folder, name), report=report, text=text)


if __name__ == "__main__":
    main()
