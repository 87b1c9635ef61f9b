#!/usr/bin/env python3
"""Signing the downloads with the owners' keys, named in the environment (make dist):

  AUTHENTICODE_CERT, AUTHENTICODE_KEY   PEM: the certificate (with its chain) and its private key;
  AUTHENTICODE_PKCS12                   or both in one PKCS#12 file;
  AUTHENTICODE_PASSWORD_FILE            the password of the key or of the PKCS#12 file, if any;
  AUTHENTICODE_TIMESTAMP_URL            a timestamp server (RFC 3161), contacted only when given;
  SIGNING_KEY                           an OpenPGP secret key file: SHA256SUMS and the apt repository;
  SIGNING_PASSPHRASE_FILE               its passphrase, if it has one.

Passwords are read from files and handed over as files: never on a command line, where every
user of the machine could read them. The Windows programs are signed with osslsigncode (SHA-256,
the product's name and URL in the signature); OpenPGP signatures are made by gpg in a home of its
own, which goes afterwards with the agent it started.

    sign.py authenticode UNSIGNED SIGNED NAME URL   one program, with the keys of the environment
    sign.py strip SIGNED OUT                        the program with its signature taken out
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

WAIT = 300  # seconds: the bound on each tool (a timestamp server may be slow)


class Unusable(Exception):
    """The keys named cannot be used; the message says why."""


def run(argv, what, cause=None, **kwargs):
    """`argv` run to its end; a failure raised as Unusable whose first line is `what` and the
    cause (`cause(output)` names it from the tool's output, when it can), the tool's output after."""
    try:
        result = subprocess.run(argv, capture_output=True, text=True, timeout=WAIT, **kwargs)
    except FileNotFoundError:
        raise Unusable(f"{what}: {argv[0]} is not installed")
    except subprocess.TimeoutExpired:
        raise Unusable(f"{what}: {argv[0]} did not end within {WAIT} s")
    if result.returncode != 0:
        output = (result.stdout + result.stderr).strip()
        reason = (cause and cause(output)) or f"{argv[0]} failed (exit status {result.returncode})"
        said = "\n".join("  " + line for line in output.splitlines()[-30:])
        raise Unusable(f"{what}: {reason}\n{os.path.basename(argv[0])} said:\n{said}")
    return result


def readable(env, name):
    path = env.get(name, "")
    if not path:
        return None
    path = os.path.abspath(path)
    if not os.path.isfile(path) or not os.access(path, os.R_OK):
        raise Unusable(f"{name}={env[name]}: no such readable file")
    return path


class Authenticode:
    """Authenticode signatures by osslsigncode, SHA-256."""

    def __init__(self, cert=None, key=None, pkcs12=None, password_file=None, timestamp_url=None):
        if bool(cert) != bool(key):
            raise Unusable("AUTHENTICODE_CERT and AUTHENTICODE_KEY go together: give both, or AUTHENTICODE_PKCS12")
        if pkcs12 and cert:
            raise Unusable("give either AUTHENTICODE_PKCS12 or AUTHENTICODE_CERT and AUTHENTICODE_KEY, not both")
        if not (pkcs12 or cert):
            raise Unusable("no Authenticode key")
        self.cert, self.key, self.pkcs12, self.timestamp_url = cert, key, pkcs12, timestamp_url
        self.keys = ["-pkcs12", pkcs12] if pkcs12 else ["-certs", cert, "-key", key]
        if password_file:
            self.keys += ["-readpass", password_file]
        self.timestamp = ["-ts", timestamp_url] if timestamp_url else []

    @classmethod
    def from_environment(cls, env):
        """The keys the environment names, None when it names none."""
        names = ("AUTHENTICODE_CERT", "AUTHENTICODE_KEY", "AUTHENTICODE_PKCS12")
        if not any(env.get(n) for n in names):
            return None
        return cls(*(readable(env, n) for n in names), readable(env, "AUTHENTICODE_PASSWORD_FILE"),
                   env.get("AUTHENTICODE_TIMESTAMP_URL") or None)

    def sign(self, unsigned, signed, name, url):
        """`unsigned` signed into `signed`, which must then differ from it by the signature alone."""
        if os.path.exists(signed):
            os.remove(signed)
        run(["osslsigncode", "sign", "-h", "sha256", "-n", name, "-i", url, *self.keys, *self.timestamp,
             "-in", unsigned, "-out", signed], f"signing {unsigned}", cause=self.cause)
        with open(unsigned, "rb") as a, open(signed, "rb") as b:
            problem = beyond_signature(a.read(), b.read())
        if problem:
            raise Unusable(f"{signed} differs from {unsigned} by more than its signature: {problem}")

    def cause(self, output):
        """Why osslsigncode failed, in one line, from its own words; None when they do not tell.
        Its output starts with OpenSSL's attempts at other key formats, whatever failed, so the
        cause is looked for in osslsigncode's own lines and the system's error beneath them."""
        if "Failed to parse PKCS#12 file" in output:
            return (f"AUTHENTICODE_PKCS12 {self.pkcs12} cannot be read: not a PKCS#12 file, or not its password"
                    " in AUTHENTICODE_PASSWORD_FILE")
        if "Failed to decode private key file" in output:
            return (f"AUTHENTICODE_KEY {self.key} cannot be read: not a private key (PEM or DER), or not its"
                    " password in AUTHENTICODE_PASSWORD_FILE")
        if "No certificate found" in output:
            return f"AUTHENTICODE_CERT {self.cert or self.pkcs12}: no certificate in it"
        if "consistency of a private key" in output or "key values mismatch" in output:
            return f"AUTHENTICODE_KEY {self.key} is not the key of the certificate in AUTHENTICODE_CERT {self.cert}"
        if self.timestamp_url and ("HTTP failure" in output or "timestamping failed" in output.lower()):
            # OpenSSL's line of the system call that failed: "...:system library:FUNCTION:REASON:file:line..."
            # or, for a name that does not resolve, "...:system lib:file:line:REASON".
            system = (re.search(r":system library:[^:]*:([^:\n]+):", output)
                      or re.search(r":system lib:[^:\n]*:\d+:([^\n]+)", output))
            if system:
                return (f"the timestamp server AUTHENTICODE_TIMESTAMP_URL={self.timestamp_url} cannot be reached:"
                        f" {system.group(1).strip()}")
            # An answer that is no timestamp: OpenSSL's "...:received error:...:code=501, reason=..."
            status = re.search(r"code=(\d+), reason=([^\n]*)", output)
            http = re.search(r"^HTTP failure: (.+)$", output, re.M)
            return (f"the timestamp server AUTHENTICODE_TIMESTAMP_URL={self.timestamp_url} gave no timestamp"
                    + (f": HTTP status {status.group(1)} {status.group(2).strip()}" if status else
                       f": {http.group(1)}" if http else ""))
        return None


def strip(signed, out):
    """The program `signed` with its signature taken out, as osslsigncode takes it out, into `out`."""
    if os.path.exists(out):
        os.remove(out)
    run(["osslsigncode", "remove-signature", "-in", signed, "-out", out], f"taking the signature out of {signed}")


def pe_fields(data):
    """Where a PE file keeps its checksum and its certificate table's directory entry (offset,
    size), and that entry's value: the two fields signing writes in the headers."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        raise ValueError("not a PE file")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    optional = pe + 24
    checksum = optional + 64
    plus = struct.unpack_from("<H", data, optional)[0] == 0x20B
    security = optional + (112 if plus else 96) + 8 * 4  # IMAGE_DIRECTORY_ENTRY_SECURITY
    return checksum, security, struct.unpack_from("<II", data, security)


