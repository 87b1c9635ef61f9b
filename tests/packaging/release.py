#!/usr/bin/env python3
"""The release manager's and the user's commands, read from the documents at each run and run as
written, in the folders it names, on a copy of this tree (its own build folders, so that the tree
under test and its build/dist stay as they are).

    release.py --work DIR

In the copy: `make dist` without keys; the release manager's `make dist` with throwaway keys made
here (Authenticode with a CA, OpenPGP with a passphrase) and a timestamp server of this test on
the loopback; the user's checks of the downloads, in build/dist and in the folder the zip unpacks
into; then `make dist` with a timestamp server out of reach, with a key that is not a key and with
an OpenPGP key file that holds none: each must fail with its cause on its first line and leave
build/dist byte for byte; and without keys again, the same files as the first time.
"""

import argparse
import http.server
import os
import re
import shutil
import socket
import subprocess
import sys
import tarfile
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
# This folder, the tests' shared modules, and the release scripts these checks run as make runs them.
sys.path[:0] = [HERE, os.path.dirname(HERE), os.path.join(os.path.dirname(HERE), "docs"), os.path.join(SOURCE, "scripts")]
import design  # noqa: E402
import documents  # noqa: E402
from treecopy import copy_tree  # noqa: E402
import harness  # noqa: E402
import signing  # noqa: E402
from harness import check  # noqa: E402
import sign  # noqa: E402

MAKE_WAIT = 1500  # seconds: a first make dist builds the three presets of the copy
TOOL_WAIT = 120
ZIP_TOP = f"get-my-tarnik-id_{design.VERSION}_windows"
KEY_VARIABLES = ("AUTHENTICODE_CERT", "AUTHENTICODE_KEY", "AUTHENTICODE_PKCS12", "AUTHENTICODE_PASSWORD_FILE",
                 "AUTHENTICODE_TIMESTAMP_URL", "SIGNING_KEY", "SIGNING_PASSPHRASE_FILE", "SOURCE_DATE_EPOCH")


# The documents' commands ----------------------------------------------------------------------

DOCUMENTS = "the documents (README.md, CONTRIBUTING.md, docs/)"


def readme():
    return documents.joined()


def block_with(text, needle):
    """The one fenced code block of `text` that holds `needle`, as written."""
    blocks = [b.text for b in documents.blocks() if needle in b.text]
    check(len(blocks) == 1, f"{DOCUMENTS}: {len(blocks)} code blocks hold {needle!r}, not one")
    return blocks[0]


def line_with(block, start):
    """The one line of a code block that starts with `start` (its comment is the shell's)."""
    lines = [line for line in block.splitlines() if line.startswith(start)]
    check(len(lines) == 1, f"{DOCUMENTS}: {len(lines)} lines start with {start!r} in\n{block}")
    return lines[0]


def span_with(text, needle):
    """The one inline code span of `text` that holds `needle`, its line breaks read as spaces."""
    spans = [s.replace("\n", " ") for s in re.findall(r"(?<!`)`([^`]+)`(?!`)", text) if needle in s.replace("\n", " ")]
    check(len(spans) == 1, f"{DOCUMENTS}: {len(spans)} code spans hold {needle!r}, not one: {spans}")
    return spans[0]


def version_named(text):
    return text.replace("<version>", design.VERSION)


# The copy, and make dist in it ---------------------------------------------------------------

def environment(home=None, **extra):
    """A shell of the release manager's (their own home, with the compiler cache) or of a user's
    (`home`): no make of ours around it, no keys but those the line names."""
    env = {k: v for k, v in os.environ.items()
           if k not in KEY_VARIABLES and not k.startswith(("MAKE", "MFLAGS", "CTEST", "GNUPGHOME"))}
    env.update(**({"HOME": home} if home else {}), **extra)
    return {k: v for k, v in env.items() if v is not None}  # None: not set in that shell


