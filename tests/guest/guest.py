#!/usr/bin/env python3
"""The 32-bit Windows tests on a machine whose kernel refuses 32-bit programs, and those that need
a physical adapter to lend on one that has none (config.json says which): they run in a QEMU
guest (TCG, no KVM needed) that boots Debian's kernel over this machine's root, read-only, with a
writable overlay in memory, the build folder shared and the Wine prefix on an ext4 disk image kept
in the build folder. The guest runs the planned tests (one after the other, or in two lanes where
it has two processors), writes each result into the build folder and powers off; the tests on
this side report those results as their own.

  guest.py suite BUILD                 boots the guest and runs the plan in it (the tests' fixture)
  guest.py report BUILD NAME           one planned test's result: its output and exit status
  guest.py case BUILD NAME CASE        one GoogleTest case of planned program NAME, from its XML
  guest.py list BUILD NAME OUT.cmake   writes the tests of program NAME's cases (ctest reads it)
  guest.py probe BUILD                 boots the guest to run BUILD/guest/probe.sh (a look by hand)
  guest.py inside BUILD MODE           in the guest: runs the plan (MODE suite), lists (MODE list)
                                       or runs the probe (MODE probe)

BUILD/guest/plan/*.json (written by CMake) name the tests; BUILD/guest/config.json the kernel,
the prefix and the loaders. When the guest cannot run (no kernel, no boot, the time limit), the
tests are skipped with that reason; a guest that runs a test that fails makes that test fail.

plan.py reads and writes the guest's files, machine.py makes and boots the guest, inside.py is the
run in it, and this file reports to ctest.
"""

import hashlib
import json
import os
import shutil
import sys
import time
import xml.etree.ElementTree as ElementTree

from machine import Machine
from plan import SKIP, SUITE_SECONDS, chosen


class Guest(Machine):
    def why(self):
        """Why the tests run in the guest here."""
        return self.config.get("why") or "this machine does not run 32-bit programs"

    def suite(self):
        started = time.monotonic()
        if self.take_waiting():
            print("the guest that listed the cases ran the plan")
            reason = None
        else:
            shutil.rmtree(self.results, ignore_errors=True)
            os.makedirs(self.results)
            reason = self.boot("suite", SUITE_SECONDS)
        if reason:
            self.write_status(reason=reason)
            print("skipped: %s, and %s" % (self.why(), reason))
            return SKIP
        status = self.status()
        if status.get("reason"):
            print("skipped: %s, and %s" % (self.why(), status["reason"]))
            return SKIP
        if not status.get("finished"):
            # The guest went down in the middle: the tests without a result fail, with the console.
            print("the guest ended before its last test; its console: %s" % os.path.join(self.dir, "console-suite.log"))
            return 1
        print("the guest ran the plan in %.0f s (%.0f s from start to power-off)" % (
            status.get("seconds", 0), time.monotonic() - started))
        self.summary()
        self.split_cases()
        self.keep_prefix()
        return 0

    def case_path(self, name, case):
        """Where the result of program NAME's CASE is kept for its test to print: a shell reads it,
        in a fraction of an interpreter's start (the suite has hundreds of cases)."""
        return os.path.join(self.results, "cases", name, hashlib.sha1(case.encode()).hexdigest())

    def split_cases(self):
        """Each case of each program's XML into its own file, its exit status last; the cases not
        found there are told by `case`."""
        for entry in self.plan():
            if entry["kind"] != "gtest" or not chosen(entry["name"]):
                continue
            try:
                found = outcomes(self.result_path(entry["name"], ".xml"))
            except (OSError, ElementTree.ParseError):
                continue
            os.makedirs(os.path.join(self.results, "cases", entry["name"]), exist_ok=True)
            for case, (code, text) in found.items():
                path = self.case_path(entry["name"], case)
                with open(path + ".out", "w") as f:
                    f.write(text)
                with open(path + ".part", "w") as f:
                    f.write(str(code))
                os.replace(path + ".part", path + ".code")

    def summary(self):
        for entry in self.plan():
            try:
                with open(self.result_path(entry["name"])) as f:
                    print("  %-28s %6.1f s  exit %d" % (entry["name"], *[json.load(f)[k] for k in ("seconds", "code")]))
            except (OSError, ValueError):
                pass

    def probe(self):
        """Boots the guest to run BUILD/guest/probe.sh and says what it did: its output and exit
        status, or why it did not run."""
        script = os.path.join(self.dir, "probe.sh")
        if not os.path.exists(script):
            print("no %s to run in the guest" % script)
            return 2
        os.makedirs(self.results, exist_ok=True)
        path = self.result_path("probe")
        if os.path.exists(path):
            os.remove(path)
        reason = self.boot("probe", SUITE_SECONDS) or self.status("probe").get("reason")
        try:
            with open(path) as f:
                result = json.load(f)
        except (OSError, ValueError):
            print("the probe did not run: %s" % (reason or "the guest ended before it; its console: %s"
                                                 % os.path.join(self.dir, "console-probe.log")))
            return 1
        sys.stdout.write(result["output"])
        print("%s ended with exit %d in the guest after %.1f s" % (script, result["code"], result["seconds"]))
        return result["code"]

    def skip(self):
        """For a test without a result: the reason the guest could not run it, or None when the
        guest ran and should have given one."""
        status = self.status()
        if status.get("reason"):
            print("skipped: %s, and %s" % (self.why(), status["reason"]))
            return SKIP
        print("the guest gave no result: see its console, %s" % os.path.join(self.dir, "console-suite.log"))
        return None

    def report(self, name):
        if not chosen(name) and self.entry(name)["phase"] == "test":
            print("skipped: not run in the guest (TARNIK_GUEST_ONLY)")
            return SKIP
        try:
            with open(self.result_path(name)) as f:
                result = json.load(f)
        except (OSError, ValueError):
            return self.skip() or 1
        sys.stdout.write(result["output"])
        print("(in the QEMU guest, %.1f s)" % result["seconds"])
        return result["code"]

    def case(self, name, case):
        if not chosen(name):
            print("skipped: not run in the guest (TARNIK_GUEST_ONLY)")
            return SKIP
        xml = self.result_path(name, ".xml")
        try:
            found = outcomes(xml)
        except (OSError, ElementTree.ParseError):
            if not os.path.exists(self.result_path(name)):
                return self.skip() or 1
            print("%s gave no XML result in the guest; its output:" % name)
            self.report(name)
            return 1
        if case in found:
            code, text = found[case]
            sys.stdout.write(text)
            return code
        print("%s did not run in the guest (it is not in %s); the program's output:" % (case, xml))
        self.report(name)
        return 1

    def list(self, name, out):
        """The ctest lines of program NAME's cases, named as GoogleTest's discovery names them;
        where the cases cannot be listed, the program is one test, skipped with the reason."""
        path = self.list_path(name)
        entry = self.entry(name)
        reason = None
        if not self.listed(entry) and chosen(name):
            # The results of this boot's plan, its set-up's included, go where the fixture reads them.
            shutil.rmtree(self.results, ignore_errors=True)
            os.makedirs(self.results)
            reason = self.boot("list", SUITE_SECONDS) or self.status("list").get("reason")
        elif not self.listed(entry):
            reason = "its cases are listed only when it runs (TARNIK_GUEST_ONLY)"
        lines = []
        # The interpreter itself (a launcher script, pyenv's, costs a large part of a second a case),
        # without site's start: a report needs the standard library alone.
        python, here = sys.executable, os.path.abspath(__file__)
        try:
            with open(path) as f:
                listed = json.load(f)
        except (OSError, ValueError):
            listed = None
        if reason or not listed or listed["code"] != 0:
            why = reason or ("the listing failed in the guest: %s" % (listed or {}).get("output", "no listing"))[:2000]
            lines.append("add_test(%s sh -c %s sh %s)" % (quote(name), quote('echo "skipped: $1"; exit 77'),
                                                          quote("%s, and %s" % (self.why(), why))))
            lines.append("set_tests_properties(%s PROPERTIES SKIP_RETURN_CODE 77)" % quote(name))
        else:
            for case in cases(listed["output"]):
                # The case's result as the fixture left it, else what `case` says of it.
                lines.append("add_test(%s sh -c %s sh %s %s -S %s case %s %s %s)" % (
                    quote(case), quote(READ_CASE), quote(self.case_path(name, case)), quote(python), quote(here),
                    quote(self.build), quote(name), quote(case)))
                lines.append("set_tests_properties(%s PROPERTIES FIXTURES_REQUIRED win32_guest SKIP_RETURN_CODE 77)"
                             % quote(case))
        with open(out, "w") as f:
            f.write("\n".join(lines) + "\n")
        return 0


