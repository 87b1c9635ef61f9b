#!/usr/bin/env python3
"""make test's last word: one summary of the suites, from the JUnit files ctest wrote for each.

    test_summary.py RESULTS_DIR PRESET...

For each suite its tests passed, failed and skipped; then each skipped test with its reason (the
line in which the test said why), and each failed test. A suite without results is said so.
"""

import os
import re
import sys
import xml.etree.ElementTree as ET

# The lines in which the tests say why they were skipped, best first: the shared harness's
# "SKIP case: reason", a test's "skipped: reason", GoogleTest's skip message.
REASONS = [re.compile(r"^SKIP (.+)$", re.M), re.compile(r"^skipped: (.+)$", re.M | re.I)]
GTEST_SKIP = re.compile(r": Skipped\n(.*?)\n", re.S)


def reason(case):
    out = "".join(e.text or "" for e in case.iter("system-out"))
    for form in REASONS:
        found = form.findall(out)
        if found:
            return "; ".join(dict.fromkeys(r.strip() for r in found))
    found = GTEST_SKIP.search(out)
    if found and found.group(1).strip():
        return found.group(1).strip()
    said = [e.get("message") for e in case.iter("skipped") if e.get("message")]
    lines = [line.strip() for line in out.splitlines() if line.strip()]
    return (lines[-1] if lines else said[0] if said else "no reason given")[:300]


def main():
    folder, presets = sys.argv[1], sys.argv[2:]
    totals, skipped, failed = [], [], []
    for preset in presets:
        path = os.path.join(folder, f"{preset}.xml")
        try:
            cases = list(ET.parse(path).getroot().iter("testcase"))
        except (OSError, ET.ParseError) as error:
            totals.append(f"  {preset:9} no results ({error.__class__.__name__}): the suite did not run to its end")
            failed.append(f"  {preset}: the suite")
            continue
        counts = {"run": 0, "fail": 0, "notrun": 0}
        for case in cases:
            status = case.get("status", "run")
            counts[status if status in counts else "fail"] += 1
            name = f"{preset}/{case.get('name')}"
            if status == "notrun":
                skipped.append(f"  {name}: {reason(case)}")
            elif status != "run":
                failed.append(f"  {name}")
        totals.append(f"  {preset:9} {counts['run']} passed, {counts['fail']} failed, {counts['notrun']} skipped")
    print("\nmake test, the suites:")
    print("\n".join(totals))
    if skipped:
        print(f"Skipped ({len(skipped)}), with the reasons the tests gave:")
        print("\n".join(skipped))
    if failed:
        print(f"Failed ({len(failed)}):")
        print("\n".join(failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