def shell(command, cwd, env, timeout=TOOL_WAIT):
    try:
        return subprocess.run(["sh", "-c", command], cwd=cwd, env=env, capture_output=True, text=True,
                              timeout=timeout, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        raise harness.Failed(f"{command!r} did not end within {timeout} s")


def snapshot(folder):
    """Every file and folder under `folder` with its mode and bytes."""
    found = {}
    for top, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(top, name)
            info = os.lstat(path)
            data = open(path, "rb").read() if os.path.isfile(path) and not os.path.islink(path) else None
            found[os.path.relpath(path, folder)] = (info.st_mode, data)
    return found


def leftovers(copy):
    return [n for n in os.listdir(os.path.join(copy, "build")) if n.startswith(".dist-")]


def said(result):
    return f"exit status {result.returncode}\n{result.stdout[-2500:]}\n{result.stderr[-2500:]}"


# A timestamp server on the loopback (RFC 3161, openssl ts) -------------------------------------

class TimestampServer(harness.Serving):
    """Answers each time-stamp query with a reply signed by a TSA certificate of the test's CA."""

    def __init__(self, folder, ca):
        p = lambda name: os.path.join(folder, name)
        with open(p("tsa.ext"), "w") as f:
            f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                    "extendedKeyUsage=critical,timeStamping\n")
        signing.must(["openssl", "req", "-newkey", "rsa:3072", "-nodes", "-keyout", p("tsa.key"), "-out", p("tsa.csr"),
                      "-subj", "/CN=Throwaway timestamp server"], "the TSA's request")
        signing.must(["openssl", "x509", "-req", "-in", p("tsa.csr"), "-CA", ca("ca.pem"), "-CAkey", ca("ca.key"),
                      "-CAcreateserial", "-days", "2", "-extfile", p("tsa.ext"), "-out", p("tsa.pem")],
                     "the TSA's certificate")
        with open(p("serial"), "w") as f:
            f.write("01\n")
        with open(p("ts.cnf"), "w") as f:
            f.write(f"[ tsa ]\ndefault_tsa = tsa_config\n[ tsa_config ]\nserial = {p('serial')}\n"
                    "signer_digest = sha256\ndefault_policy = 1.3.6.1.4.1.4146.2.3\ndigests = sha256, sha384, sha512\n"
                    "ess_cert_id_alg = sha256\n")
        reply = ["openssl", "ts", "-reply", "-config", p("ts.cnf"), "-signer", p("tsa.pem"), "-inkey", p("tsa.key"),
                 "-chain", ca("ca.pem")]
        self.queries = 0

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(handler):
                query = handler.rfile.read(int(handler.headers.get("Content-Length", 0)))
                with tempfile.NamedTemporaryFile(dir=folder) as q:
                    q.write(query)
                    q.flush()
                    result = subprocess.run(reply + ["-queryfile", q.name], capture_output=True, timeout=TOOL_WAIT)
                self.queries += 1
                handler.send_response(200 if result.returncode == 0 else 500)
                handler.send_header("Content-Type", "application/timestamp-reply")
                handler.send_header("Content-Length", str(len(result.stdout)))
                handler.end_headers()
                handler.wfile.write(result.stdout)

            def log_message(handler, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"


# The run ---------------------------------------------------------------------------------------

class Release:
    """What the cases share: the copy, the keys, the user's home, what build/dist held."""

    def __init__(self, work):
        self.work = work
        self.copy = os.path.join(work, "tree")
        self.home = signing.fresh(os.path.join(work, "home"))
        self.text = readme()
        self.dist = os.path.join(self.copy, "build", "dist")
        self.unsigned = self.signed = None

    def make(self, command, **extra):
        return shell(command, self.copy, environment(**extra), timeout=MAKE_WAIT)


def keys_folder(work):
    """The owners' keys under the names the documents' line gives them, made for this run."""
    ca = signing.make_ca(os.path.join(work, "authenticode"), "Throwaway test")
    keys = signing.fresh(os.path.join(work, "keys"))
    shutil.copyfile(ca("signer.pem"), os.path.join(keys, "code-signing-chain.pem"))
    with open(os.path.join(keys, "code-signing-chain.pem"), "a") as chain, open(ca("ca.pem")) as root:
        chain.write(root.read())
    shutil.copyfile(ca("signer.key"), os.path.join(keys, "code-signing.key"))
    pgp = signing.Keys(os.path.join(work, "openpgp"))
    key, public, fingerprint = pgp.make("Throwaway release", passphrase=signing.PASSWORD, algorithm="rsa3072")
    shutil.copyfile(key, os.path.join(keys, "release-signing.key"))
    with open(os.path.join(keys, "release-passphrase"), "w") as f:
        f.write(signing.PASSWORD + "\n")
    return keys, ca, fingerprint


def unsigned_case(r):
    """make dist without keys, as the documents' list of commands gives it: unsigned and said so;
    the documents' sha256sum check passes in the folder it names."""
    copy_tree(r.copy)
    command = line_with(block_with(r.text, "make package "), "make dist ")
    result = r.make(command)
    check(result.returncode == 0, f"{command}: {said(result)}")
    check("dist: NOT SIGNED: " in result.stdout, f"{command}: no NOT SIGNED line:\n{result.stdout[-1500:]}")
    check(not leftovers(r.copy), f"left beside build/dist: {leftovers(r.copy)}")
    sums = span_with(r.text, "sha256sum -c SHA256SUMS")
    result = shell(sums, r.copy, environment(r.home))
    check(result.returncode == 0, f"{sums}: {said(result)}")
    r.unsigned = snapshot(r.dist)
    with open(os.path.join(r.dist, "README-Windows.txt"), newline="") as f:
        text = f.read()
    check("not signed" in text and "gives the same checksums, byte for byte" in text,
                  f"the unsigned read-me on what is signed and reproducible:\n{text}")


def signed_case(r):
    """The release manager's make dist, as the documents write it, with keys and a timestamp server
    made here; then the user's checks, as the documents write them, where it says to run them."""
    check(r.unsigned, "no unsigned build before")
    keys, ca, fingerprint = keys_folder(r.work)
    command = block_with(r.text, "make dist AUTHENTICODE_CERT=")
    with TimestampServer(signing.fresh(os.path.join(r.work, "tsa")), ca) as tsa:
        result = r.make(command, KEYS=keys, TIMESTAMP_URL=tsa.url)
        check(result.returncode == 0, f"the release manager's make dist: {said(result)}")
        # The two programs, the library's DLL and the npm package's addon of each Windows build.
        check(tsa.queries == 8,
              f"{tsa.queries} timestamps asked for, not one for each of the 4 programs, the 2 DLLs and the 2 addons")
    for line in ("dist: signed: the Windows programs", "dist: signed: SHA256SUMS.asc, and the apt repository"):
        check(line in result.stdout, f"no {line!r} in what make dist said:\n{result.stdout[-1500:]}")
    check("NOT SIGNED" not in result.stdout, f"signed, yet NOT SIGNED:\n{result.stdout[-1500:]}")
    r.signed = snapshot(r.dist)
    r.keys, r.ca = keys, ca

    # In the downloads' folder: the signature and the checksums; the key's fingerprint.
    user = environment(r.home)
    check_line = block_with(r.text, "gpgv --keyring").strip()
    result = shell(check_line, r.dist, user)
    check(result.returncode == 0 and "Good signature" in result.stdout + result.stderr,
          f"{check_line}\nin build/dist: {said(result)}")
    show = span_with(r.text, "gpg --show-keys get-my")
    result = shell(show, r.dist, user)
    check(result.returncode == 0 and fingerprint in result.stdout, f"{show}: {said(result)}")

    # The zip unpacked: the folder the documents name, with the folders the read-me lists.
    unpacked = signing.fresh(os.path.join(r.home, "Downloads"))
    with zipfile.ZipFile(os.path.join(r.dist, f"{ZIP_TOP}.zip")) as archive:
        archive.extractall(unpacked)
    named = re.search(r"in the folder the zip unpacks into\s+\(`([^`]+)`\)", r.text)
    check(named, "the documents name no folder the zip unpacks into")
    folder = version_named(named.group(1))
    check(os.listdir(unpacked) == [folder], f"the zip unpacks into {os.listdir(unpacked)}, the documents say {folder}")
    top = os.path.join(unpacked, folder)
    with open(os.path.join(top, "README.txt"), "rb") as a, open(os.path.join(r.dist, "README-Windows.txt"), "rb") as b:
        readme_text = a.read()
        check(readme_text == b.read(), "the zip's README.txt is not README-Windows.txt")
    listed = re.findall(r"^  (\S+)\\(win\d\d)\\ ", readme_text.decode(), re.M)
    check(sorted(listed) == [(folder, "win32"), (folder, "win64")], f"the read-me lists {listed}")
    check(listed[0][1] == "win64", f"the read-me lists {listed[0][1]} first, not win64, the one most computers need")
    for _, build in listed:
        check(sorted(os.listdir(os.path.join(top, build))) == ["GetMyTARNIK_ID.exe", "tarnik-hwid.exe"],
              f"{folder}/{build} holds {os.listdir(os.path.join(top, build))}")
    text = readme_text.decode()
    # Each import library in the zip's sdk is named in the read-me, for the tool chain it is for.
    libraries = sorted({f for b in os.listdir(os.path.join(top, "sdk")) if os.path.isdir(os.path.join(top, "sdk", b))
                        for f in os.listdir(os.path.join(top, "sdk", b)) if f.endswith((".a", ".lib"))})
    check(libraries and all(f in text for f in libraries), f"the read-me does not name each of the sdk's import "
                                                            f"libraries {libraries} (resources/windows/README.txt)")
    check("The programs are signed (Authenticode)" in text and "Signed\r\nfiles are not" in text,
          f"the signed read-me on what is signed and reproducible:\n{text}")

    # In the unpacked folder: the signature with the certificate authorities of the test.
    shutil.copyfile(ca("ca.pem"), os.path.join(top, "CA.pem"))
    shutil.copyfile(ca("ca.pem"), os.path.join(top, "TSA-CA.pem"))
    verify = block_with(r.text, "osslsigncode verify").strip()
    result = shell(verify, top, user)
    output = result.stdout + result.stderr
    check(result.returncode == 0 and "Signature verification: ok" in output
          and "Timestamp Server Signature verification: ok" in output, f"{verify}: {said(result)}")

    # What the read-me says stays under a signature: the program as built, its signature taken out.
    for build in ("win32", "win64"):
        for program in ("GetMyTARNIK_ID.exe", "tarnik-hwid.exe"):
            stripped = os.path.join(r.work, "stripped.exe")
            sign.strip(os.path.join(top, build, program), stripped)
            with open(os.path.join(r.copy, "build", build, program), "rb") as built, open(stripped, "rb") as f:
                problem = sign.stripped_is(built.read(), f.read())
            check(problem is None, f"{build}/{program} without its signature is not the built program: {problem}")

    # The npm package's Windows addons: signed, and as built under the signature.
    with tarfile.open(os.path.join(r.dist, f"tarnik-hwid-{design.NPM_VERSION}.tgz")) as package:
        for build, platform in (("win32", "win32-ia32"), ("win64", "win32-x64")):
            addon = os.path.join(r.work, f"{platform}.node")
            with open(addon, "wb") as f:
                f.write(package.extractfile(f"package/prebuilds/{platform}/tarnik-hwid.node").read())
            result = shell(f"osslsigncode verify -CAfile CA.pem -TSA-CAfile TSA-CA.pem -in {addon}", top, user)
            check(result.returncode == 0 and "Signature verification: ok" in result.stdout + result.stderr,
                  f"the npm package's {platform} addon: {said(result)}")
            stripped = os.path.join(r.work, "stripped.node")
            sign.strip(addon, stripped)
            with open(os.path.join(r.copy, "build", build, "node", "prebuilds", platform, "tarnik-hwid.node"), "rb") as built, \
                    open(stripped, "rb") as f:
                problem = sign.stripped_is(built.read(), f.read())
            check(problem is None, f"the {platform} addon without its signature is not the built one: {problem}")


def first_dist_line(result):
    return next((line for line in result.stderr.splitlines() if line.startswith("dist: ")), None)


def failing_case(r):
    """make dist, as the release manager's line writes it, with a timestamp server out of reach,
    with a key that is not a key, and with an OpenPGP key file holding no key: each fails, says
    its cause on its first line, and leaves build/dist as it was, byte for byte."""
    check(r.signed, "no signed build before")
    command = block_with(r.text, "make dist AUTHENTICODE_CERT=")
    tsa = os.path.join(r.work, "tsa-unused")
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))  # bound and never listening: every connection is refused
    out_of_reach = f"http://127.0.0.1:{closed.getsockname()[1]}/"

    def broken(name, replace):
        folder = signing.fresh(os.path.join(r.work, f"keys-{name}"))
        for f in os.listdir(r.keys):
            shutil.copyfile(os.path.join(r.keys, f), os.path.join(folder, f))
        for f, data in replace.items():
            with open(os.path.join(folder, f), "wb") as out:
                out.write(data)
        return folder

    not_a_key = broken("not-a-key", {"code-signing.key": open(r.ca("signer.csr"), "rb").read()})
    no_openpgp = broken("no-openpgp", {"release-signing.key": b"not an OpenPGP key\n" * 8})
    win32 = os.path.join("build", "win32", "GetMyTARNIK_ID.exe")
    cases = [
        ("a timestamp server out of reach", dict(KEYS=r.keys, TIMESTAMP_URL=out_of_reach),
         f"dist: signing {win32}: the timestamp server AUTHENTICODE_TIMESTAMP_URL={out_of_reach} cannot be reached:"
         " Connection refused"),
        ("a key that is not a key", dict(KEYS=not_a_key, TIMESTAMP_URL=out_of_reach),
         f"dist: signing {win32}: AUTHENTICODE_KEY {not_a_key}/code-signing.key cannot be read: not a private key"),
        ("an OpenPGP key file without a key", dict(KEYS=no_openpgp, TIMESTAMP_URL=""),
         f"dist: reading SIGNING_KEY {no_openpgp}/release-signing.key: no OpenPGP key in it"),
    ]
    try:
        for what, env, first in cases:
            result = r.make(command, **env)
            check(result.returncode != 0, f"{what}: make dist succeeded:\n{result.stdout[-1500:]}")
            line = first_dist_line(result)
            check(line is not None and line.startswith(first), f"{what}: the first line is {line!r}, not {first!r}:\n"
                  f"{result.stderr[-2500:]}")
            check("dist: FAILED; build/dist is as it was" in result.stderr, f"{what}: {result.stderr[-1500:]}")
            print(f"  {what}: {line}", flush=True)
            check(snapshot(r.dist) == r.signed, f"{what}: build/dist changed")
            check(not leftovers(r.copy), f"{what}: left beside build/dist: {leftovers(r.copy)}")
    finally:
        closed.close()
        shutil.rmtree(tsa, ignore_errors=True)


