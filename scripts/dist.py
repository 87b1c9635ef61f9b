#!/usr/bin/env python3
"""make dist: the downloads, in OUT.

    dist.py OUT LINUX_BUILD WINDOWS_BUILD...

OUT gets the Debian packages of LINUX_BUILD (get-my-tarnik-id, tarnik-hwid), the Ansible collection
tarnik.hwid (scripts/collection.py), a zip of the Windows programs with each
WINDOWS_BUILD in a folder of its own name beside a read-me, that read-me, and SHA256SUMS over
them. Every time stamp written is SOURCE_DATE_EPOCH (else the last commit's time) and every
list is sorted, so that two builds of one commit give the same files byte for byte.

Signing is a step on top, with the owners' keys named in the environment (scripts/sign.py):
Authenticode keys sign the Windows programs that go into the zip (those in the build folders stay
as built); an OpenPGP key signs SHA256SUMS (SHA256SUMS.asc) and makes the apt repository in
OUT/apt, signed, with its public key beside it. Without keys, one line says what is unsigned.
"""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

import sign

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAMS = ("GetMyTARNIK_ID.exe", "tarnik-hwid.exe")
# The Debian packages, in name order: the window, and the console tool alone.
DEBIAN_PACKAGES = ("get-my-tarnik-id", "tarnik-hwid")
# The apt repository's folder in OUT, and its public key's file name in it.
APT_FOLDER = "apt"
KEYRING = "get-my-tarnik-id-archive-keyring.gpg"
# What the read-me says of the signatures, signed and not.
SIGNED_PROGRAMS = """The programs are signed (Authenticode). In Explorer, the Properties of
GetMyTARNIK_ID.exe show the signer on their Digital Signatures tab, and the
signature's details say it is not valid if the program was changed after it
was signed."""
UNSIGNED_PROGRAMS = """These programs are not signed: check the zip against SHA256SUMS."""
APT_REPOSITORY = """The packages are also published as a signed apt repository, beside the
downloads in apt/: with it, apt brings the console tool with the window."""
# What the read-me says of each Windows build's folder.
FOLDERS = {
    "win32": "for every Windows, 32-bit and 64-bit",
    "win64": "for 64-bit Windows",
}


def fail(message):
    sys.exit(f"dist: {message}")


def git(*args):
    result = subprocess.run(["git", "-C", SOURCE, *args], capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 else ""


def project(linux_build):
    """The version, the application title and the home page the build was configured with
    (project() in the top CMakeLists.txt)."""
    with open(os.path.join(linux_build, "CMakeCache.txt")) as f:
        cache = dict(re.findall(r"^CMAKE_PROJECT_(VERSION|DESCRIPTION|HOMEPAGE_URL):STATIC=(.+)$", f.read(), re.M))
    if set(cache) != {"VERSION", "DESCRIPTION", "HOMEPAGE_URL"}:
        fail(f"no project version, title and home page in {linux_build}/CMakeCache.txt: configure the linux preset first")
    return cache["VERSION"], cache["DESCRIPTION"], cache["HOMEPAGE_URL"]


def source_date_epoch():
    epoch = os.environ.get("SOURCE_DATE_EPOCH") or git("log", "-1", "--format=%ct")
    if not epoch.isdigit():
        fail("no SOURCE_DATE_EPOCH and no commit to take the time from")
    return int(epoch)


def source_name():
    commit = git("rev-parse", "HEAD")
    if not commit:
        return "the same sources"
    changed = git("status", "--porcelain", "--untracked-files=no")
    return f"commit {commit}" + (" (with changes not committed)" if changed else "")


def debian_packages(linux_build, out):
    """The packages cpack makes of the Linux build: the console tool's and the window's."""
    # cpack gives the members of the .deb the modes its files get on disk.
    os.umask(0o022)
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(linux_build, "CPackConfig.cmake"), "-B", tmp],
                       check=True, stdout=subprocess.DEVNULL)
        debs = sorted(f for f in os.listdir(tmp) if f.endswith(".deb"))
        if [d.split("_")[0] for d in debs] != list(DEBIAN_PACKAGES):
            fail(f"cpack made {debs}, not one package each of {', '.join(DEBIAN_PACKAGES)}")
        for deb in debs:
            shutil.copyfile(os.path.join(tmp, deb), os.path.join(out, deb))
        return debs


def windows_programs(builds, authenticode, title, url, tmp):
    """Each build's programs as (path in the zip, file): signed copies in `tmp` when there are
    Authenticode keys, else the built files themselves."""
    programs = []
    for build in builds:
        folder = os.path.basename(os.path.normpath(build))
        for program in PROGRAMS:
            path = os.path.join(build, program)
            if authenticode:
                signed = os.path.join(tmp, f"{folder}-{program}")
                authenticode.sign(path, signed, title, url)
                path = signed
            programs.append((f"{folder}/{program}", path))
    return programs