READ_CASE = 'if [ -f "$1.code" ]; then cat "$1.out"; exit "$(cat "$1.code")"; fi; shift; exec "$@"'


def outcomes(xml):
    """Each case of a GoogleTest XML result: its exit status and what its test prints."""
    found = {}
    for suite in ElementTree.parse(xml).getroot().iter("testsuite"):
        for test in suite.iter("testcase"):
            lines = [f.get("message") or f.text or "" for f in test.iter("failure")]
            code = 1 if lines else 0
            lines.append("(in the QEMU guest, %s s)" % test.get("time"))
            if not code and (test.get("result") == "skipped" or test.get("status") == "notrun"):
                lines.append("[  SKIPPED ] %s" % " ".join(s.get("message") or "" for s in test.iter("skipped")))
                code = SKIP
            found["%s.%s" % (suite.get("name"), test.get("name"))] = (code, "\n".join(lines) + "\n")
    return found


def cases(listing):
    """GoogleTest's --gtest_list_tests: 'Suite.' lines, then indented cases, each with an optional
    '# GetParam() = ...' comment; disabled cases left out."""
    found, suite = [], None
    for line in listing.splitlines():
        if not line.strip() or line.startswith(("Running main()", "wine:")):
            continue
        text = line.split("#")[0].strip()
        if not line.startswith(" "):
            suite = text.rstrip(".") if text.endswith(".") else None
        elif suite and text and not text.startswith("DISABLED_") and ".DISABLED_" not in "." + suite:
            found.append("%s.%s" % (suite, text))
    return found


def quote(text):
    return "[==[%s]==]" % text


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    command, guest = sys.argv[1], Guest(sys.argv[2])
    arguments = sys.argv[3:]
    if command == "suite" and not arguments:
        return guest.suite()
    if command == "probe" and not arguments:
        return guest.probe()
    if command == "report" and len(arguments) == 1:
        return guest.report(*arguments)
    if command == "case" and len(arguments) == 2:
        return guest.case(*arguments)
    if command == "list" and len(arguments) == 2:
        return guest.list(*arguments)
    if command == "inside" and len(arguments) == 1:
        from inside import Inside  # the guest's part, left out of the reports' start
        Inside(sys.argv[2]).inside(*arguments)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
