#!/usr/bin/env python3
"""make install-check: the Debian packages of LINUX_BUILD installed with apt in a clean Debian
root, as users install them, used, and purged.

    install_check.py LINUX_BUILD [files] [repository] [library] [--or-skip]

The clean root (debootstrap --variant=minbase bookworm) is made once, in build/clean-root/base,
and copied for every install. Each package is installed with `apt-get install ./PACKAGE.deb`,
without and with its recommends (the window with the console tool's file beside it, which it
recommends); then the console tool gives the HWID the build's gives, the
window shows on an Xvfb display of this machine with the HWID on the clipboard, --help and
--version answer, and `apt-get purge --autoremove` leaves the root with the packages it had and
none of the package's files. Each install says how many packages and MB it pulled in; the
figures go to build/install-check/report.txt too. Needs root (chroot, mounts).

Then the same packages from the signed apt repository, laid out as make dist lays it out (apt/,
the keyring at the top), signed by a key made here (build/install-check/keys) and served over
HTTPS at the home page's address: in the root, its host names a random loopback address of this
machine and apt trusts a certificate authority made here. The documents' lines for root are read
from it and run as written, in /root with the keyring there: `apt install get-my-tarnik-id`
brings tarnik-hwid by its recommendation and `apt install tarnik-hwid` comes alone; then what the
documents say apt refuses, and when: a changed package refused when downloaded, installed from the
cache where apt-get kept the genuine one, refused again after `apt-get clean`; an index signed by
another key refused without an earlier index, warned of and the earlier index kept with one,
until the documents' lines drop it. What apt printed goes to the report.

Then the library as a developer uses it: its three packages and a compiler, pkg-config and CMake
installed; a C program built with pkg-config and a CMake project built with find_package, each
linked with the shared library and with the static archive, print the HWID tarnik-hwid prints
in the root and the record tarnik-hwid --json prints; the Python module gives the same HWID;
docs/library.md's program built by the document's own pkg-config lines and CMakeLists.txt. Then
a root with the runtime package alone (libtarnik-hwid1): the programs with the archive inside
need no library of ours (readelf -d goes to the report), and the Pascal and C# programs of the
declarations find libtarnik-hwid.so.1.
`files`, `repository` or `library` runs only that part.

The root shares this machine's host name, network and file system, so the HWID in it is this
machine's.
"""

import os
import random
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.parse
from functools import partial
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
# This folder, the tests' shared modules, and the release scripts these checks run as make runs them.
sys.path[:0] = [HERE, os.path.dirname(HERE), os.path.join(os.path.dirname(HERE), "docs"), os.path.join(SOURCE, "scripts"),
                os.path.join(os.path.dirname(HERE), "library")]
import design  # noqa: E402
import documents  # noqa: E402
import harness  # noqa: E402
import library  # noqa: E402  the Pascal and C# programs of the library's declarations
import signing  # noqa: E402
from desktop import Desktop  # noqa: E402
from harness import wait_for  # noqa: E402
from xdisplay import XDisplay  # noqa: E402
import dist  # noqa: E402
import sign  # noqa: E402

CLEAN = os.path.join(SOURCE, "build/clean-root")
BASE = os.path.join(CLEAN, "base")
ROOT = os.path.join(CLEAN, "run")
ARCHIVES = os.path.join(CLEAN, "archives")  # downloaded .deb files, kept between runs
OUT = os.path.join(SOURCE, "build/install-check")
MIRROR = os.environ.get("TARNIK_DEBIAN_MIRROR", "http://deb.debian.org/debian")
SUITE = "bookworm"
WAIT = 30
CLI, WINDOW = "tarnik-hwid", "get-my-tarnik-id"
# What each package holds: the programs to run in it.
PROGRAMS = {CLI: [CLI], WINDOW: [WINDOW]}
HWID = re.compile(r"[0-9A-F]{32}")


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


def say(text):
    print(f"install-check: {text}", flush=True)


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, **kwargs)


def in_root(command, env=None, timeout=900, background=False, answer=None, cache=ARCHIVES):
    """`command` (a shell line) run as root in the copy of the clean root, in a mount namespace of
    its own: /proc, /sys, /dev and the X sockets are mounted there and go when it ends; `answer`
    is its standard input."""
    mounts = (f"mount -t proc proc {ROOT}/proc && mount --rbind /sys {ROOT}/sys && mount --rbind /dev {ROOT}/dev"
              f" && mkdir -p {ROOT}/tmp/.X11-unix && mount --bind /tmp/.X11-unix {ROOT}/tmp/.X11-unix"
              f" && mount --bind {cache} {ROOT}/var/cache/apt/archives")
    variables = dict(PATH="/usr/sbin:/usr/bin:/sbin:/bin", HOME="/root", LC_ALL="C.UTF-8",
                     DEBIAN_FRONTEND="noninteractive", **(env or {}))
    argv = ["unshare", "--mount", "--fork", "sh", "-c", f'{mounts} && exec chroot "$0" sh -c "$1"', ROOT,
            command]
    clean_env = dict(variables)
    if background:
        return subprocess.Popen(argv, env=clean_env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                start_new_session=True)
    return run(argv, env=clean_env, timeout=timeout, input=answer or "")


