#!/usr/bin/env python3
"""make dist: the downloads, in OUT.

    dist.py OUT LINUX_BUILD [--arm64 ARM64_BUILD] WINDOWS_BUILD...

OUT gets the Debian packages of LINUX_BUILD (the programs' and the library's) and, with --arm64,
those of the 64-bit ARM build (the console tool's and the library's, and its Node addon in the npm
package), the Ansible
collection tarnik.hwid (scripts/collection.py), the npm package tarnik-hwid with the Node addon of
every build (scripts/npm_package.py), a zip of the Windows
programs (one top folder holding a read-me, each WINDOWS_BUILD in a folder of its own name and the
library's sdk/), that read-me, and SHA256SUMS over them. Every time stamp written is
SOURCE_DATE_EPOCH (else the last commit's time) and every list is sorted, so that two unsigned
builds of one commit give the same files byte for byte.

Everything is made in a fresh folder beside OUT, which takes OUT's place only once every file is
made and verified: a failure (a key that cannot be used, a timestamp server that cannot be
reached, a tool that fails) leaves OUT as it was, the previous release included.

Signing is a step on top, with the owners' keys named in the environment (scripts/sign.py):
Authenticode keys sign the Windows programs that go into the zip and the Windows addons that go
into the npm package (those in the build folders stay as built); an OpenPGP key signs SHA256SUMS (SHA256SUMS.asc) and makes the apt repository in
OUT/apt, signed, with its public key at the top of OUT. Without keys, one line says what is
unsigned.
"""

import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

import npm_package
import sign

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAMS = ("GetMyTARNIK_ID.exe", "tarnik-hwid.exe")
# The Debian packages, in name order: the window, the library's development files, runtime and
# Python module, and the console tool alone.
DEBIAN_PACKAGES = ("get-my-tarnik-id", "libtarnik-hwid-dev", "libtarnik-hwid1", "python3-tarnik-hwid", "tarnik-hwid")
# The 64-bit ARM build's: no window (its Qt is not cross-built) and no Python module (it is for
# every architecture, and the native build makes it).
ARM64_PACKAGES = ("libtarnik-hwid-dev", "libtarnik-hwid1", "tarnik-hwid")
# The zip's sdk/ folder: the library for Windows programs, each build's DLL and import library.
SDK_SHARED = {"include/tarnik_hwid.h": "library/tarnik_hwid.h", "example.c": "library/example.c",
              "README.txt": "library/sdk-README.txt", "TarnikHWID.pas": "library/bindings/TarnikHWID.pas",
              "TarnikHWID.cs": "library/bindings/TarnikHWID.cs"}
# The DLL, its import libraries (MinGW's, and Visual Studio's made by llvm-dlltool) and the list
# of its exports, as each build names them.
SDK_BUILT = ("tarnik-hwid.dll", "libtarnik-hwid.dll.a", "tarnik-hwid.lib", "tarnik-hwid.def")
# The apt repository's folder in OUT; its public key sits at the top of OUT, beside SHA256SUMS.asc,
# which it verifies too.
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
# What the read-me says can be built again: only what holds no signature, since a signature holds
# the moment it was made.
REPRODUCIBLE = """The files are built reproducibly: building the same sources again with "make
dist" gives the same checksums, byte for byte."""
REPRODUCIBLE_SIGNATURES = """The files listed in SHA256SUMS are built reproducibly: building the same
sources again with "make dist" gives the same checksums, byte for byte. The
signatures (SHA256SUMS.asc, the apt repository's InRelease and Release.gpg)
hold the moment they were made, so they differ from one build to the next."""
REPRODUCIBLE_UNSIGNED_ONLY = """The unsigned files are built reproducibly: building the same sources again
with "make dist" and no keys gives the same checksums, byte for byte. Signed
files are not: a signature holds the moment it was made, so two signed builds
differ in their signatures, and so in the checksums of this zip and of
SHA256SUMS. What signing leaves alone stays: each signed program is the
program built from these sources with its signature added, and taking the
signature out ("osslsigncode remove-signature") gives that program back, but
for the PE checksum in its header."""
# What the read-me says of each Windows build's folder.
FOLDERS = {
    "win64": "for 64-bit Windows: take this one",
    "win32": "for 32-bit Windows (it runs on 64-bit Windows too)",
}


