#!/usr/bin/env python3
"""The downloads' signatures (scripts/sign.py, which make dist uses), with keys made here, in the
build folder, and thrown away with it.

    signing.py authenticode --work DIR --signed DIR PROGRAM...
        A throwaway CA and code-signing certificate (openssl); each PROGRAM signed with them, as
        PEM and as PKCS#12 with a password: osslsigncode verify -CAfile accepts it, with the
        product's name and URL; it differs from the program by its signature alone; one changed
        byte, or another CA, and verify refuses it. The signed programs are left in --signed.
    signing.py openpgp --work DIR --cpack CPACK --cpack-config CONFIG
        Throwaway OpenPGP keys (gpg --quick-gen-key, in a GNUPGHOME of the build folder):
        SHA256SUMS's detached signature accepted by gpgv, a changed SHA256SUMS and another key
        refused; the apt repository of the packages cpack makes, InRelease and Release.gpg
        accepted by the key's keyring and refused by another's; keys that cannot be used refused
        with a reason.
"""

import argparse
import functools
import hashlib
import http.server
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
# This folder, the tests' shared modules, and the release scripts these checks run as make runs them.
sys.path[:0] = [HERE, os.path.dirname(HERE), os.path.join(SOURCE, "scripts")]
import design  # noqa: E402
import harness  # noqa: E402
from harness import check, skip  # noqa: E402
import sign  # noqa: E402

TOOL_WAIT = 120  # seconds: the bound on one tool's run (making a key is slow on a busy machine)
PASSWORD = "throwaway password of the test"


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=TOOL_WAIT, **kwargs)


def must(argv, what, **kwargs):
    result = run(argv, **kwargs)
    check(result.returncode == 0, f"{what}: {' '.join(argv)}: {result.stdout[-600:]}{result.stderr[-600:]}")
    return result


def needs(*tools):
    missing = [t for t in tools if not shutil.which(t)]
    if missing:
        skip(f"not installed: {', '.join(missing)} (scripts/packages/packaging.txt)")


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder, mode=0o700)
    return folder


# Authenticode ----------------------------------------------------------------------------------