def make_base():
    """The clean root, made once; its package lists brought up to date when a day old."""
    ready = os.path.join(CLEAN, "base.ready")
    os.makedirs(os.path.join(ARCHIVES, "partial"), exist_ok=True)
    if not os.path.exists(os.path.join(BASE, "usr/bin/apt-get")):
        shutil.rmtree(BASE + ".tmp", ignore_errors=True)
        say(f"making a clean Debian root with debootstrap (once; kept in {BASE})")
        started = time.monotonic()
        result = run(["debootstrap", "--variant=minbase", SUITE, BASE + ".tmp", MIRROR], timeout=1800)
        if result.returncode != 0:
            raise Failed("debootstrap failed:\n" + "\n".join(result.stdout.splitlines()[-15:] + result.stderr.splitlines()[-5:]))
        subprocess.run(["rm", "-rf", BASE], check=True)
        os.rename(BASE + ".tmp", BASE)
        os.path.exists(ready) and os.remove(ready)
        say(f"clean root made in {time.monotonic() - started:.0f} s")
    if not os.path.exists(ready) or time.time() - os.path.getmtime(ready) > 86400:
        copy_base()
        result = in_root("apt-get update -q")
        check(result.returncode == 0, "apt-get update in the clean root failed: " + result.stdout[-800:] + result.stderr[-800:])
        subprocess.run(["rm", "-rf", f"{BASE}/var/lib/apt/lists"], check=True)
        shutil.copytree(f"{ROOT}/var/lib/apt/lists", f"{BASE}/var/lib/apt/lists", symlinks=True)
        with open(ready, "w") as f:
            f.write(time.strftime("%Y-%m-%d %H:%M:%S\n", time.gmtime()))


def copy_base():
    subprocess.run(["rm", "-rf", ROOT], check=True)
    subprocess.run(["cp", "-a", BASE, ROOT], check=True)
    shutil.copyfile("/etc/resolv.conf", f"{ROOT}/etc/resolv.conf")


def installed():
    result = in_root("dpkg-query -W -f '${Package}:${Architecture} ${db:Status-Abbrev}\\n'")
    check(result.returncode == 0, f"dpkg-query: {result.stderr}")
    return {line.split()[0] for line in result.stdout.splitlines() if line.split()[1].startswith("ii")}


def apt_figures(output):
    """The packages, download and disk space of apt's summary."""
    count = re.search(r"(\d+) newly installed", output)
    size = re.search(r"Need to get (?:[\d.,]+ [kMG]?B/)?([\d.,]+ [kMG]?B)", output)
    disk = re.search(r"After this operation, ([\d.,]+ [kMG]?B) of additional", output)
    return (int(count.group(1)) if count else 0, size.group(1) if size else "0 B", disk.group(1) if disk else "0 B")


def build_packages(linux_build, folder):
    os.umask(0o022)
    result = run(["cpack", "-G", "DEB", "--config", os.path.join(linux_build, "CPackConfig.cmake"), "-B", folder],
                 timeout=600)
    check(result.returncode == 0, f"cpack failed: {result.stdout[-800:]}{result.stderr[-800:]}")
    debs = {f.split("_")[0]: os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".deb")}
    design.check_value("DEBIAN_PACKAGES", sorted(debs), "the packages cpack made")
    return debs


def options_answer(program):
    for option, start in (("--version", f"{program} {design.VERSION}"), ("--help", f"Usage: {program}")):
        result = in_root(f"{program} {option}", timeout=WAIT)
        check(result.returncode == 0 and result.stdout.startswith(start),
              f"{program} {option}: exit code {result.returncode}, {result.stdout[:200]!r} {result.stderr[:200]!r}")


class Display(XDisplay, Desktop):
    """An Xvfb display of this machine with openbox, driven as a person does (desktop.py)."""


def window_shows(expected, shot):
    """The installed window on an Xvfb display of this machine: shown, the HWID on the clipboard."""
    with Display(failure=Failed) as display:
        program = in_root(f"mkdir -p -m 0700 /tmp/runtime && exec {WINDOW}", background=True,
                          env=dict(DISPLAY=display.env["DISPLAY"], XDG_RUNTIME_DIR="/tmp/runtime"))
        try:
            window = wait_for("the window", lambda: display.find(design.Caption)
                              if program.poll() is None else Failed(f"the window program ended: {program.communicate()}"),
                              timeout=60, failure=Failed)
            check(not isinstance(window, Exception), str(window))
            clipboard = wait_for("the HWID on the clipboard", lambda: HWID.fullmatch(display.clipboard().strip()),
                                 timeout=WAIT, failure=Failed)
            check(clipboard.group(0) == expected, f"clipboard {clipboard.group(0)}, the build's HWID {expected}")
            display.capture(shot)
            # Closed as a user closes it: the window manager's Alt+F4.
            display.close(window)
            try:
                program.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                raise Failed("the window program did not end when its window was closed")
            # (the pipes hold little: the program writes nothing when all goes well)
            check(program.returncode == 0, f"the window program's exit status {program.returncode}: {program.stderr.read()}")
        finally:
            if program.poll() is None:
                os.killpg(program.pid, 9)
                program.wait()