def beyond_signature(unsigned, signed):
    """What tells `signed` from `unsigned` besides an Authenticode signature, or None. Signing
    writes the PE checksum and the certificate table's directory entry, pads the file with zeros
    to 8 bytes and appends the table; every other byte stays."""
    try:
        checksum, security, before = pe_fields(unsigned)
        _, _, (offset, size) = pe_fields(signed)
    except (ValueError, struct.error) as problem:
        return str(problem)
    if before != (0, 0):
        return f"the unsigned program already has a certificate table ({before})"
    if not (len(unsigned) <= offset and offset % 8 == 0 and offset - len(unsigned) < 8 and size > 0
            and offset + size == len(signed)):
        return f"the certificate table at {offset} ({size} bytes) is not appended to the {len(unsigned)} bytes"
    if signed[len(unsigned):offset].strip(b"\0"):
        return "the padding before the certificate table is not zeros"
    masked = lambda data: b"".join((data[:checksum], bytes(4), data[checksum + 4:security], bytes(8),
                                    data[security + 8:len(unsigned)]))
    a, b = masked(unsigned), masked(signed)
    if a != b:
        first = next(i for i in range(len(a)) if a[i] != b[i])
        return f"byte {first} differs"
    return None


def stripped_is(unsigned, stripped):
    """Whether osslsigncode's stripped program is `unsigned`, byte for byte but for the PE checksum
    it writes and the zeros it pads with; what differs if not."""
    checksum, _, _ = pe_fields(unsigned)
    if len(stripped) < len(unsigned) or len(stripped) - len(unsigned) >= 8 or stripped[len(unsigned):].strip(b"\0"):
        return f"{len(stripped)} bytes against {len(unsigned)}"
    a = unsigned[:checksum] + unsigned[checksum + 4:]
    b = stripped[:checksum] + stripped[checksum + 4:len(unsigned)]
    if a != b:
        return f"byte {next(i for i in range(len(a)) if a[i] != b[i])} differs"
    return None


