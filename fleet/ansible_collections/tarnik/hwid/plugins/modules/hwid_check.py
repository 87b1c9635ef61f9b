#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright 2026 TARNIK. All rights reserved.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: hwid_check
short_description: Whether a host still has the HWID of a record, and why not
version_added: "1.0.0"
description:
  - Compares the host with a record the controller holds (one that C(tarnik-hwid --json) or
    M(tarnik.hwid.hwid_info) gave earlier) by C(tarnik-hwid --against - --json) on the host, and
    returns the object it prints, whether the HWID is the record's, and each fact that changed,
    from what to what, whether it moved the HWID, and its likely cause.
  - Another HWID than the record's is a result, not a failure, unless I(fail_on_change) asks for it.
  - It only reads; it never changes the host.
options:
  record:
    description:
      - The record's content, as text (C(lookup('file', ...))) or as the object itself.
      - A record of any version of the tool, from Linux or Windows.
    type: raw
    required: true
  fail_on_change:
    description:
      - Fail the host when its HWID is not the record's.
    type: bool
    default: false
extends_documentation_fragment:
  - tarnik.hwid.tool
  - tarnik.hwid.tool.host
notes:
  - Fails with the tool's message when the record cannot be used (not JSON, not a record, a
    record of a failed run, a HWID its facts do not make) and when the host's HWID cannot be
    computed; and, saying which package to install, when the host has no tool.
author:
  - Get my TARNIK ID maintainers (maintainers@tarnik.invalid)
'''

EXAMPLES = r'''
- name: Compare each host with the record kept for it
  tarnik.hwid.hwid_check:
    record: "{{ lookup('ansible.builtin.file', 'records/' ~ inventory_hostname ~ '.json') }}"
  register: check

- name: Say what changed
  ansible.builtin.debug:
    msg: "{{ item.fact }}: {{ item.cause }}"
  loop: "{{ check.comparison.changes }}"
  when: not check.same_hwid

- name: Stop the play on a host whose HWID moved
  tarnik.hwid.hwid_check:
    record: "{{ lookup('ansible.builtin.file', 'records/' ~ inventory_hostname ~ '.json') }}"
    fail_on_change: true
'''

RETURN = r'''
same_hwid:
  description: Whether the host's HWID is the record's.
  returned: success, and when failed by I(fail_on_change)
  type: bool
  sample: false
hwid:
  description: The host's HWID now.
  returned: success, and when failed by I(fail_on_change)
  type: str
  sample: D35C3E3EF41AE0F0EA3DAF7006085B4F
comparison:
  description: The object C(tarnik-hwid --against RECORD --json) prints.
  returned: success, and when failed by I(fail_on_change)
  type: dict
  contains:
    same_hwid:
      description: Whether the HWID is the record's.
      type: bool
    record_hwid:
      description: The record's HWID.
      type: str
    hwid:
      description: The host's HWID now.
      type: str
    record_version:
      description: The version of the tool that made the record.
      type: str
    record_platform:
      description: C(Linux) or C(Windows), the system the record was made on.
      type: str
    changes:
      description: Each fact that changed.
      type: list
      elements: dict
      contains:
        fact:
          description: C(computer_name), C(processor), C(adapter_address) or C(volume_serial).
          type: str
        from:
          description: The fact in the record.
          type: str
        to:
          description: The fact now.
          type: str
        moves_hwid:
          description: Whether this change moved the HWID (only a slice of each fact counts).
          type: bool
        cause_code:
          description: The likely cause as a stable code (C(renamed), C(adapter-readdressed) ...).
          type: str
        cause:
          description: The likely cause, in words.
          type: str
  sample:
    same_hwid: false
    record_hwid: 9D218039213EEE45847171A72793C78B
    hwid: D35C3E3EF41AE0F0EA3DAF7006085B4F
    changes:
      - fact: adapter_address
        from: "027700000001"
        to: "027700000002"
        moves_hwid: true
        cause_code: adapter-readdressed
        cause: "The same adapter nic0 now has another address: a replaced card, or an address set by software."
tool:
  description: The path of the console tool that was run.
  returned: when the tool was found
  type: str
  sample: /usr/bin/tarnik-hwid
rc:
  description: The tool's exit status.
  returned: when the tool ran to its end and the host failed
  type: int
  sample: 2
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
'''

import json

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_bytes
from ansible.module_utils.six import string_types
from ansible_collections.tarnik.hwid.plugins.module_utils.tarnik_hwid import (
    DONE, OTHER_HWID, TIME_LIMIT, checked_hwid, find_tool, parse_object, printable, run_failure, run_tool,
    shown_value, tool_message)


def record_bytes(module, record):
    """The record as the bytes the tool reads: text as it is, an object (Ansible turns JSON text
    into one when templating it) written back as JSON."""
    if isinstance(record, string_types):
        return to_bytes(record, errors="surrogate_or_strict")
    if isinstance(record, dict):
        return to_bytes(json.dumps(record), errors="surrogate_or_strict")
    module.fail_json(msg="The option record must be a record's content (text or an object), not %s."
                     % type(record).__name__)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            record=dict(type="raw", required=True),
            fail_on_change=dict(type="bool", default=False),
            tool=dict(type="path"),
            timeout=dict(type="int", default=TIME_LIMIT),
        ),
        supports_check_mode=True,
    )
    limit = module.params["timeout"]
    if limit < 1:
        module.fail_json(msg="The option timeout must be 1 second or more, not %d." % limit)
    data = record_bytes(module, module.params["record"])
    tool = find_tool(module, module.params["tool"])
    run = run_tool([tool, "--against", "-", "--json"], data=data, limit=limit)
    ended = run_failure(run, tool, limit)
    if ended:
        module.fail_json(msg=ended, tool=tool, timed_out=run.timed_out, timeout=limit)
    comparison, wrong = parse_object(run, tool, "comparison")
    if wrong:
        module.fail_json(msg=wrong, rc=run.rc, tool=tool)
    if run.rc not in (DONE, OTHER_HWID) or comparison is None or not isinstance(comparison.get("same_hwid"), bool):
        module.fail_json(msg=tool_message(run, comparison, "%s --against ended with exit status %d and printed "
                                          "no comparison" % (tool, run.rc)), rc=run.rc, tool=tool)
    hwid = checked_hwid(comparison.get("hwid"))
    if hwid is None:
        module.fail_json(msg="%s printed a comparison whose hwid is not 32 upper-case hexadecimal digits: %s"
                         % (tool, shown_value(comparison.get("hwid"))), rc=run.rc, tool=tool)
    result = dict(changed=False, same_hwid=comparison["same_hwid"], hwid=hwid, comparison=comparison, tool=tool)
    if module.params["fail_on_change"] and not comparison["same_hwid"]:
        causes = "; ".join(printable(c.get("cause", c.get("fact", ""))) for c in comparison.get("changes", [])
                           if isinstance(c, dict) and c.get("moves_hwid"))
        module.fail_json(msg="The HWID is %s, not the record's %s%s" % (
            hwid, printable(comparison.get("record_hwid")), (": " + causes) if causes else "."), **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