def install_case(name, debs, recommends, expected):
    """`name` installed from its file, without or with its recommends. The window recommends the
    console tool, which apt finds only in a repository or as a file given with it: with its
    recommends, both files are given, as the documents tell desktop users."""
    files = [debs[name]] + ([debs[CLI]] if name == WINDOW and recommends else [])
    label = f"{name} {'with' if recommends else 'without'} recommends" + (f" (and {CLI}'s file)" if len(files) > 1 else "")
    copy_base()
    before = installed()
    for deb in files:
        shutil.copyfile(deb, f"{ROOT}/tmp/{os.path.basename(deb)}")
    started = time.monotonic()
    flag = "" if recommends else "--no-install-recommends "
    result = in_root(f"apt-get install -y {flag}" + " ".join(f"/tmp/{os.path.basename(deb)}" for deb in files))
    seconds = time.monotonic() - started
    check(result.returncode == 0, f"{label}: apt-get install failed:\n" + "\n".join(
        (result.stdout + result.stderr).splitlines()[-15:]))
    count, size, disk = apt_figures(result.stdout)
    after = installed()
    pulled = after - before
    check(len(pulled) == count, f"{label}: apt said {count} packages, {len(pulled)} came")
    qt = sorted(p for p in pulled if p.startswith("libqt6"))
    if name == CLI:
        check(not qt, f"{label}: Qt came with the console tool: {qt}")

    programs = [p for p in (CLI, WINDOW) if f"{p}:amd64" in after]
    check(programs == ([CLI, WINDOW] if len(files) > 1 else [name]), f"{label}: installed {programs}")
    for program in programs:
        options_answer(program)
    if CLI in programs:
        result = in_root(CLI, timeout=WAIT)
        check(result.returncode == 0 and result.stdout.strip() == expected,
              f"{label}: tarnik-hwid printed {result.stdout!r} (exit {result.returncode}), the build's gives {expected}")
    if WINDOW in programs:
        window_shows(expected, os.path.join(OUT, f"{label.replace(' ', '-')}.png"))

    files = in_root("dpkg -L " + " ".join(programs)).stdout.split()
    result = in_root(f"apt-get purge -y --autoremove {' '.join(programs)}")
    check(result.returncode == 0, f"{label}: apt-get purge failed: {result.stdout[-800:]}{result.stderr[-800:]}")
    left = installed() ^ before
    check(not left, f"{label}: after the purge the root has other packages than before: {sorted(left)}")
    remaining = [f for f in files if os.path.lexists(ROOT + f) and not os.path.isdir(ROOT + f)]
    check(not remaining, f"{label}: left after the purge: {remaining}")
    docs = [d for d in (f"/usr/share/doc/{p}" for p in programs) if os.path.lexists(ROOT + d)]
    check(not docs, f"{label}: left after the purge: {docs}")
    return (f"{label}: {count} {'package' if count == 1 else 'packages'} (itself included), {size} to download, {disk} on disk, {seconds:.0f} s to install"
            + f"; ran {', '.join(programs)}; purged, nothing left")


# The documents' lines for the apt repository, read from it at each run and run as written, as root,
# in the folder that holds the downloaded keyring.
USER_FOLDER = "/root"
# Where the repository answers in the root: the home page's host names a loopback address of this
# machine there, and apt trusts a certificate authority made for the run.
HOME_PAGE = urllib.parse.urlsplit(design.HOMEPAGE_URL)
TEST_CA_IN_ROOT = "/etc/apt/tarnik-install-check-ca.pem"


class Readme:
    """The documents' lines a user runs for the repository."""

    def __init__(self):
        text = documents.joined()
        blocks = [b.text for b in documents.blocks()]
        setup = [b for b in blocks if "signed-by=" in b]
        check(len(setup) == 1, f"the documents: {len(setup)} code blocks with the sources entry, not one")
        self.lines = [line for line in setup[0].splitlines() if line.strip()]
        fresh = [b for b in blocks if b.startswith("rm /var/lib/apt/lists/")]
        check(len(fresh) == 1, f"the documents: {len(fresh)} code blocks that drop the earlier index, not one")
        self.fresh_index = [line for line in fresh[0].splitlines() if line.strip()]
        spans = set(re.findall(r"`(apt-get clean)`", text))
        check(spans == {"apt-get clean"}, "the documents do not say `apt-get clean`")
        self.clean = "apt-get clean"
        check(all("sudo" not in line.split() for line in self.lines + self.fresh_index),
              f"the documents' lines for root use sudo: {self.lines}")

    def line(self, start):
        found = [line for line in self.lines if line.startswith(start)]
        check(len(found) == 1, f"the documents: {len(found)} lines start with {start!r}: {self.lines}")
        return found[0]

    def setup(self):
        """The keyring and the sources entry put in place, and the index read: every line before
        the first install."""
        return [line for line in self.lines if not line.startswith("apt install")]


