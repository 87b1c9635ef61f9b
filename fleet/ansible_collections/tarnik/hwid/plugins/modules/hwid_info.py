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
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tarnik.hwid.plugins.module_utils.tarnik_hwid import (
    DONE, find_tool, run_json, tool_message)


def main():
    module = AnsibleModule(argument_spec=dict(tool=dict(type="path")), supports_check_mode=True)
    tool = find_tool(module, module.params["tool"])
    rc, record, err = run_json(module, [tool, "--json"])
    if rc != DONE or record is None or not isinstance(record.get("hwid"), str):
        result = dict(msg=tool_message(err, record, "%s --json ended with exit status %d and printed no record"
                                       % (tool, rc)), rc=rc, tool=tool)
        if record is not None:
            result["record"] = record
        module.fail_json(**result)
    codes = [w.get("code") for w in record.get("warnings", []) if isinstance(w, dict)]
    module.exit_json(changed=False, hwid=record["hwid"], record=record, warning_codes=codes, tool=tool)


if __name__ == "__main__":
    main()