class OpenPGP:
    """Signatures with one OpenPGP secret key, by gpg in a home of its own (a context manager)."""

    def __init__(self, key_file, passphrase_file=None):
        self.key_file, self.passphrase_file = key_file, passphrase_file
        self.home = None
        self.fingerprint = None

    @classmethod
    def from_environment(cls, env):
        key = readable(env, "SIGNING_KEY")
        return cls(key, readable(env, "SIGNING_PASSPHRASE_FILE")) if key else None

    def gpg(self, *arguments, what):
        passphrase = ["--pinentry-mode", "loopback", "--passphrase-file", self.passphrase_file] \
            if self.passphrase_file else []
        return run(["gpg", "--batch", "--no-tty", "--homedir", self.home, *passphrase, *arguments], what,
                   cause=self.cause)

    def cause(self, output):
        """Why gpg failed, in one line, from its own words; None when they do not tell."""
        if "no valid OpenPGP data found" in output:
            return "no OpenPGP key in it"
        if "Bad passphrase" in output:
            return f"SIGNING_PASSPHRASE_FILE {self.passphrase_file} does not hold the passphrase of SIGNING_KEY"
        if "No passphrase given" in output or "Inappropriate ioctl" in output:
            return "SIGNING_KEY has a passphrase: name the file that holds it in SIGNING_PASSPHRASE_FILE"
        return None

    def __enter__(self):
        # Short, so that the agent's socket path fits wherever the build folder is.
        self.home = tempfile.mkdtemp(prefix="tarnik-gpg-")
        try:
            self.gpg("--import", self.key_file, what=f"reading SIGNING_KEY {self.key_file}")
            listing = self.gpg("--list-secret-keys", "--with-colons", "--fingerprint",
                               what="listing the secret keys").stdout.splitlines()
            primaries = []
            for line, following in zip(listing, listing[1:] + [""]):
                if line.startswith("sec:") and following.startswith("fpr:"):
                    primaries.append(following.split(":")[9])
            if len(primaries) != 1:
                raise Unusable(f"SIGNING_KEY {self.key_file}: {len(primaries)} secret keys in it; it must hold one")
            self.fingerprint = primaries[0]
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        if self.home:
            subprocess.run(["gpgconf", "--homedir", self.home, "--kill", "all"], capture_output=True, timeout=60)
            shutil.rmtree(self.home, ignore_errors=True)
            self.home = None

    def sign(self, path, out, clear=False):
        """A detached, armoured signature of `path` (or `path` clear-signed) into `out`."""
        if os.path.exists(out):
            os.remove(out)
        how = ["--clearsign"] if clear else ["--armor", "--detach-sign"]
        self.gpg("--local-user", self.fingerprint, "--digest-algo", "SHA512", *how, "--output", out, path,
                 what=f"signing {path}")

    def export(self, out):
        """The public key, as a binary keyring: what apt's signed-by= and gpgv --keyring read."""
        self.gpg("--export", "--output", out, self.fingerprint, what="exporting the public key")