class Served(harness.Serving):
    """The downloads (apt/ and the keyring) at the home page's address over HTTPS, on a loopback
    address of this machine chosen at random (port 443 there is free of other runs); `folder` may
    change between requests."""

    def __init__(self, ca_folder):
        p = partial(os.path.join, ca_folder)
        host = HOME_PAGE.hostname
        with open(p("server.ext"), "w") as f:
            f.write(f"basicConstraints=CA:FALSE\nsubjectAltName=DNS:{host}\nextendedKeyUsage=serverAuth\n")
        signing.must(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", p("server.key"),
                      "-out", p("server.csr"), "-subj", f"/CN={host}"], "the server's request")
        signing.must(["openssl", "x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
                      "-CAcreateserial", "-days", "2", "-extfile", p("server.ext"), "-out", p("server.pem")],
                     "the server's certificate")
        self.ca = p("ca.pem")
        self.folder = None
        served = self

        class Handler(SimpleHTTPRequestHandler):
            def translate_path(handler, path):
                path = urllib.parse.urlsplit(path).path
                if not path.startswith(HOME_PAGE.path) or not served.folder:
                    return os.path.join(ca_folder, "nothing-here")
                return SimpleHTTPRequestHandler.translate_path(handler, "/" + path[len(HOME_PAGE.path):])

            def log_message(handler, *args):
                pass

            def send_head(handler):
                # Always the file as it is now: the folders are made within a second of each other,
                # too close for If-Modified-Since to tell them apart.
                del handler.headers["If-Modified-Since"]
                return SimpleHTTPRequestHandler.send_head(handler)

            def __init__(handler, *args, **kwargs):
                super().__init__(*args, directory=served.folder or ca_folder, **kwargs)

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(p("server.pem"), p("server.key"))
        for _ in range(20):
            self.address = f"127.{random.randint(64, 250)}.{random.randint(1, 250)}.{random.randint(1, 250)}"
            try:
                self.server = ThreadingHTTPServer((self.address, HOME_PAGE.port or 443), Handler)
                break
            except OSError:
                continue
        else:
            raise Failed("no loopback address with port 443 free")
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)

    def prepare_root(self):
        """The copy of the clean root made to find the home page here and trust its certificate:
        the test's side, not the user's."""
        with open(f"{ROOT}/etc/hosts", "a") as f:
            f.write(f"\n{self.address} {HOME_PAGE.hostname}\n")
        shutil.copyfile(self.ca, ROOT + TEST_CA_IN_ROOT)
        os.chmod(ROOT + TEST_CA_IN_ROOT, 0o644)
        with open(f"{ROOT}/etc/apt/apt.conf.d/99tarnik-install-check", "w") as f:
            f.write(f'Acquire::https::{HOME_PAGE.hostname}::CaInfo "{TEST_CA_IN_ROOT}";\n')


def forget_cached_packages():
    """Our packages out of the download cache the copies share: apt takes a cached file whose hash
    the index names instead of downloading it, which would hide a changed package."""
    for name in os.listdir(ARCHIVES):
        if name.startswith((f"{CLI}_", f"{WINDOW}_")):
            os.remove(os.path.join(ARCHIVES, name))


def said(result):
    return "\n".join(line for line in (result.stdout + result.stderr).splitlines() if line.strip())


def as_user(line, **kwargs):
    """One of the documents' lines, as root in the folder with the keyring; apt's questions answered
    yes, as the user answers them."""
    return in_root(f"cd {USER_FOLDER} && {line}", answer="y\n" * 4, **kwargs)


def user_setup(readme, served, folder, keyring):
    """A fresh copy of the clean root, the keyring downloaded into the user's folder, and the
    documents' lines up to the first install run in it; the results of each."""
    copy_base()
    served.prepare_root()
    served.folder = folder
    shutil.copyfile(keyring, f"{ROOT}{USER_FOLDER}/{dist.KEYRING}")
    return [(line, as_user(line)) for line in readme.setup()]


def must_pass(steps):
    for line, result in steps:
        check(result.returncode == 0, f"{line}\nfailed (exit {result.returncode}):\n{said(result)}")