class Failed(Exception):
    """A step of make dist that failed; the message says why, its first line the cause."""


def fail(message):
    raise Failed(message)


def git(*args):
    result = subprocess.run(["git", "-C", SOURCE, *args], capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 else ""


def project(linux_build):
    """The version, the application title and the home page the build was configured with
    (project() in the top CMakeLists.txt)."""
    try:
        with open(os.path.join(linux_build, "CMakeCache.txt")) as f:
            cache = dict(re.findall(r"^CMAKE_PROJECT_(VERSION|DESCRIPTION|HOMEPAGE_URL):STATIC=(.+)$", f.read(), re.M))
    except OSError:
        cache = {}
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


class Release:
    """The downloads being made: a fresh folder beside OUT, and the names of the files in it that
    SHA256SUMS lists. Adding an artefact is writing it to `release.add(NAME)`."""

    def __init__(self, out):
        self.out = os.path.normpath(out)
        parent = os.path.dirname(os.path.abspath(self.out))
        os.makedirs(parent, exist_ok=True)
        # Beside OUT, so that it takes OUT's place by a rename on the same file system.
        self.folder = tempfile.mkdtemp(prefix=f".{os.path.basename(self.out)}-new-", dir=parent)
        os.chmod(self.folder, 0o755)
        self.files = []

    def path(self, name):
        return os.path.join(self.folder, name)

    def add(self, name):
        """The path to write the download `name` to; SHA256SUMS will list it."""
        self.files.append(name)
        return self.path(name)

    def discard(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def publish(self):
        """The new folder in OUT's place; the previous OUT goes only once the new one is there."""
        old = None
        if os.path.lexists(self.out):
            old = tempfile.mkdtemp(prefix=f".{os.path.basename(self.out)}-old-", dir=os.path.dirname(self.folder))
            os.rmdir(old)
            os.rename(self.out, old)
        try:
            os.rename(self.folder, self.out)
        except OSError:
            if old:
                os.rename(old, self.out)
            raise
        if old:
            shutil.rmtree(old, ignore_errors=True)


def debian_packages(linux_build, release, expected=DEBIAN_PACKAGES):
    """The packages cpack makes of a Linux build: the console tool's, the library's and (the
    native build's) the window's and the Python module's."""
    # cpack gives the members of the .deb the modes its files get on disk.
    os.umask(0o022)
    with tempfile.TemporaryDirectory() as tmp:
        try:
            result = subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(linux_build, "CPackConfig.cmake"),
                                     "-B", tmp], capture_output=True, text=True)
        except FileNotFoundError:
            fail("cpack is not installed (Debian's cmake)")
        if result.returncode != 0:
            fail(f"cpack could not make the Debian packages of {linux_build} (exit status {result.returncode}):\n"
                 + "\n".join((result.stdout + result.stderr).strip().splitlines()[-15:]))
        debs = sorted(f for f in os.listdir(tmp) if f.endswith(".deb"))
        if [d.split("_")[0] for d in debs] != list(expected):
            fail(f"cpack made {debs}, not one package each of {', '.join(expected)}")
        for deb in debs:
            shutil.copyfile(os.path.join(tmp, deb), release.add(deb))
        return debs


def windows_programs(builds, authenticode, title, url, tmp):
    """Each build's programs as (path in the zip, file): signed copies in `tmp` when there are
    Authenticode keys, else the built files themselves."""
    programs = []
    for build in builds:
        folder = os.path.basename(os.path.normpath(build))
        for program in PROGRAMS:
            path = os.path.join(build, program)
            if not os.path.isfile(path):
                fail(f"{path} is not built: make build-{folder}")
            if authenticode:
                signed = os.path.join(tmp, f"{folder}-{program}")
                authenticode.sign(path, signed, title, url)
                path = signed
            programs.append((f"{folder}/{program}", path))
    return programs


