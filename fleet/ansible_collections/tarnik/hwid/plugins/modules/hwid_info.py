#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright 2026 TARNIK. All rights reserved.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: hwid_info
short_description: The hardware identifier (HWID) of a host and the record behind it
version_added: "1.0.0"
description:
  - Runs the console tool C(tarnik-hwid --json) on the host and returns its HWID (32 upper-case
    hexadecimal digits) and its record, the object the tool prints, which holds the four facts the
    HWID is made of, their fragments and the warnings about facts that change.
  - Keep the record, as a file on the controller say, to learn later whether and why the host's
    HWID changed (M(tarnik.hwid.hwid_check), or the playbook C(tarnik.hwid.collect)).
  - It only reads; it never changes the host.
  - The tool comes with the Debian package C(tarnik-hwid), which puts it in C(/usr/bin).
extends_documentation_fragment:
  - tarnik.hwid.tool
  - tarnik.hwid.tool.host
notes:
  - A host whose HWID cannot be computed (no network adapter, for one) fails with the tool's own
    message, and returns in I(record) the facts the tool gathered before it failed.
  - A host without the tool fails saying which package to install.
  - A tool that does not finish within I(timeout) is ended, with every process it started, and the
    host fails saying so; so does a tool that prints anything but a record (the reason says what
    it printed). The HWID is taken only as 32 upper-case hexadecimal digits.
  - The host's HWID, record and warnings are also returned as the fact C(tarnik_hwid), which a fact
    cache keeps and C(ansible-inventory) shows.
author:
  - Get my TARNIK ID maintainers (maintainers@tarnik.invalid)
'''

EXAMPLES = r'''
- name: Read the HWID
  tarnik.hwid.hwid_info:
  register: this_host

- name: Show it
  ansible.builtin.debug:
    msg: "{{ inventory_hostname }}: {{ this_host.hwid }}"

- name: Keep the record on the controller, one file a host
  ansible.builtin.copy:
    content: "{{ this_host.record | to_nice_json }}"
    dest: "records/{{ inventory_hostname }}.json"
  delegate_to: localhost

- name: A tool that is not where the package puts it
  tarnik.hwid.hwid_info:
    tool: /opt/tarnik/bin/tarnik-hwid
'''

RETURN = r'''
hwid:
  description: The host's HWID, 32 upper-case hexadecimal digits.
  returned: success
  type: str
  sample: 6901524780A79E2C4D77C692E2539689
record:
  description:
    - The object C(tarnik-hwid --json) prints; the same as a record a user keeps with
      C(tarnik-hwid --json > hwid-record.json). Its keys only grow from one version to the next.
    - On a failure, the error and the facts gathered before it.
  returned: success, and on a failure of the tool where it printed them
  type: dict
  contains:
    version:
      description: The version of the tool that made the record.
      type: str
      sample: 1.0.0.0
    hwid:
      description: The HWID.
      type: str
      sample: 6901524780A79E2C4D77C692E2539689
    facts:
      description: The computer name, processor, network adapter and volume serial, and the
        adapters passed over with the reason.
      type: dict
    fragments:
      description: The slice of each fact that goes into the HWID.
      type: dict
    joined:
      description: The fragments joined, whose MD5 digest is the HWID.
      type: str
    warnings:
      description: Facts of a kind that changes, each as C(code) and C(text).
      type: list
      elements: dict
    error:
      description: Why no HWID could be computed.
      type: str
      returned: failure
warning_codes:
  description: The codes of the record's warnings, as a short list for conditions.
  returned: success
  type: list
  elements: str
  sample: [removable-adapter]
tool:
  description: The path of the console tool that was run.
  returned: when the tool was found
  type: str
  sample: /usr/bin/tarnik-hwid
rc:
  description: The tool's exit status.
  returned: when the tool ran to its end and the host failed
  type: int
  sample: 1
timed_out:
  description: Whether the tool was ended because it took longer than I(timeout) (else, because
    it printed too much).
  returned: when the tool was ended
  type: bool
  sample: true
timeout:
  description: The limit, in seconds, the tool was held to.
  returned: when the tool was ended
  type: int
  sample: 30
ansible_facts:
  description: The facts this module sets on the host.
  returned: success
  type: dict
  contains:
    tarnik_hwid:
      description: The host's HWID as a fact.
      type: dict
      contains:
        hwid:
          description: The HWID, as I(hwid).
          type: str
        record:
          description: The record, as I(record).
          type: dict
        warnings:
          description: The record's warnings, each as C(code) and C(text).
          type: list
          elements: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tarnik.hwid.plugins.module_utils.tarnik_hwid import (
    DONE, TIME_LIMIT, checked_hwid, find_tool, parse_object, run_failure, run_tool, shown_value, tool_message)


def main():
    module = AnsibleModule(argument_spec=dict(tool=dict(type="path"), timeout=dict(type="int", default=TIME_LIMIT)),
                           supports_check_mode=True)
    limit = module.params["timeout"]
    if limit < 1:
        module.fail_json(msg="The option timeout must be 1 second or more, not %d." % limit)
    tool = find_tool(module, module.params["tool"])
    run = run_tool([tool, "--json"], limit=limit)
    ended = run_failure(run, tool, limit)
    if ended:
        module.fail_json(msg=ended, tool=tool, timed_out=run.timed_out, timeout=limit)
    record, wrong = parse_object(run, tool)
    if wrong:
        module.fail_json(msg=wrong, rc=run.rc, tool=tool)
    hwid = checked_hwid(record.get("hwid")) if record else None
    if run.rc != DONE or hwid is None:
        if run.rc == DONE and record is not None:
            msg = "%s printed a record whose hwid is not 32 upper-case hexadecimal digits: %s" % (
                tool, shown_value(record.get("hwid")))
        else:
            msg = tool_message(run, record, "%s --json ended with exit status %d and printed no record" % (tool, run.rc))
        result = dict(msg=msg, rc=run.rc, tool=tool)
        if record is not None and run.rc != DONE:
            result["record"] = record
        module.fail_json(**result)
    warnings = [w for w in record.get("warnings", []) if isinstance(w, dict)]
    codes = [w.get("code") for w in warnings]
    module.exit_json(changed=False, hwid=hwid, record=record, warning_codes=codes, tool=tool,
                     ansible_facts=dict(tarnik_hwid=dict(hwid=hwid, record=record, warnings=warnings)))


if __name__ == "__main__":
    main()