def make_ca(folder, name):
    """A self-signed CA and a code-signing certificate it issued, valid for two days."""
    fresh(folder)
    p = functools.partial(os.path.join, folder)
    must(["openssl", "req", "-x509", "-newkey", "rsa:3072", "-nodes", "-keyout", p("ca.key"), "-out", p("ca.pem"),
          "-days", "2", "-subj", f"/CN={name} CA", "-addext", "basicConstraints=critical,CA:TRUE",
          "-addext", "keyUsage=critical,keyCertSign,cRLSign"], "a throwaway CA")
    must(["openssl", "req", "-newkey", "rsa:3072", "-nodes", "-keyout", p("signer.key"), "-out", p("signer.csr"),
          "-subj", f"/CN={name} code signer"], "a certificate request")
    with open(p("signer.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
    must(["openssl", "x509", "-req", "-in", p("signer.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
          "-CAcreateserial", "-days", "2", "-extfile", p("signer.ext"), "-out", p("signer.pem")],
         "the code-signing certificate")
    with open(p("password"), "w") as f:
        f.write(PASSWORD + "\n")
    must(["openssl", "pkcs12", "-export", "-in", p("signer.pem"), "-inkey", p("signer.key"), "-certfile", p("ca.pem"),
          "-passout", f"file:{p('password')}", "-out", p("signer.p12")], "the PKCS#12 file")
    return p


def verify_program(program, ca):
    result = run(["osslsigncode", "verify", "-CAfile", ca, "-in", program])
    return result.returncode == 0, result.stdout + result.stderr


def authenticode_case(args, form):
    """Each program signed (PEM or PKCS#12), verified, compared with the unsigned one, tampered."""
    needs("osslsigncode", "openssl")
    keys = make_ca(os.path.join(args.work, "authenticode"), "Throwaway test")
    other = make_ca(os.path.join(args.work, "authenticode-other"), "Another throwaway")
    env = (dict(AUTHENTICODE_CERT=keys("signer.pem"), AUTHENTICODE_KEY=keys("signer.key")) if form == "pem" else
           dict(AUTHENTICODE_PKCS12=keys("signer.p12"), AUTHENTICODE_PASSWORD_FILE=keys("password")))
    signer = sign.Authenticode.from_environment(env)
    out = fresh(os.path.join(args.signed if form == "pem" else os.path.join(args.work, "signed-" + form)))
    for program in args.programs:
        name = os.path.basename(program)
        signed = os.path.join(out, name)
        signer.sign(program, signed, design.APP_TITLE, design.HOMEPAGE_URL)
        ok, said = verify_program(signed, keys("ca.pem"))
        check(ok and "Signature verification: ok" in said, f"{name}: osslsigncode verify refused it:\n{said[-1500:]}")
        if form == "pem" and program == args.programs[0]:
            print(f"  osslsigncode verify -CAfile ca.pem -in {name}:\n    "
                  + "\n    ".join(line for line in said.splitlines() if line.strip()), flush=True)
        for want in ("Message digest algorithm  : SHA256", f"Text description: {design.APP_TITLE}",
                     f"URL description: {design.HOMEPAGE_URL}", "Subject: /CN=Throwaway test code signer"):
            check(want in said, f"{name}: {want!r} not in what verify says:\n{said}")

        with open(program, "rb") as f:
            unsigned = f.read()
        with open(signed, "rb") as f:
            signed_bytes = f.read()
        check(signed_bytes != unsigned, f"{name}: signing changed nothing")
        problem = sign.beyond_signature(unsigned, signed_bytes)
        check(problem is None, f"{name}: the signed program differs by more than its signature: {problem}")
        stripped = os.path.join(out, name + ".stripped")
        sign.strip(signed, stripped)
        with open(stripped, "rb") as f:
            problem = sign.stripped_is(unsigned, f.read())
        check(problem is None, f"{name}: osslsigncode remove-signature does not give back the program: {problem}")
        os.remove(stripped)

        # One byte of the code changed after signing; and a CA that did not issue the certificate.
        tampered = os.path.join(out, name + ".tampered")
        changed = bytearray(signed_bytes)
        changed[len(unsigned) // 2] ^= 0x01
        with open(tampered, "wb") as f:
            f.write(changed)
        ok, said = verify_program(tampered, keys("ca.pem"))
        check(not ok, f"{name}: verify accepted a program with a changed byte:\n{said[-800:]}")
        check("MISMATCH" in said, f"{name}: verify refused the changed program, not for its digest:\n{said[-800:]}")
        if form == "pem" and program == args.programs[0]:
            print(f"  with one byte changed: {' / '.join(l.strip() for l in said.splitlines() if 'MISMATCH' in l or 'digest' in l.lower() or 'fail' in l.lower())}",
                  flush=True)
        os.remove(tampered)
        ok, said = verify_program(signed, other("ca.pem"))
        check(not ok, f"{name}: verify accepted it with another CA:\n{said[-800:]}")


def unusable_keys_case(args):
    """Authenticode keys that cannot be used are refused with their reason, never ignored.

    Ignored, they would give unsigned programs to a release manager who meant to sign."""
    needs("osslsigncode", "openssl")
    keys = make_ca(os.path.join(args.work, "authenticode-unusable"), "Throwaway test")
    missing = os.path.join(args.work, "no-such-file.pem")
    wrong_password = os.path.join(args.work, "authenticode-unusable", "wrong-password")
    with open(wrong_password, "w") as f:
        f.write("not the password\n")
    cases = [
        ("a certificate without its key", dict(AUTHENTICODE_CERT=keys("signer.pem")), "go together"),
        ("a key without its certificate", dict(AUTHENTICODE_KEY=keys("signer.key")), "go together"),
        ("a file that is not there", dict(AUTHENTICODE_CERT=missing, AUTHENTICODE_KEY=keys("signer.key")),
         "no such readable file"),
        ("PEM and PKCS#12 at once", dict(AUTHENTICODE_CERT=keys("signer.pem"), AUTHENTICODE_KEY=keys("signer.key"),
                                         AUTHENTICODE_PKCS12=keys("signer.p12")), "not both"),
        ("a wrong password", dict(AUTHENTICODE_PKCS12=keys("signer.p12"), AUTHENTICODE_PASSWORD_FILE=wrong_password),
         f"AUTHENTICODE_PKCS12 {keys('signer.p12')} cannot be read: not a PKCS#12 file, or not its password"),
        ("the key of another certificate", dict(AUTHENTICODE_CERT=keys("signer.pem"), AUTHENTICODE_KEY=keys("ca.key")),
         f"AUTHENTICODE_KEY {keys('ca.key')} is not the key of the certificate"),
        ("not a key", dict(AUTHENTICODE_CERT=keys("signer.pem"), AUTHENTICODE_KEY=keys("signer.csr")),
         f"AUTHENTICODE_KEY {keys('signer.csr')} cannot be read: not a private key"),
        ("not a certificate", dict(AUTHENTICODE_CERT=keys("signer.key"), AUTHENTICODE_KEY=keys("signer.key")),
         f"AUTHENTICODE_CERT {keys('signer.key')}: no certificate in it"),
    ]
    # Timestamp servers that give no timestamp: nothing listening (a socket bound, never listening,
    # refuses every connection), a name that does not resolve, a web server that takes no POST.
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    refused = f"http://127.0.0.1:{closed.getsockname()[1]}/"
    web = http.server.ThreadingHTTPServer(("127.0.0.1", 0), http.server.BaseHTTPRequestHandler)
    no_post = f"http://127.0.0.1:{web.server_address[1]}/"
    pem = dict(AUTHENTICODE_CERT=keys("signer.pem"), AUTHENTICODE_KEY=keys("signer.key"))
    cases += [
        ("a timestamp server nobody listens at", dict(pem, AUTHENTICODE_TIMESTAMP_URL=refused),
         f"the timestamp server AUTHENTICODE_TIMESTAMP_URL={refused} cannot be reached: Connection refused"),
        ("a timestamp server's name that does not resolve",
         dict(pem, AUTHENTICODE_TIMESTAMP_URL="http://timestamp.invalid/"),
         "the timestamp server AUTHENTICODE_TIMESTAMP_URL=http://timestamp.invalid/ cannot be reached: "),
        ("a web server that is no timestamp server", dict(pem, AUTHENTICODE_TIMESTAMP_URL=no_post),
         f"the timestamp server AUTHENTICODE_TIMESTAMP_URL={no_post} gave no timestamp: HTTP status 501"),
    ]
    out = os.path.join(args.work, "unusable.exe")
    serving = harness.Serving()
    serving.server = web
    with serving:
        try:
            refused_with_reason(cases, args.programs[0], out)
        finally:
            closed.close()
    check(sign.Authenticode.from_environment({}) is None, "no keys in the environment, yet a signer")


def refused_with_reason(cases, program, out):
    for what, env, reason in cases:
        try:
            sign.Authenticode.from_environment(env).sign(program, out, design.APP_TITLE, design.HOMEPAGE_URL)
        except sign.Unusable as problem:
            # The cause comes first, in one line; osslsigncode's own words after it.
            check(reason in str(problem).split("\n")[0], f"{what}: refused, but for {problem}")
            check(PASSWORD not in str(problem), f"{what}: the password is in the message")
            continue
        raise harness.Failed(f"{what}: signed anyway")


# OpenPGP ---------------------------------------------------------------------------------------

class Keys:
    """Throwaway OpenPGP keys made in a GNUPGHOME of the build folder, each exported as a secret
    key file (what SIGNING_KEY names); the agent goes when the keys are made."""

    def __init__(self, folder):
        self.folder = fresh(folder)
        self.home = fresh(os.path.join(folder, "gnupg"))
        # A protected key is made with a fixed cost: the agent's calibration takes seconds on a busy machine.
        with open(os.path.join(self.home, "gpg-agent.conf"), "w") as f:
            f.write("s2k-count 65536\n")

    def gpg(self, *arguments):
        return must(["gpg", "--batch", "--no-tty", "--homedir", self.home, *arguments], "gpg")

    def make(self, name, passphrase="", algorithm="ed25519"):
        uid = f"{name} <{name.lower().replace(' ', '-')}@tarnik.invalid>"
        try:
            self.gpg("--pinentry-mode", "loopback", "--passphrase", passphrase, "--quick-gen-key", uid, algorithm,
                     "sign", "2d")
            fingerprint = next(line.split(":")[9] for line in self.gpg("--with-colons", "--fingerprint", uid)
                               .stdout.splitlines() if line.startswith("fpr:"))
            path = os.path.join(self.folder, name.lower().replace(" ", "-") + ".key")
            self.gpg("--pinentry-mode", "loopback", "--passphrase", passphrase, "--export-secret-keys",
                     "--output", path, fingerprint)
            public = path[:-len(".key")] + ".gpg"
            self.gpg("--export", "--output", public, fingerprint)
            return path, public, fingerprint
        finally:
            subprocess.run(["gpgconf", "--homedir", self.home, "--kill", "all"], capture_output=True, timeout=TOOL_WAIT)


def sums_file(folder):
    """A SHA256SUMS over two small files, as make dist writes it."""
    lines = []
    for name, data in (("a.deb", b"first"), ("b.zip", b"second")):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        lines.append(f"{hashlib.sha256(data).hexdigest()}  {name}\n")
    path = os.path.join(folder, "SHA256SUMS")
    with open(path, "w") as f:
        f.writelines(lines)
    return path


def sums_case(args):
    """SHA256SUMS.asc: gpgv accepts it with the key's keyring; refuses a changed SHA256SUMS and
    another key; a key with a passphrase signs with its passphrase file."""
    needs("gpg", "gpgv", "gpgconf")
    keys = Keys(os.path.join(args.work, "openpgp"))
    key, keyring, fingerprint = keys.make("Throwaway release", algorithm="rsa3072")
    _, other_keyring, _ = keys.make("Another throwaway")
    locked, locked_keyring, _ = keys.make("Throwaway locked", passphrase=PASSWORD)
    passphrase = os.path.join(keys.folder, "passphrase")
    with open(passphrase, "w") as f:
        f.write(PASSWORD + "\n")
    folder = fresh(os.path.join(args.work, "sums"))
    sums = sums_file(folder)
    for what, env, ring in (("a key without passphrase", dict(SIGNING_KEY=key), keyring),
                            ("a key with a passphrase", dict(SIGNING_KEY=locked, SIGNING_PASSPHRASE_FILE=passphrase),
                             locked_keyring)):
        with sign.OpenPGP.from_environment(env) as signer:
            signer.sign(sums, sums + ".asc")
            home = signer.home
        check(not os.path.exists(home), f"{what}: gpg's home {home} is left")
        ok, said = sign.verify(ring, sums + ".asc", sums)
        check(ok and "Good signature" in said, f"{what}: gpgv refused SHA256SUMS.asc:\n{said}")
        print(f"  {what}: gpgv --keyring KEYRING SHA256SUMS.asc SHA256SUMS:\n    " + said.replace("\n", "\n    "),
              flush=True)
    with sign.OpenPGP.from_environment(dict(SIGNING_KEY=key)) as signer:
        check(signer.fingerprint == fingerprint, f"signing with {signer.fingerprint}, the key is {fingerprint}")
        signer.sign(sums, sums + ".asc")

    with open(sums) as f:
        text = f.read()
    changed = folder + "/SHA256SUMS.changed"
    with open(changed, "w") as f:
        f.write(text[:10] + ("0" if text[10] != "0" else "1") + text[11:])
    ok, said = sign.verify(keyring, sums + ".asc", changed)
    check(not ok and "BAD signature" in said, f"gpgv on a changed SHA256SUMS:\n{said}")
    print(f"  a changed SHA256SUMS: {said.splitlines()[-1]}", flush=True)
    ok, said = sign.verify(other_keyring, sums + ".asc", sums)
    check(not ok, f"gpgv accepted SHA256SUMS.asc with another key's keyring:\n{said}")
    print(f"  another key's keyring: {said.splitlines()[-1]}", flush=True)


def unusable_signing_key_case(args):
    """SIGNING_KEY files that cannot be used are refused with their reason: not there, not a key,
    a public key only, two secret keys, a wrong passphrase."""
    needs("gpg", "gpgconf")
    keys = Keys(os.path.join(args.work, "openpgp-unusable"))
    key, public, _ = keys.make("Throwaway release")
    second, _, _ = keys.make("Another throwaway")
    locked, _, _ = keys.make("Throwaway locked", passphrase=PASSWORD)
    p = functools.partial(os.path.join, keys.folder)
    with open(p("garbage.key"), "wb") as f:
        f.write(b"not an OpenPGP key, and no key at all\n" * 4)
    with open(p("two.key"), "wb") as f:
        for path in (key, second):
            with open(path, "rb") as part:
                f.write(part.read())
    with open(p("wrong"), "w") as f:
        f.write("not the passphrase\n")
    sums = sums_file(fresh(os.path.join(args.work, "sums-unusable")))
    cases = [
        ("a file that is not there", dict(SIGNING_KEY=p("missing.key")), "no such readable file"),
        ("not a key", dict(SIGNING_KEY=p("garbage.key")), f"reading SIGNING_KEY {p('garbage.key')}: no OpenPGP key in it"),
        ("a public key only", dict(SIGNING_KEY=public), "0 secret keys"),
        ("two secret keys", dict(SIGNING_KEY=p("two.key")), "2 secret keys"),
        ("a wrong passphrase", dict(SIGNING_KEY=locked, SIGNING_PASSPHRASE_FILE=p("wrong")),
         f"SIGNING_PASSPHRASE_FILE {p('wrong')} does not hold the passphrase of SIGNING_KEY"),
        ("a passphrase not given", dict(SIGNING_KEY=locked), "SIGNING_KEY has a passphrase"),
    ]
    for what, env, reason in cases:
        try:
            with sign.OpenPGP.from_environment(env) as signer:
                signer.sign(sums, sums + ".asc")
        except sign.Unusable as problem:
            check(reason in str(problem).split("\n")[0], f"{what}: refused, but for {problem}")
            check(PASSWORD not in str(problem), f"{what}: the passphrase is in the message")
            continue
        raise harness.Failed(f"{what}: signed anyway")
    check(sign.OpenPGP.from_environment({}) is None, "no key in the environment, yet a signer")


def release_fields(text):
    """The SHA256 lines of a Release file: {name: (hash, size)}."""
    block = re.search(r"^SHA256:\n((?: .*\n)+)", text, re.M)
    check(block, f"no SHA256 list in the Release file:\n{text}")
    return {name: (digest, int(size)) for digest, size, name in (l.split() for l in block.group(1).splitlines())}


def repository_case(args):
    """The apt repository of the packages: all in its index with their true hashes, the index in
    Release with its true hash, InRelease and Release.gpg accepted by the key's keyring and
    refused by another key's."""
    needs("gpg", "gpgv", "gpgconf", "apt-ftparchive")
    keys = Keys(os.path.join(args.work, "openpgp-repository"))
    key, _, fingerprint = keys.make("Throwaway release")
    _, other_keyring, _ = keys.make("Another throwaway")
    with tempfile.TemporaryDirectory() as tmp:
        must([args.cpack, "-G", "DEB", "--config", args.cpack_config, "-B", tmp], "cpack")
        debs = sorted(os.path.join(tmp, f) for f in os.listdir(tmp) if f.endswith(".deb"))
        design.check_value("DEBIAN_PACKAGES", [os.path.basename(d).split("_")[0] for d in debs], "the packages cpack made")
        repo = os.path.join(args.work, "apt")
        shutil.rmtree(repo, ignore_errors=True)
        with sign.OpenPGP(key) as signer:
            keyring = sign.apt_repository(repo, debs, signer, design.APP_TITLE, design.APP_TITLE,
                                          os.path.join(repo, "keyring.gpg"))
        check(keyring == os.path.join(repo, "keyring.gpg"), f"the keyring is {keyring}")
        listed = must(["gpg", "--batch", "--no-default-keyring", "--homedir", keys.home, "--keyring", keyring,
                       "--with-colons", "--list-keys"], "the keyring").stdout
        check(f"fpr:::::::::{fingerprint}:" in listed, f"the keyring holds {fingerprint}: {listed}")

        packages = open(os.path.join(repo, "Packages")).read()
        stanzas = [dict(re.findall(r"^([\w-]+): (.*)$", s, re.M)) for s in packages.strip().split("\n\n")]
        check(sorted(s.get("Package") for s in stanzas) == design.DEBIAN_PACKAGES,
              f"the index lists {[s.get('Package') for s in stanzas]}")
        for stanza in stanzas:
            deb = os.path.join(repo, stanza["Filename"])
            with open(deb, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            check(stanza.get("SHA256") == digest, f"{stanza['Package']}: SHA256 {stanza.get('SHA256')}, the file {digest}")
            check("MD5sum" not in stanza and "SHA1" not in stanza, f"{stanza['Package']}: weak hashes in the index")
        check("Recommends: tarnik-hwid" in packages, "the window's recommendation of the console tool in the index")
        release = open(os.path.join(repo, "Release")).read()
        listed = release_fields(release)
        for name in ("Packages", "Packages.gz"):
            with open(os.path.join(repo, name), "rb") as f:
                data = f.read()
            check(listed.get(name) == (hashlib.sha256(data).hexdigest(), len(data)), f"Release's line of {name}")
        check(f"Origin: {design.APP_TITLE}" in release, f"Release's origin:\n{release}")
        for signature, data in (("InRelease", None), ("Release.gpg", "Release")):
            ok, said = sign.verify(keyring, os.path.join(repo, signature), data and os.path.join(repo, data))
            check(ok and "Good signature" in said, f"{signature}: {said}")
            ok, said = sign.verify(other_keyring, os.path.join(repo, signature), data and os.path.join(repo, data))
            check(not ok, f"{signature} accepted with another key's keyring: {said}")
        signed_text = open(os.path.join(repo, "InRelease")).read()
        check(release_fields(signed_text) == listed, "InRelease signs another Release")


AUTHENTICODE_CASES = [
    ("pem", functools.partial(authenticode_case, form="pem")),
    ("pkcs12", functools.partial(authenticode_case, form="pkcs12")),
    ("unusable-keys", unusable_keys_case),
]
OPENPGP_CASES = [
    ("sums", sums_case),
    ("unusable-key", unusable_signing_key_case),
    ("repository", repository_case),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    kinds = parser.add_subparsers(dest="kind", required=True)
    authenticode = kinds.add_parser("authenticode")
    authenticode.add_argument("--work", required=True)
    authenticode.add_argument("--signed", required=True)
    authenticode.add_argument("programs", nargs="+")
    openpgp = kinds.add_parser("openpgp")
    openpgp.add_argument("--work", required=True)
    openpgp.add_argument("--cpack", required=True)
    openpgp.add_argument("--cpack-config", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    cases = AUTHENTICODE_CASES if args.kind == "authenticode" else OPENPGP_CASES

    return run_cases(cases, args)


def run_cases(cases, subject):
    """CASES on the harness, each given SUBJECT; a signing input sign.py refuses fails its case with
    sign.py's words."""
    def around(name, case):
        try:
            case(subject)
        except sign.Unusable as problem:
            raise harness.Failed(str(problem))
    return harness.run(cases, around=around)


if __name__ == "__main__":
    sys.exit(main())