def verify(keyring, signature, data=None):
    """Whether gpgv accepts `signature` (detached, over `data`, or clear-signed) by a key of
    `keyring`; gpgv's own words as the second value."""
    result = subprocess.run(["gpgv", "--keyring", os.path.abspath(keyring), signature, *([data] if data else [])],
                            capture_output=True, text=True, timeout=60)
    return result.returncode == 0, (result.stdout + result.stderr).strip()


def apt_repository(folder, debs, signer, origin, label, keyring):
    """A flat apt repository in `folder` (`deb [signed-by=KEYRING] URL ./`): the packages, their
    index, a Release file over the index, InRelease and Release.gpg signed by `signer`, and the
    public key exported as the file `keyring`."""
    os.makedirs(folder)
    for deb in debs:
        shutil.copyfile(deb, os.path.join(folder, os.path.basename(deb)))
    # SHA-256 and SHA-512 only: apt has no use for MD5 and SHA-1.
    weak = ["-o", "APT::FTPArchive::MD5=false", "-o", "APT::FTPArchive::SHA1=false"]
    packages = run(["apt-ftparchive", *weak, "packages", "."], "indexing the packages", cwd=folder).stdout
    with open(os.path.join(folder, "Packages"), "w") as f:
        f.write(packages)
    run(["gzip", "-9nk", "Packages"], "compressing the index", cwd=folder)
    # Every architecture the packages are for (those for all install on each).
    architectures = sorted({run(["dpkg-deb", "-f", os.path.join(folder, os.path.basename(d)), "Architecture"],
                                "reading a package's architecture").stdout.strip() for d in debs} - {"all"})
    options = {"Origin": origin, "Label": label, "Architectures": " ".join(architectures or ["all"]),
               "Description": f"{label}: the Debian packages"}
    release = run(["apt-ftparchive", *weak, *[a for k, v in options.items() for a in ("-o", f"APT::FTPArchive::Release::{k}={v}")],
                   "release", "."], "writing the Release file", cwd=folder).stdout
    with open(os.path.join(folder, "Release"), "w") as f:
        f.write(release)
    signer.sign(os.path.join(folder, "Release"), os.path.join(folder, "InRelease"), clear=True)
    signer.sign(os.path.join(folder, "Release"), os.path.join(folder, "Release.gpg"))
    signer.export(keyring)
    for signature, data in (("InRelease", None), ("Release.gpg", "Release")):
        ok, said = verify(keyring, os.path.join(folder, signature), data and os.path.join(folder, data))
        if not ok:
            raise Unusable(f"{folder}/{signature} does not verify with {keyring}:\n{said}")
    return keyring


def main():
    try:
        if len(sys.argv) == 6 and sys.argv[1] == "authenticode":
            signer = Authenticode.from_environment(os.environ)
            if not signer:
                raise Unusable("no AUTHENTICODE_CERT and AUTHENTICODE_KEY, nor AUTHENTICODE_PKCS12, in the environment")
            signer.sign(*sys.argv[2:])
        elif len(sys.argv) == 4 and sys.argv[1] == "strip":
            strip(*sys.argv[2:])
        else:
            sys.exit(__doc__.strip().split("\n\n")[-1])
    except Unusable as problem:
        sys.exit(f"sign: {problem}")


if __name__ == "__main__":
    main()