def sdk_files(builds, authenticode, title, url, tmp):
    """The sdk/ folder as (path in the zip, file): the header, the example and the declarations for
    other languages, and each build's DLL (signed as the programs are), import library and list
    of exports."""
    files = [(f"sdk/{entry}", os.path.join(SOURCE, source)) for entry, source in SDK_SHARED.items()]
    # The header's version macros, as the build made them from project() (the same in every build).
    files.append(("sdk/include/tarnik_hwid_version.h", os.path.join(builds[0], "library/include/tarnik_hwid_version.h")))
    for build in builds:
        folder = os.path.basename(os.path.normpath(build))
        for name in SDK_BUILT:
            path = os.path.join(build, name)
            if authenticode and name.endswith(".dll"):
                signed = os.path.join(tmp, f"{folder}-{name}")
                authenticode.sign(path, signed, title, url)
                path = signed
            files.append((f"sdk/{folder}/{name}", path))
    return files


def windows_zip(programs, path, readme, stamp, top):
    """The zip: everything in one folder, `top`, so that unpacking it makes just that folder."""
    entries = [("README.txt", readme.encode())]
    for entry, program in programs:
        with open(program, "rb") as f:
            entries.append((entry, f.read()))
    # Fixed order, time, permissions and compression: nothing of the machine or the moment.
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in sorted(entries):
            info = zipfile.ZipInfo(f"{top}/{name}", date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = (0o100755 if name.endswith(".exe") else 0o100644) << 16
            archive.writestr(info, data, compresslevel=9)


def windows_readme(windows_builds, version, title, top, zip_name, authenticode, openpgp):
    # In the order of FOLDERS: the one most people need first.
    names = sorted((os.path.basename(os.path.normpath(b)) for b in windows_builds), key=list(FOLDERS).index)
    folders = "\n".join(f"  {top}\\{name}\\   {FOLDERS[name]}" for name in names)
    folders += f"\n  {top}\\sdk\\     the library tarnik-hwid.dll, for programs that check a licence"
    heading = f"{title} {version} for Windows"
    reproducible = REPRODUCIBLE_UNSIGNED_ONLY if authenticode else REPRODUCIBLE_SIGNATURES if openpgp else REPRODUCIBLE
    with open(os.path.join(SOURCE, "resources/windows/README.txt")) as f:
        text = f.read().format(heading=heading, title=title, version=version, underline="=" * len(heading),
                               folders=folders, top=top, zip=zip_name, source=source_name(),
                               signature=SIGNED_PROGRAMS if authenticode else UNSIGNED_PROGRAMS,
                               apt=f"\n\n{APT_REPOSITORY}" if openpgp else "", reproducible=reproducible)
    # Notepad of every Windows version reads CR LF.
    return text.replace("\n", "\r\n")


def checksums(release):
    """SHA256SUMS over the downloads, in name order."""
    with open(release.path("SHA256SUMS"), "w") as sums:
        for name in sorted(release.files):
            with open(release.path(name), "rb") as f:
                sums.write(f"{hashlib.sha256(f.read()).hexdigest()}  {name}\n")


def openpgp_signatures(release, openpgp, debs, title):
    """The apt repository of the packages, its key at the top, and SHA256SUMS.asc, each verified
    with that key."""
    keyring = release.path(KEYRING)
    with openpgp:
        sign.apt_repository(release.path(APT_FOLDER), [release.path(d) for d in debs], openpgp, title, title, keyring)
        sums = release.path("SHA256SUMS")
        openpgp.sign(sums, sums + ".asc")
    ok, said = sign.verify(keyring, sums + ".asc", sums)
    if not ok:
        fail(f"SHA256SUMS.asc does not verify with {KEYRING}:\n{said}")


def verified(release):
    """What a user checks first, checked here as the user does it: sha256sum -c in the folder."""
    result = subprocess.run(["sha256sum", "-c", "--strict", "SHA256SUMS"], cwd=release.folder,
                            capture_output=True, text=True)
    if result.returncode != 0:
        fail("the downloads do not match their SHA256SUMS:\n" + (result.stdout + result.stderr).strip())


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


def make(out, linux_build, windows_builds, arm64_build=None):
    for build in windows_builds:
        if os.path.basename(os.path.normpath(build)) not in FOLDERS:
            fail(f"no description of the Windows build {build} for the read-me")
    v, title, url = project(linux_build)
    authenticode, openpgp = keys()
    # A zip stores local time without a zone: the commit's time in UTC, the same everywhere.
    stamp = time.gmtime(source_date_epoch())[:6]
    zip_name = f"get-my-tarnik-id_{v}_windows.zip"
    top = zip_name[:-len(".zip")]

    release = Release(out)
    try:
        readme = windows_readme(windows_builds, v, title, top, zip_name, authenticode, openpgp)
        with open(release.add("README-Windows.txt"), "w", newline="") as f:
            f.write(readme)
        debs = debian_packages(linux_build, release)
        if arm64_build:
            debs += debian_packages(arm64_build, release, ARM64_PACKAGES)
        made = subprocess.run([sys.executable, os.path.join(SOURCE, "scripts/collection.py"), release.folder, v,
                               os.path.join(linux_build, "tool-tables.json")], capture_output=True, text=True)
        if made.returncode != 0:
            fail(made.stderr.strip())
        release.add(os.path.basename(made.stdout.strip()))
        with tempfile.TemporaryDirectory() as tmp:
            windows_zip(windows_programs(windows_builds, authenticode, title, url, tmp)
                        + sdk_files(windows_builds, authenticode, title, url, tmp), release.add(zip_name),
                        readme, stamp, top)
            signer = (lambda source, signed: authenticode.sign(source, signed, title, url)) if authenticode else None
            try:
                node_builds = [linux_build] + ([arm64_build] if arm64_build else []) + windows_builds
                tarball = npm_package.pack(os.path.join(tmp, "npm"), node_builds, signer)
            except npm_package.Failed as problem:
                fail(str(problem))
            shutil.copyfile(tarball, release.add(os.path.basename(tarball)))
        checksums(release)
        if openpgp:
            openpgp_signatures(release, openpgp, debs, title)
        verified(release)
        release.publish()
    except sign.Unusable as problem:
        release.discard()
        fail(str(problem))
    except BaseException:
        release.discard()
        raise
    print(f"dist: {out}: " + ", ".join(sorted(release.files)) + ", SHA256SUMS")
    if authenticode:
        print(f"dist: signed: the Windows programs in {zip_name} and the Windows addons of the npm package"
              " (Authenticode, SHA-256)")
    if openpgp:
        print(f"dist: signed: SHA256SUMS.asc, and the apt repository {out}/{APT_FOLDER}, by the OpenPGP key"
              f" {openpgp.fingerprint}, whose public key is {out}/{KEYRING}")
    line = unsigned_line(authenticode, openpgp)
    if line:
        print(line)


def main():
    if len(sys.argv) < 4:
        sys.exit(f"dist: {__doc__.strip().splitlines()[2].strip()}")
    out = sys.argv[1]
    args = sys.argv[2:]
    arm64_build = None
    if "--arm64" in args:
        at = args.index("--arm64")
        if at + 1 >= len(args):
            sys.exit("dist: --arm64 names the 64-bit ARM build folder")
        arm64_build = args[at + 1]
        del args[at:at + 2]
    if len(args) < 2:
        sys.exit(f"dist: {__doc__.strip().splitlines()[2].strip()}")
    # A make interrupted or stopped still takes the half-made folder away.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    try:
        make(out, args[0], args[1:], arm64_build)
    except Failed as failure:
        kept = "as it was" if os.path.lexists(out) else "not made"
        sys.exit(f"dist: {failure}\ndist: FAILED; {out} is {kept}")


if __name__ == "__main__":
    main()