def again_case(r):
    """make dist without keys once more, in a shell of the C locale (LC_ALL=C, LANG unset): the
    same files as the first time, byte for byte, as the unsigned read-me says; nothing of the
    signed build is left."""
    check(r.unsigned, "no unsigned build before")
    command = line_with(block_with(r.text, "make package "), "make dist ")
    result = r.make(command, LC_ALL="C", LANG=None, LANGUAGE=None)
    check(result.returncode == 0, f"{command}: {said(result)}")
    now = snapshot(r.dist)
    differ = sorted(set(now) ^ set(r.unsigned) | {n for n in now if n in r.unsigned and now[n] != r.unsigned[n]})
    check(not differ, f"the unsigned downloads differ from the first build: {differ}")


CASES = [
    ("unsigned", unsigned_case),
    ("signed", signed_case),
    ("failing", failing_case),
    ("again", again_case),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    missing = [t for t in ("git", "make", "osslsigncode", "openssl", "gpg", "gpgv", "sha256sum", "cpack")
               if not shutil.which(t)]
    if missing:
        print(f"SKIP: not installed: {', '.join(missing)} (scripts/packages/packaging.txt)")
        return harness.SKIP
    os.makedirs(args.work, exist_ok=True)
    release = Release(os.path.abspath(args.work))

    return signing.run_cases(CASES, release)


if __name__ == "__main__":
    sys.exit(main())