def repository_cases(debs, expected, report):
    """The packages from the signed repository, set up with the documents' lines as written:
    installed; refused when changed or signed by another key, as the documents say and when."""
    readme = Readme()
    keys = signing.Keys(os.path.join(OUT, "keys"))
    key, _, _ = keys.make("Throwaway release", algorithm="rsa3072")
    other_key, _, other_fingerprint = keys.make("Another throwaway")
    downloads = os.path.join(OUT, "downloads")
    subprocess.run(["rm", "-rf", downloads], check=True)
    # Each as make dist lays it out: the repository in apt/, its key at the top.
    folders = {}
    for name, signed_by in (("good", key), ("other-key", other_key), ("changed-package", key)):
        folders[name] = os.path.join(downloads, name)
        with sign.OpenPGP(signed_by) as signer:
            sign.apt_repository(os.path.join(folders[name], dist.APT_FOLDER), sorted(debs.values()), signer,
                                design.APP_TITLE, design.APP_TITLE, os.path.join(folders[name], dist.KEYRING))
    # What users hold is the right key's keyring, whichever repository answers.
    keyring = os.path.join(folders["good"], dist.KEYRING)
    # One byte of the console tool's package changed after it was indexed and signed, its size kept.
    changed = os.path.join(folders["changed-package"], dist.APT_FOLDER, os.path.basename(debs[CLI]))
    with open(changed, "r+b") as f:
        f.seek(os.path.getsize(changed) // 2)
        byte = f.read(1)
        f.seek(-1, os.SEEK_CUR)
        f.write(bytes([byte[0] ^ 0xFF]))

    def note(line):
        report.append(line)
        say(line)

    before = None
    ca = signing.make_ca(os.path.join(OUT, "https-ca"), "Throwaway install-check")
    with Served(os.path.dirname(ca("ca.pem"))) as served:
        # Installed: the window brings the console tool by its recommendation.
        forget_cached_packages()
        steps = user_setup(readme, served, folders["good"], keyring)
        must_pass(steps)
        before = installed()
        line = readme.line(f"apt install {WINDOW}")
        result = as_user(line)
        check(result.returncode == 0, f"{line}: {said(result)}")
        count, size, disk = apt_figures(result.stdout)
        got = installed() - before
        check({f"{CLI}:amd64", f"{WINDOW}:amd64"} <= got, f"{line} installed {sorted(got)}")
        policy = in_root(f"apt-cache policy {CLI}").stdout
        check(design.HOMEPAGE_URL + "apt ./ Packages" in policy, f"{CLI} not from the repository:\n{policy}")
        for program in (CLI, WINDOW):
            options_answer(program)
        result = in_root(CLI, timeout=WAIT)
        check(result.returncode == 0 and result.stdout.strip() == expected,
              f"{CLI} from the repository printed {result.stdout!r}, the build's gives {expected}")
        note(f"repository, the documents' lines as root: {line.split('#')[0].strip()} brought {CLI} by its recommendation,"
             f" {count} packages, {size} to download, {disk} on disk")

        # The console tool alone; then, with it in apt's cache, the server's copy changed. A cache
        # of its own, which apt-get clean may empty.
        forget_cached_packages()
        private = os.path.join(OUT, "cache")
        subprocess.run(["rm", "-rf", private], check=True)
        os.makedirs(os.path.join(private, "partial"))
        must_pass(user_setup(readme, served, folders["good"], keyring))
        line = readme.line(f"apt install {CLI}")
        result = as_user(line, cache=private)
        check(result.returncode == 0, f"{line}: {said(result)}")
        got = installed() - before
        check(f"{CLI}:amd64" in got and f"{WINDOW}:amd64" not in got and not any(p.startswith("libqt6") for p in got),
              f"{line} installed {sorted(got)}")
        note(f"repository: {line.split('#')[0].strip()} alone: {len(got)} {'package' if len(got) == 1 else 'packages'}"
             f" ({', '.join(sorted(got))}), no Qt")
        cached = lambda: [n for n in os.listdir(private) if n.startswith(f"{CLI}_")]
        check(not cached(), f"{line} left {cached()} in apt's cache")
        # apt-get keeps what it downloads; the server's copy changes after.
        reinstall = f"apt-get install -y --reinstall {CLI}"
        result = as_user(reinstall, cache=private)
        check(result.returncode == 0 and cached(), f"{reinstall} from the good repository: {said(result)}")
        served.folder = folders["changed-package"]
        must_pass([(readme.line("apt update"), as_user(readme.line("apt update")))])
        result = as_user(reinstall, cache=private)
        check(result.returncode == 0 and "Hash Sum mismatch" not in said(result),
              f"with {CLI} in apt's cache, {reinstall} did not take the cached copy:\n{said(result)}")
        note(f"{line.split('#')[0].strip()} kept no package in apt's cache; after {reinstall}, which keeps it, the"
             f" server's copy changed: {reinstall} took the cached, genuine copy (exit 0)")
        result = as_user(readme.clean, cache=private)
        check(result.returncode == 0, f"{readme.clean}: {said(result)}")
        result = as_user(reinstall, cache=private)
        output = said(result)
        check(result.returncode != 0 and "Hash Sum mismatch" in output,
              f"after {readme.clean}, {reinstall} took the changed package (exit {result.returncode}):\n{output}")
        note(f"the same after {readme.clean}: refused by {reinstall} (exit {result.returncode}): Hash Sum mismatch")

        # A changed package, not in the cache: refused when downloaded.
        forget_cached_packages()
        must_pass(user_setup(readme, served, folders["changed-package"], keyring))
        line = readme.line(f"apt install {CLI}")
        result = as_user(line)
        output = said(result)
        check(result.returncode != 0 and "Hash Sum mismatch" in output and f"{CLI}:amd64" not in installed(),
              f"{line} took the changed package (exit {result.returncode}):\n{output}")
        note(f"a package changed after it was indexed, refused by {line.split('#')[0].strip()} (exit {result.returncode}):\n    "
             + output.replace("\n", "\n    "))

        # Signed by another key, no earlier index: apt update fails, nothing installs.
        forget_cached_packages()
        steps = user_setup(readme, served, folders["other-key"], keyring)
        update = readme.line("apt update")
        result = dict(steps)[update]
        output = said(result)
        check(result.returncode != 0 and f"NO_PUBKEY {other_fingerprint[-16:]}" in output and "is not signed" in output,
              f"{update} took the repository signed by another key (exit {result.returncode}):\n{output}")
        line = readme.line(f"apt install {WINDOW}")
        install = as_user(line)
        check(install.returncode != 0 and f"{WINDOW}:amd64" not in installed(),
              f"{line} installed from the repository signed by another key:\n{said(install)}")
        note(f"repository signed by another key, no earlier index: refused by {update} (exit {result.returncode}):\n    "
             + output.replace("\n", "\n    "))

        # Signed by another key after a good index: a warning, exit 0, the earlier index kept;
        # the documents' fresh index then fails.
        must_pass(user_setup(readme, served, folders["good"], keyring))
        served.folder = folders["other-key"]
        result = as_user(update)
        output = said(result)
        check(result.returncode == 0 and f"NO_PUBKEY {other_fingerprint[-16:]}" in output
              and "The repository is not updated and the previous index files will be used" in output,
              f"{update} with an earlier index, now signed by another key (exit {result.returncode}):\n{output}")
        check(CLI in in_root(f"apt-cache policy {CLI}").stdout and "Candidate: (none)" not in
              in_root(f"apt-cache policy {CLI}").stdout, "the earlier index is gone")
        line = readme.line(f"apt install {CLI}")
        result = as_user(line)
        check(result.returncode == 0 and f"{CLI}:amd64" in installed(), f"{line} from the earlier index: {said(result)}")
        note(f"repository signed by another key after an earlier index: {update} warned and exited with 0,"
             f" keeping the earlier index, from which {line.split('#')[0].strip()} still installs, as the documents say")
        results = [(line, as_user(line)) for line in readme.fresh_index]
        must_pass(results[:-1])
        line, result = results[-1]
        output = said(result)
        check(result.returncode != 0 and f"NO_PUBKEY {other_fingerprint[-16:]}" in output,
              f"{line} after {results[0][0]} took the repository signed by another key:\n{output}")
        note(f"then, as the documents say, {' and '.join(l for l, _ in results)}: refused (exit {result.returncode})")
    forget_cached_packages()
    shutil.rmtree(private, ignore_errors=True)


LIBRARY_PACKAGES = ["libtarnik-hwid1", "libtarnik-hwid-dev", "python3-tarnik-hwid"]
# What a developer installs beside them from Debian.
DEVELOPER_TOOLS = ["gcc", "libc6-dev", "pkgconf", "cmake", "make"]
CONSUMER_C = r"""#include <tarnik_hwid.h>
#include <stdio.h>
int main(void)
{
    char hwid[TARNIK_HWID_BUFFER_SIZE], *record = NULL;
    tarnik_hwid_error error;
    if (tarnik_hwid_get(hwid, sizeof hwid, &error) != TARNIK_HWID_OK
        || tarnik_hwid_record(&record, &error) != TARNIK_HWID_OK) {
        fprintf(stderr, "%s\n", error.message);
        return 1;
    }
    printf("%s\n%s", hwid, record);
    tarnik_hwid_free(record);
    return 0;
}
"""
CONSUMER_CMAKE = """cmake_minimum_required(VERSION 3.16)
project(consumer C)
find_package(TarnikHWID 1.0 REQUIRED)
add_executable(cmake-dynamic main.c)
target_link_libraries(cmake-dynamic PRIVATE TarnikHWID::tarnik-hwid)
add_executable(cmake-static main.c)
target_link_libraries(cmake-static PRIVATE TarnikHWID::tarnik-hwid-static)
"""


# The programs of docs/library.md's recipes linked with the static archive, as a vendor ships them
# (documented_recipes names them): run again where only the runtime package is (runtime_case).
ARCHIVE_PROGRAMS = ["pkg-config-archive", "cmake-archive"]
LIBRARY_DOCUMENT = "docs/library.md"


def documented_recipes(expected, static_out):
    """docs/library.md's C program (app.c), built by the document's own lines that it says this
    test runs, as written, and by its CMakeLists.txt as written and with the shared library's
    target its comment offers: each prints the HWID; those with the archive need nothing of ours."""
    programs = [b for b in documents.blocks("c", [LIBRARY_DOCUMENT]) if "int main(void)" in b.text]
    check(programs, f"{LIBRARY_DOCUMENT} has no whole C program (int main(void))")
    lines = [b for b in documents.claimed("library_clean_root") if b.document == LIBRARY_DOCUMENT]
    cmake = documents.blocks("cmake", [LIBRARY_DOCUMENT])
    check(len(lines) == 2 and len(cmake) == 1, f"{LIBRARY_DOCUMENT}: {len(lines)} build lines for this test and "
          f"{len(cmake)} CMakeLists.txt, not 2 and 1")
    folder = f"{ROOT}/tmp/docs"
    os.makedirs(folder)
    with open(f"{folder}/app.c", "w") as f:
        f.write(programs[0].text)
    built = []
    for block, name in zip(lines, ("pkg-config-shared", "pkg-config-archive")):
        result = in_root(f"cd /tmp/docs && {block.text.strip()} && mv app {name}")
        check(result.returncode == 0, f"{block.where}: {block.text.strip()}: {result.stderr[-1500:]}")
        built.append((name, block.where, "tarnik-hwid-static" not in block.text))
    shared = "TarnikHWID::tarnik-hwid-static)   # or TarnikHWID::tarnik-hwid"
    check(shared in cmake[0].text, f"{cmake[0].where}: no longer offers {shared!r}")
    for name, text, dynamic in (("cmake-archive", cmake[0].text, False),
                                ("cmake-shared", cmake[0].text.replace("TarnikHWID::tarnik-hwid-static)", "TarnikHWID::tarnik-hwid)"), True)):
        os.makedirs(f"{folder}/{name}-project")
        shutil.copyfile(f"{folder}/app.c", f"{folder}/{name}-project/app.c")
        with open(f"{folder}/{name}-project/CMakeLists.txt", "w") as f:
            f.write(text)
        result = in_root(f"cd /tmp/docs/{name}-project && cmake -S . -B build >/dev/null"
                         f" && cmake --build build >/dev/null && cp build/app ../{name}")
        check(result.returncode == 0, f"{cmake[0].where} ({name}): {result.stdout[-1500:]}{result.stderr[-1500:]}")
        built.append((name, cmake[0].where, dynamic))
    for name, where, dynamic in built:
        result = in_root(f"/tmp/docs/{name}", timeout=WAIT)
        check(result.returncode == 0 and result.stdout == f"{expected}\n",
              f"{where} ({name}): printed {result.stdout[:200]!r} (exit {result.returncode}, {result.stderr!r})")
        linked = in_root(f"ldd /tmp/docs/{name} || true").stdout
        check(("libtarnik-hwid.so.1" in linked) == dynamic,
              f"{where} ({name}): {'linked with' if dynamic else 'without'} the shared library: {linked}")
        say(f"{where} ({name}): {expected}, {'with' if dynamic else 'without'} libtarnik-hwid.so.1")
    for name in ARCHIVE_PROGRAMS:
        shutil.copyfile(f"{folder}/{name}", os.path.join(static_out, name))
        os.chmod(os.path.join(static_out, name), 0o755)


def needed(path):
    """The NEEDED entries of an ELF file, and readelf -d's whole answer."""
    r = run(["readelf", "-dW", path])
    check(r.returncode == 0, f"readelf -d {path}: {r.stderr}")
    return re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", r.stdout), r.stdout


def runtime_case(debs, expected, report, static_out, linux_build):
    """A machine with the runtime package alone (libtarnik-hwid1, no -dev): the programs with the
    archive inside, built in the developer's root, need nothing of ours and give the HWID; the
    Pascal and C# programs of the declarations, built on this machine against the build's library,
    find libtarnik-hwid.so.1 and give it too."""
    work = os.path.join(static_out, "bindings")
    os.makedirs(work, exist_ok=True)
    programs = []
    for name, build, program, needs in library.BINDING_PROGRAMS:
        missing = [package for command, package in needs if not shutil.which(command)]
        check(not missing, f"{name}: not installed here: {', '.join(missing)}")
        for step in build(linux_build, work):
            r = run(step, cwd=work, timeout=300)
            check(r.returncode == 0, f"{' '.join(step)}: {(r.stdout + r.stderr)[-2000:]}")
        programs.append((name, [a.replace(work, "/tmp/runtime") for a in program(work)]))
    runtime = debs[library.RUNTIME_PACKAGE]
    copy_base()
    before = installed()
    shutil.copyfile(runtime, f"{ROOT}/tmp/{os.path.basename(runtime)}")
    result = in_root(f"apt-get install -y --no-install-recommends mono-runtime /tmp/{os.path.basename(runtime)}")
    check(result.returncode == 0, "the runtime package and mono-runtime: apt-get install failed:\n"
          + "\n".join((result.stdout + result.stderr).splitlines()[-15:]))
    ours = sorted(p for p in installed() - before if p.split(":")[0] in design.DEBIAN_PACKAGES)
    check(ours == [f"{library.RUNTIME_PACKAGE}:amd64"], f"of ours, the root has {ours}")
    check(not os.path.lexists(f"{ROOT}/usr/lib/x86_64-linux-gnu/libtarnik-hwid.so"), "the root has the -dev package's link")
    shutil.copytree(work, f"{ROOT}/tmp/runtime")
    for program in ARCHIVE_PROGRAMS:
        shutil.copyfile(os.path.join(static_out, program), f"{ROOT}/tmp/runtime/{program}")
        os.chmod(f"{ROOT}/tmp/runtime/{program}", 0o755)
        entries, dynamic = needed(os.path.join(static_out, program))
        check(not any(e.startswith("libtarnik") for e in entries), f"{program} needs a library of ours: {entries}")
        result = in_root(f"/tmp/runtime/{program}", timeout=WAIT)
        check(result.returncode == 0 and result.stdout.split("\n")[0] == expected,
              f"{program} with the runtime package alone: exit {result.returncode}, {result.stdout[:100]!r} {result.stderr!r}")
        line = (f"{program} (the static archive) where only {library.RUNTIME_PACKAGE} is: {expected};"
                f" readelf -d: NEEDED {', '.join(entries)}")
        report.append(line + "\n" + dynamic.strip())
        say(line)
    for name, argv in programs:
        result = in_root(" ".join(argv), timeout=120)
        check(result.returncode == 0 and result.stdout == f"{expected}\n{library.BINDINGS_SAY}",
              f"{name} with the runtime package alone: exit {result.returncode}, {result.stdout!r} {result.stderr[-1500:]!r}")
        line = f"{name} (library/bindings/) where only {library.RUNTIME_PACKAGE} is: {expected}"
        report.append(line)
        say(line)


def library_case(debs, expected, report, static_out):
    """The library's packages as a developer installs and uses them."""
    copy_base()
    before = installed()
    files = [debs[name] for name in LIBRARY_PACKAGES + [CLI]]
    for deb in files:
        shutil.copyfile(deb, f"{ROOT}/tmp/{os.path.basename(deb)}")
    os.makedirs(f"{ROOT}/tmp/consumer", exist_ok=True)
    with open(f"{ROOT}/tmp/consumer/main.c", "w") as f:
        f.write(CONSUMER_C)
    with open(f"{ROOT}/tmp/consumer/CMakeLists.txt", "w") as f:
        f.write(CONSUMER_CMAKE)
    started = time.monotonic()
    result = in_root("apt-get install -y --no-install-recommends " + " ".join(DEVELOPER_TOOLS) + " "
                     + " ".join(f"/tmp/{os.path.basename(deb)}" for deb in files))
    check(result.returncode == 0, "the library's packages: apt-get install failed:\n" + "\n".join(
        (result.stdout + result.stderr).splitlines()[-15:]))
    count, size, disk = apt_figures(result.stdout)
    build = in_root("cd /tmp/consumer"
                    " && cc main.c $(pkg-config --cflags --libs tarnik-hwid) -o pkg-config-dynamic"
                    " && cc -static main.c $(pkg-config --static --cflags --libs tarnik-hwid) -o pkg-config-static"
                    " && cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build build >/dev/null"
                    " && cp build/cmake-dynamic build/cmake-static .")
    check(build.returncode == 0, f"the consumers did not build: {build.stdout[-1500:]}{build.stderr[-1500:]}")
    tool, record = in_root(CLI, timeout=WAIT), in_root(f"{CLI} --json", timeout=WAIT)
    check(tool.stdout.strip() == expected and record.returncode == 0, f"tarnik-hwid in the root: {tool.stdout!r}")
    for program in ("pkg-config-dynamic", "pkg-config-static", "cmake-dynamic", "cmake-static"):
        result = in_root(f"/tmp/consumer/{program}", timeout=WAIT)
        check(result.returncode == 0 and result.stdout == f"{expected}\n{record.stdout}",
              f"{program}: printed {result.stdout[:200]!r} (exit {result.returncode}, {result.stderr!r}), "
              f"tarnik-hwid gives {expected} and its record")
        linked = in_root(f"ldd /tmp/consumer/{program} || true").stdout
        check(("libtarnik-hwid.so.1" in linked) == program.endswith("dynamic"),
              f"{program}: {'linked with' if program.endswith('dynamic') else 'without'} the shared library: {linked}")
        say(f"{program}: {result.stdout.splitlines()[0]}, the record of tarnik-hwid --json")
    documented_recipes(expected, static_out)
    python = in_root("python3 -c 'import tarnik_hwid; print(tarnik_hwid.get())'", timeout=WAIT)
    check(python.stdout.strip() == expected, f"python3: tarnik_hwid.get() gave {python.stdout!r} {python.stderr!r}")
    result = in_root("apt-get purge -y --autoremove " + " ".join(LIBRARY_PACKAGES + [CLI] + DEVELOPER_TOOLS))
    check(result.returncode == 0, f"the library's packages: apt-get purge failed: {result.stdout[-800:]}")
    left = installed() - before
    check(not left, f"after the purge the root has packages it had not: {sorted(left)}")
    line = (f"the library's packages with {', '.join(DEVELOPER_TOOLS)}: {count} packages, {size} to download, {disk} on "
            f"disk, {time.monotonic() - started:.0f} s; C with pkg-config and CMake with find_package, dynamic and "
            f"static, and Python: the HWID {expected} and tarnik-hwid --json's record; purged")
    report.append(line)
    say(line)


def main():
    # --or-skip (as make test runs it): where it cannot run here, say why and end as skipped.
    or_skip = "--or-skip" in sys.argv
    args = [a for a in sys.argv if a != "--or-skip"]
    halves = args[2:] or ["files", "repository", "library"]
    if len(args) < 2 or not set(halves) <= {"files", "repository", "library"}:
        sys.exit(__doc__.strip().splitlines()[3].strip())
    cannot = ("needs root (a chroot, mounts)" if os.geteuid() != 0 else
              "needs debootstrap (Debian package debootstrap)" if not shutil.which("debootstrap") else None)
    if cannot:
        if or_skip:
            print(f"install-check: skipped: {cannot}")
            return harness.SKIP
        sys.exit(f"install-check: {cannot}")
    sys.argv = args
    linux_build = sys.argv[1]
    started = time.monotonic()
    os.makedirs(OUT, exist_ok=True)
    report = []
    try:
        make_base()
        with tempfile.TemporaryDirectory() as tmp:
            debs = build_packages(linux_build, tmp)
            result = run([os.path.join(linux_build, CLI)], timeout=WAIT)
            check(result.returncode == 0 and HWID.fullmatch(result.stdout.strip()), f"the build's {CLI}: {result}")
            expected = result.stdout.strip()
            if "files" in halves:
                for name in (CLI, WINDOW):
                    for recommends in (False, True):
                        line = install_case(name, debs, recommends, expected)
                        report.append(line)
                        say(line)
            if "repository" in halves:
                repository_cases(debs, expected, report)
            if "library" in halves:
                static_out = os.path.join(tmp, "archive-programs")
                os.makedirs(static_out)
                library_case(debs, expected, report, static_out)
                runtime_case(debs, expected, report, static_out, os.path.abspath(linux_build))
    except (Failed, sign.Unusable, harness.Failed) as failure:
        say(f"FAILED: {failure}")
        return 1
    finally:
        subprocess.run(["rm", "-rf", ROOT])
    with open(os.path.join(OUT, "report.txt"), "w") as f:
        f.write("\n".join(report) + "\n")
    say(f"passed in {time.monotonic() - started:.0f} s; the HWID {expected} everywhere; "
        f"figures in {os.path.relpath(OUT, SOURCE)}/report.txt, screenshots beside it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