def windows_zip(programs, out, readme, stamp, name):
    base = name[:-len(".zip")]
    entries = [("README.txt", readme.encode())]
    for entry, path in programs:
        with open(path, "rb") as f:
            entries.append((entry, f.read()))
    # Fixed order, time, permissions and compression: nothing of the machine or the moment.
    with zipfile.ZipFile(os.path.join(out, name), "w") as archive:
        for path, data in sorted(entries):
            info = zipfile.ZipInfo(f"{base}/{path}", date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = (0o100755 if path.endswith(".exe") else 0o100644) << 16
            archive.writestr(info, data, compresslevel=9)


def keys():
    try:
        return sign.Authenticode.from_environment(os.environ), sign.OpenPGP.from_environment(os.environ)
    except sign.Unusable as problem:
        fail(str(problem))


def unsigned_line(authenticode, openpgp):
    """The one line that says what goes out unsigned, or None when everything is signed."""
    missing = []
    if not authenticode:
        missing.append("the Windows programs (no AUTHENTICODE_CERT and AUTHENTICODE_KEY, nor AUTHENTICODE_PKCS12)")
    if not openpgp:
        missing.append("SHA256SUMS, and no apt repository (no SIGNING_KEY)")
    return f"dist: NOT SIGNED: {'; '.join(missing)}" if missing else None


def main():
    if len(sys.argv) < 4:
        fail(__doc__.strip().splitlines()[2].strip())
    out, linux_build, windows_builds = sys.argv[1], sys.argv[2], sys.argv[3:]
    for build in windows_builds:
        if os.path.basename(os.path.normpath(build)) not in FOLDERS:
            fail(f"no description of the Windows build {build} for the read-me")
    v, title, url = project(linux_build)
    authenticode, openpgp = keys()
    # A zip stores local time without a zone: the commit's time in UTC, the same everywhere.
    stamp = time.gmtime(source_date_epoch())[:6]

    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    zip_name = f"get-my-tarnik-id_{v}_windows.zip"
    folders = "\n".join(f"  {os.path.basename(os.path.normpath(b))}\\   {FOLDERS[os.path.basename(os.path.normpath(b))]}"
                        for b in windows_builds)
    heading = f"{title} {v} for Windows"
    with open(os.path.join(SOURCE, "resources/windows/README.txt")) as f:
        text = f.read().format(heading=heading, title=title, version=v, underline="=" * len(heading),
                               folders=folders, zip=zip_name, source=source_name(),
                               signature=SIGNED_PROGRAMS if authenticode else UNSIGNED_PROGRAMS,
                               apt=f"\n\n{APT_REPOSITORY}" if openpgp else "")
    # Notepad of every Windows version reads CR LF.
    readme = text.replace("\n", "\r\n")
    readme_name = "README-Windows.txt"
    with open(os.path.join(out, readme_name), "w", newline="") as f:
        f.write(readme)

    debs = debian_packages(linux_build, out)
    made = subprocess.run([sys.executable, os.path.join(SOURCE, "scripts/collection.py"), out, v], capture_output=True, text=True)
    if made.returncode != 0:
        fail(made.stderr.strip())
    files = [*debs, os.path.basename(made.stdout.strip()), readme_name, zip_name]
    try:
        with tempfile.TemporaryDirectory() as tmp:
            windows_zip(windows_programs(windows_builds, authenticode, title, url, tmp), out, readme, stamp, zip_name)
        with open(os.path.join(out, "SHA256SUMS"), "w") as sums:
            for name in sorted(files):
                with open(os.path.join(out, name), "rb") as f:
                    sums.write(f"{hashlib.sha256(f.read()).hexdigest()}  {name}\n")
        if openpgp:
            with openpgp:
                keyring = sign.apt_repository(os.path.join(out, APT_FOLDER), [os.path.join(out, d) for d in debs],
                                              openpgp, title, title, KEYRING)
                sums = os.path.join(out, "SHA256SUMS")
                openpgp.sign(sums, sums + ".asc")
                ok, said = sign.verify(keyring, sums + ".asc", sums)
                if not ok:
                    raise sign.Unusable(f"SHA256SUMS.asc does not verify with {keyring}:\n{said}")
    except sign.Unusable as problem:
        # Nothing half signed is left to be published by mistake.
        shutil.rmtree(out, ignore_errors=True)
        fail(str(problem))
    print(f"dist: {out}: " + ", ".join(sorted(files)) + ", SHA256SUMS")
    if authenticode:
        print(f"dist: signed: the Windows programs in {zip_name} (Authenticode, SHA-256)")
    if openpgp:
        print(f"dist: signed: SHA256SUMS.asc, and the apt repository {out}/{APT_FOLDER} with its key {KEYRING},"
              f" by the OpenPGP key {openpgp.fingerprint}")
    line = unsigned_line(authenticode, openpgp)
    if line:
        print(line)


if __name__ == "__main__":
    main()
