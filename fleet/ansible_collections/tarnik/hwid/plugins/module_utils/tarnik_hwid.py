# -*- coding: utf-8 -*-
"""What the modules share: where the console tool is, and one run of it."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os

# Where the Debian package tarnik-hwid installs the console tool.
PACKAGE_TOOL = "/usr/bin/tarnik-hwid"
PACKAGE = "tarnik-hwid"

# The console tool's exit statuses.
DONE = 0
NO_HWID = 1
UNUSABLE = 2
OTHER_HWID = 3


def find_tool(module, tool):
    """The path of the console tool: TOOL when given, else the package's, else the search path.
    Fails the module, naming the package, when there is none."""
    if tool:
        if not os.path.isfile(tool) or not os.access(tool, os.X_OK):
            module.fail_json(msg="The console tool %s is not there or cannot be run on this host: install the "
                                 "Debian package %s, or give its path in the option tool." % (tool, PACKAGE))
        return tool
    if os.path.isfile(PACKAGE_TOOL) and os.access(PACKAGE_TOOL, os.X_OK):
        return PACKAGE_TOOL
    found = module.get_bin_path("tarnik-hwid")
    if found:
        return found
    module.fail_json(msg="tarnik-hwid is not installed on this host (no %s, none on the search path): install "
                         "the Debian package %s (apt install %s), or give the tool's path in the option tool."
                     % (PACKAGE_TOOL, PACKAGE, PACKAGE))


def run_json(module, argv, data=None):
    """Runs the tool with ARGV (and DATA on its standard input); its exit status, the object it
    printed (None when it printed none) and its standard error, stripped."""
    # The tool's messages are what the user reads: C locale, so none is translated away from them.
    rc, out, err = module.run_command(argv, data=data, binary_data=data is not None,
                                      environ_update={"LC_ALL": "C.UTF-8"})
    try:
        printed = json.loads(out) if out.strip() else None
    except ValueError:
        printed = None
    if not isinstance(printed, dict):
        printed = None
    return rc, printed, err.strip()


def tool_message(err, printed, default):
    """The tool's own message: its last line on standard error without the program's name, else
    the error it printed, else DEFAULT."""
    lines = [line for line in err.splitlines() if line.strip()]
    if lines:
        last = lines[-1]
        prefix = "tarnik-hwid: "
        return last[len(prefix):] if last.startswith(prefix) else last
    if printed and isinstance(printed.get("error"), str):
        return printed["error"]
    return default
