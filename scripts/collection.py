#!/usr/bin/env python3
"""The Ansible collection tarnik.hwid as a tarball, built by ansible-galaxy.

    collection.py OUT VERSION

Builds fleet/ansible_collections/tarnik/hwid into OUT/tarnik-hwid-X.Y.Z.tar.gz, where X.Y.Z are the
first three numbers of the product's VERSION (a collection's version has three), and prints its
path. ansible-galaxy stamps the archive with the time of the build: every time stamp is set to
SOURCE_DATE_EPOCH (else the last commit's time), so that two builds of one commit are the same
bytes; its files come in the sorted order of galaxy.yml's manifest.
"""

import gzip
import io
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


def build(out, version):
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
        built = os.path.join(tmp, "built")
        r = subprocess.run([galaxy, "collection", "build", "--output-path", built, copy],
                           capture_output=True, text=True, env={**os.environ, "ANSIBLE_HOME": os.path.join(tmp, "home")})
        name = f"tarnik-hwid-{version}.tar.gz"
        if r.returncode != 0 or not os.path.isfile(os.path.join(built, name)):
            fail(f"ansible-galaxy collection build failed:\n{r.stdout}{r.stderr}")
        target = os.path.join(out, name)
        stamped(os.path.join(built, name), target + ".tmp", epoch())
        os.replace(target + ".tmp", target)
    return target


def main():
    if len(sys.argv) != 3:
        fail(__doc__.strip().splitlines()[2].strip())
    print(build(sys.argv[1], sys.argv[2]))


if __name__ == "__main__":
    main()
