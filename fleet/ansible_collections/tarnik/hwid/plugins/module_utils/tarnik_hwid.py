# -*- coding: utf-8 -*-
"""What the modules share: where the console tool is, one bounded run of it, and the checks and
escapes that what a host prints goes through before anything keeps or shows it."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import errno
import json
import os
import re
import selectors
import signal
import subprocess
import time
import unicodedata

# Where the Debian package tarnik-hwid installs the console tool.
PACKAGE_TOOL = "/usr/bin/tarnik-hwid"
PACKAGE = "tarnik-hwid"
# Where a host that has no source for the package gets it: the project's apt repository (its
# lines are in the collection's README) or the .deb of the downloads.
INSTALL = ("install the Debian package %s from the project's apt repository "
           "(https://tarnik.invalid/get-my-tarnik-id/apt/, set up as the collection's README shows) or from its "
           ".deb (apt install ./%s_VERSION_amd64.deb)" % (PACKAGE, PACKAGE))

from ansible_collections.tarnik.hwid.plugins.module_utils.tool_tables import EXIT_STATUSES, FACT_LABELS

# The console tool's exit statuses, as its build names them.
DONE = EXIT_STATUSES["Done"]
NO_HWID = EXIT_STATUSES["NoHWID"]
UNUSABLE = EXIT_STATUSES["WrongUse"]
OTHER_HWID = EXIT_STATUSES["OtherHWID"]
# The record's facts by key ("computer_name" ...), with the label people read ("Computer name").
FACTS = dict(FACT_LABELS)

# The seconds one run of the tool may take before it is ended, unless the option timeout says.
TIME_LIMIT = 30
# What is kept of the tool's standard output (a record is a few KiB) and standard error; beyond
# it, output is counted and dropped, and past COUNT_LIMIT the tool is ended.
OUTPUT_LIMIT = 1 << 20
ERROR_LIMIT = 64 << 10
COUNT_LIMIT = 64 << 20

HWID = re.compile(r"^[0-9A-F]{32}$")


def locate_tool(module, tool, where="this host"):
    """The path of the console tool (TOOL when given, else the package's, else the search path)
    and None, or None and why there is none, naming WHERE and the package."""
    if tool:
        if not os.path.isfile(tool) or not os.access(tool, os.X_OK):
            return None, ("The console tool %s is not there or cannot be run on %s: %s, or give its path in the "
                          "option tool." % (printable(tool), where, INSTALL))
        return tool, None
    if os.path.isfile(PACKAGE_TOOL) and os.access(PACKAGE_TOOL, os.X_OK):
        return PACKAGE_TOOL, None
    found = module.get_bin_path("tarnik-hwid")
    if found:
        return found, None
    return None, ("tarnik-hwid is not installed on %s (no %s, none on the search path): %s, or give the tool's "
                  "path in the option tool." % (where, PACKAGE_TOOL, INSTALL))


def find_tool(module, tool):
    """The path of the console tool on this host; fails the module, saying what to install, when
    there is none."""
    found, why = locate_tool(module, tool)
    if not found:
        module.fail_json(msg=why)
    return found


class Run(object):
    """How one run of the tool ended: its exit status (None when it was ended), what it printed
    (bytes, the first OUTPUT_LIMIT of it and the last ERROR_LIMIT of its errors), how much it
    printed, and why it was ended, if it was."""

    def __init__(self):
        self.rc = None
        self.out = b""
        self.out_size = 0
        self.err = b""
        self.timed_out = False
        self.flooded = False


def _end(pid):
    # The tool runs in a session of its own: the whole group goes, anything it started included.
    try:
        os.killpg(pid, signal.SIGKILL)
    except OSError as e:
        if e.errno not in (errno.ESRCH, errno.EPERM):
            raise


def _ended(process):
    """Whether PROCESS has ended, without reaping it where the system can tell (not macOS, which
    has no waitid: a controller there reaps it at once)."""
    if not hasattr(os, "waitid"):
        return process.poll() is not None
    try:
        return os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None
    except ChildProcessError:
        return True


def run_tool(argv, data=None, limit=TIME_LIMIT):
    """ARGV run as it is (no shell, nothing expanded) with DATA on its standard input, ended with
    everything it started after LIMIT seconds or once it printed more than COUNT_LIMIT. Returns a
    Run. The tool's messages are what the user reads: C locale, so none is translated away."""
    env = dict(os.environ, LC_ALL="C.UTF-8")
    env.pop("PYTHONPATH", None)
    result = Run()
    process = subprocess.Popen(argv, stdin=subprocess.PIPE if data is not None else subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, close_fds=True,
                               start_new_session=True)
    deadline = time.monotonic() + limit
    selector = selectors.DefaultSelector()
    try:
        pending = b""
        if data is not None:
            pending = bytes(data)
            os.set_blocking(process.stdin.fileno(), False)
            if pending:
                selector.register(process.stdin, selectors.EVENT_WRITE)
            else:
                process.stdin.close()
        for stream in (process.stdout, process.stderr):
            os.set_blocking(stream.fileno(), False)
            selector.register(stream, selectors.EVENT_READ)
        out, err = [], b""
        while selector.get_map():
            left = deadline - time.monotonic()
            if left <= 0:
                result.timed_out = True
                break
            for key, _ in selector.select(left):
                if key.fileobj is process.stdin:
                    try:
                        n = os.write(process.stdin.fileno(), pending[:65536])
                    except (BrokenPipeError, BlockingIOError) as e:
                        n = 0 if isinstance(e, BlockingIOError) else len(pending)
                    pending = pending[n:]
                    if not pending:
                        selector.unregister(process.stdin)
                        process.stdin.close()
                    continue
                chunk = os.read(key.fileobj.fileno(), 65536)
                if not chunk:
                    selector.unregister(key.fileobj)
                elif key.fileobj is process.stdout:
                    if result.out_size < OUTPUT_LIMIT:
                        out.append(chunk[:OUTPUT_LIMIT - result.out_size])
                    result.out_size += len(chunk)
                    if result.out_size > COUNT_LIMIT:
                        result.flooded = True
                        break
                else:
                    err = (err + chunk)[-ERROR_LIMIT:]
            if result.flooded:
                break
        # The streams are closed: the tool has ended or is about to; it gets what is left of
        # its time to do so, and is not reaped before its group is ended (so that no other
        # process can have taken the group's number).
        while not result.timed_out and not result.flooded:
            if _ended(process):
                break
            if time.monotonic() >= deadline:
                result.timed_out = True
                break
            time.sleep(0.01)
        _end(process.pid)
        rc = process.wait()
        result.rc = None if result.timed_out or result.flooded else rc
        result.out, result.err = b"".join(out), err
    finally:
        selector.close()
        if process.poll() is None:
            _end(process.pid)
            process.wait()
        for stream in (process.stdin, process.stdout, process.stderr):
            if stream:
                stream.close()
    return result


def size(n):
    return "%.1f MB" % (n / 1e6) if n >= 100000 else "%d bytes" % n


def unusable_text(value, what="record"):
    """Why VALUE (what json.loads gave) cannot be kept as text, or None: a lone surrogate, which
    no UTF-8 file and no terminal can hold, with where it is."""
    stack = [("", value)]
    while stack:
        path, v = stack.pop()
        if isinstance(v, dict):
            for k, item in v.items():
                if re.search(u"[\ud800-\udfff]", k):
                    return "the %s holds a lone surrogate, which is no text, in a key: %s" % (what, printable(k))
                stack.append(((path + "." if path else "") + k, item))
        elif isinstance(v, list):
            stack.extend(("%s[%d]" % (path, i), item) for i, item in enumerate(v))
        elif isinstance(v, str) and re.search(u"[\ud800-\udfff]", v):
            return "the %s holds a lone surrogate, which is no text, in %s: %s" % (what, path, printable(v[:80]))
    return None


def parse_object(run, tool, what="record"):
    """The object the tool printed on its standard output (RUN), or (None, why not), the reason
    saying what was wrong with what it printed."""
    if run.out_size > OUTPUT_LIMIT:
        return None, "%s printed %s on its standard output, not a %s" % (tool, size(run.out_size), what)
    if not run.out.strip():
        return None, None
    try:
        text = run.out.decode("utf-8")
    except UnicodeDecodeError as e:
        return None, "%s printed no UTF-8 text, not a %s: byte %d is 0x%02X" % (tool, what, e.start, run.out[e.start])
    try:
        printed = json.loads(text)
    except ValueError as e:
        return None, "the standard output of %s was not JSON: %s; it began with: %s" % (
            tool, e, printable(text.strip()[:80]))
    if not isinstance(printed, dict):
        return None, "%s printed JSON but no object: %s" % (tool, printable(text.strip()[:80]))
    why = unusable_text(printed, what)
    if why:
        return None, why
    return printed, None


def checked_hwid(value):
    """VALUE when it is a HWID (32 upper-case hexadecimal digits), else None."""
    return value if isinstance(value, str) and HWID.match(value) else None


def shown_value(value, length=80):
    """VALUE for a message: as JSON, escaped and cut to LENGTH characters."""
    try:
        text = json.dumps(value, ensure_ascii=False)
    except (TypeError, ValueError):
        text = repr(value)
    return printable(text if len(text) <= length else text[:length] + "...")


def tool_message(run, printed, default):
    """The tool's own message: its last line on standard error without the program's name, else
    the error it printed, else DEFAULT; escaped."""
    lines = [line for line in run.err.decode("utf-8", "replace").splitlines() if line.strip()]
    if lines:
        last = lines[-1]
        prefix = "tarnik-hwid: "
        return printable(last[len(prefix):] if last.startswith(prefix) else last)
    if printed and isinstance(printed.get("error"), str):
        return printable(printed["error"])
    return printable(default)


def run_failure(run, tool, limit):
    """Why RUN gave nothing to read: it was ended for its time or its flood of output; else None."""
    if run.timed_out:
        return "%s did not finish within %d s and was ended, with all it had started" % (tool, limit)
    if run.flooded:
        return "%s printed more than %s on its standard output and was ended: not a record" % (tool, size(COUNT_LIMIT))
    return None


# Characters that change how text is shown rather than being shown: controls (C0, DEL, C1),
# format characters (bidirectional overrides and isolates, zero-width ones), line and paragraph
# separators, lone surrogates and private use.
_HIDDEN = ("Cc", "Cf", "Cs", "Co", "Zl", "Zp")


def _escaped(c):
    n = ord(c)
    if n < 0x100:
        return "\\x%02X" % n
    return "\\u%04X" % n if n < 0x10000 else "\\U%08X" % n


def printable(text):
    """TEXT for a terminal and a report: every character that is not shown as itself (a host's
    name and output are the host's to choose) written as \\xNN, \\uNNNN."""
    return "".join(_escaped(c) if unicodedata.category(c) in _HIDDEN else c for c in "%s" % (text,))
