#!/usr/bin/env python3
"""The Ansible collection tarnik.hwid as a tarball, built by ansible-galaxy.

    collection.py OUT VERSION TABLES

Builds fleet/ansible_collections/tarnik/hwid into OUT/tarnik-hwid-X.Y.Z.tar.gz, where X.Y.Z are the
first three numbers of the product's VERSION (a collection's version has three), and prints its
path. TABLES is the tool-tables.json the Linux build writes from the console tool's headers (its
exit statuses, the facts' keys and labels): the collection gets them as the module
plugins/module_utils/tool_tables.py, so that they are named in the C++ headers alone.
ansible-galaxy stamps the archive with the time of the build: every time stamp is set to
SOURCE_DATE_EPOCH (else the last commit's time), so that two builds of one commit are the same
bytes; its files come in the sorted order of galaxy.yml's manifest.
"""

import gzip
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COLLECTION = os.path.join(SOURCE, "fleet", "ansible_collections", "tarnik", "hwid")


def fail(message):
    sys.exit(f"collection: {message}")


def epoch():
    value = os.environ.get("SOURCE_DATE_EPOCH")
    if not value:
        r = subprocess.run(["git", "-C", SOURCE, "log", "-1", "--format=%ct"], capture_output=True, text=True)
        value = r.stdout.strip()
    if not value.isdigit():
        fail("no SOURCE_DATE_EPOCH and no commit to take the time from")
    return int(value)


def stamped(built, out, stamp):
    """BUILT again with every member's time and the gzip header's time STAMP, members in order."""
    data = io.BytesIO()
    with tarfile.open(built, "r:gz") as src, tarfile.open(fileobj=data, mode="w", format=tarfile.GNU_FORMAT) as dst:
        for member in src.getmembers():
            member.mtime = stamp
            dst.addfile(member, src.extractfile(member) if member.isfile() else None)
    with open(out, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=stamp, compresslevel=9) as z:
        z.write(data.getvalue())


TABLES_MODULE = """# -*- coding: utf-8 -*-
# Written by scripts/collection.py from the console tool's own tables (cli/ExitStatus.h,
# identifier/MachineFacts.h), which the build writes to tool-tables.json.
\"\"\"The console tool's exit statuses by name, and the facts of a record by key with their labels.\"\"\"

from __future__ import absolute_import, division, print_function
__metaclass__ = type

EXIT_STATUSES = {exit_statuses!r}
FACT_LABELS = {facts!r}
"""


def tables_module(path):
    """The text of tool_tables.py from the tables at PATH."""
    try:
        with open(path, encoding="utf-8") as f:
            tables = json.load(f)
        statuses = {str(k): int(v) for k, v in tables["exit_statuses"].items()}
        facts = [(str(f["key"]), str(f["label"])) for f in tables["facts"]]
    except (OSError, ValueError, KeyError, TypeError) as e:
        fail(f"the console tool's tables {path} cannot be read ({e}): build the linux preset first")
    return TABLES_MODULE.format(exit_statuses=statuses, facts=facts)


def build(out, version, tables):
    numbers = re.match(r"^(\d+)\.(\d+)\.(\d+)", version)
    if not numbers:
        fail(f"the version {version!r} does not begin with three numbers")
    version = ".".join(numbers.groups())
    galaxy = shutil.which("ansible-galaxy")
    if not galaxy:
        fail("no ansible-galaxy: install the Debian package ansible-core")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "hwid")
        shutil.copytree(COLLECTION, copy, ignore=shutil.ignore_patterns("__pycache__", "tests/output"))
        meta = os.path.join(copy, "galaxy.yml")
        with open(meta) as f:
            text, n = re.subn(r"^version: .*$", f"version: {version}", f.read(), count=1, flags=re.M)
        if n != 1:
            fail(f"no version line in {COLLECTION}/galaxy.yml")
        with open(meta, "w") as f:
            f.write(text)
        with open(os.path.join(copy, "plugins", "module_utils", "tool_tables.py"), "w") as f:
            f.write(tables_module(tables))
        built = os.path.join(tmp, "built")
        # ansible-galaxy refuses a locale that is not UTF-8 (LC_ALL=C, a POSIX shell's): it gets
        # one of its own, which every Debian has; what it builds does not depend on it.
        r = subprocess.run([galaxy, "collection", "build", "--output-path", built, copy],
                           capture_output=True, text=True,
                           env={**os.environ, "ANSIBLE_HOME": os.path.join(tmp, "home"), "LC_ALL": "C.UTF-8"})
        name = f"tarnik-hwid-{version}.tar.gz"
        if r.returncode != 0 or not os.path.isfile(os.path.join(built, name)):
            fail(f"ansible-galaxy collection build failed:\n{r.stdout}{r.stderr}")
        target = os.path.join(out, name)
        stamped(os.path.join(built, name), target + ".tmp", epoch())
        os.replace(target + ".tmp", target)
    return target


def main():
    if len(sys.argv) != 4:
        fail(__doc__.strip().splitlines()[2].strip())
    print(build(sys.argv[1], sys.argv[2], sys.argv[3]))


if __name__ == "__main__":
    main()
