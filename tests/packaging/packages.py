#!/usr/bin/env python3
"""The .deb files as `make package` builds them, read without installing them: names, relations,
files and their modes, the desktop entry, man pages, copyright, changelog, and lintian's verdict.

    packages.py --cpack CPACK --cpack-config BUILD/CPackConfig.cmake
                [--arch arm64 --native-cpack-config LINUX_BUILD/CPackConfig.cmake]

With --arch arm64, the packages of the 64-bit ARM build (the console tool and the library's; the
window and the Python module come from the native build), their programs and library read with
the same hardening and export checks as the native build's, and the apt repository of both
builds' packages.
"""

import argparse
import functools
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the tests' modules
import design  # noqa: E402
import harness  # noqa: E402
from harness import WAIT, check  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "library"))
import api  # noqa: E402  the library's interface as its header declares it

APP_TITLE = design.APP_TITLE


def build_packages(args, folder):
    """The packages `make package` builds, by name: the window's and the console tool's."""
    subprocess.run([args.cpack, "-G", "DEB", "--config", args.cpack_config, "-B", folder],
                   capture_output=True, text=True, timeout=300, check=True)
    debs = {f.split("_")[0]: os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".deb")}
    wanted = packages_of(getattr(args, "arch", None) or "amd64")
    check(sorted(debs) == sorted(wanted), f"the packages {sorted(wanted)}: {sorted(debs)}")
    return debs


ICONS = {f"/usr/share/icons/hicolor/{n}x{n}/apps/get-my-tarnik-id.png" for n in (16, 24, 32, 48, 64, 128, 256)}
ICONS.add("/usr/share/icons/hicolor/scalable/apps/get-my-tarnik-id.svg")
DESKTOP_ENTRY = "/usr/share/applications/get-my-tarnik-id.desktop"
HOLDER = "/usr/libexec/get-my-tarnik-id/get-my-tarnik-id-holder"
WAYLAND_MODULE = "/usr/libexec/get-my-tarnik-id/get-my-tarnik-id-wayland.so"
OVERRIDES = "/usr/share/lintian/overrides/get-my-tarnik-id"
# Debian's architectures and their folders of libraries.
MULTIARCH = {"amd64": "x86_64-linux-gnu", "arm64": "aarch64-linux-gnu"}
# The page and a link to it by each function's name, the header's functions read from it.
MAN3 = {"/usr/share/man/man3/%s.3.gz" % f for f in ["tarnik_hwid"] + api.functions()}


def packages_of(arch):
    """The packages of a build for `arch` (Debian's name), by name, with what each must hold."""
    LIBDIR = "/usr/lib/" + MULTIARCH[arch]
    packages = {
        "tarnik-hwid": dict(depends={"libc6", "libstdc++6", "libgcc-s1", "libmd0"}, only_depends=True,
                            recommends=set(), files=set()),
        # The library's: its runtime, its development files, its Python module; no program among them.
        # libmd's MD5 is inside the library, bound to it.
        "libtarnik-hwid1": dict(depends={"libc6", "libstdc++6", "libgcc-s1"}, only_depends=True,
                                recommends=set(), program=False,
                                files={LIBDIR + "/libtarnik-hwid.so.1", LIBDIR + "/libtarnik-hwid.so." + ".".join(design.VERSION.split(".")[:3]),
                                       "/usr/share/lintian/overrides/libtarnik-hwid1"}),
        "libtarnik-hwid-dev": dict(depends={"libtarnik-hwid1", "libstdc++-12-dev"}, only_depends=True, recommends=set(),
                                   program=False,
                                   files={"/usr/include/tarnik_hwid.h", "/usr/include/tarnik_hwid_version.h",
                                          LIBDIR + "/libtarnik-hwid.so", LIBDIR + "/libtarnik-hwid.a",
                                          LIBDIR + "/pkgconfig/tarnik-hwid.pc", LIBDIR + "/pkgconfig/tarnik-hwid-static.pc",
                                          LIBDIR + "/cmake/TarnikHWID/TarnikHWIDConfig.cmake",
                                          LIBDIR + "/cmake/TarnikHWID/TarnikHWIDConfigVersion.cmake"} | MAN3),
        "python3-tarnik-hwid": dict(depends={"python3:any", "libtarnik-hwid1"}, only_depends=True, recommends=set(),
                                    program=False, files={"/usr/lib/python3/dist-packages/tarnik_hwid.py"}),
        "get-my-tarnik-id": dict(depends={"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libmd0",
                                          "libxcb1"},
                                 only_depends=False,
                                 recommends={"tarnik-hwid", "fonts-urw-base35 | fonts-dejavu-extra", "qt6-wayland"},
                                 files={DESKTOP_ENTRY, HOLDER, WAYLAND_MODULE, OVERRIDES} | ICONS),
    }
    if arch != "amd64":
        # The window and the Python module are the native build's.
        for name in ("get-my-tarnik-id", "python3-tarnik-hwid"):
            del packages[name]
    for name, want in packages.items():
        want["architecture"] = "all" if name == "python3-tarnik-hwid" else arch
    return packages


PACKAGES = packages_of("amd64")


def build_tree_links(build):
    """The man pages' links in the build folder find their pages, as they do installed."""
    doc = os.path.join(build, "doc")
    broken = [os.path.relpath(os.path.join(folder, f), build) for folder, _, names in os.walk(doc) for f in names
              if os.path.islink(os.path.join(folder, f)) and not os.path.exists(os.path.join(folder, f))]
    check(not broken, f"links in the build folder that find no page: {broken} (cmake/Packaging.cmake)")


def package_case(args):
    """The .deb files as `make package` builds them, read without installing them."""
    wanted = packages_of(args.arch)
    build_tree_links(os.path.dirname(os.path.abspath(args.cpack_config)))
    with tempfile.TemporaryDirectory() as tmp:
        for name, deb in sorted(build_packages(args, tmp).items()):
            unpacked = os.path.join(tmp, "root-" + name)
            maintainer = package_checks(name, deb, wanted[name], unpacked)
            if DESKTOP_ENTRY in wanted[name]["files"]:
                desktop_entry_checks(os.path.join(unpacked, DESKTOP_ENTRY.lstrip("/")))
            if wanted[name].get("program", True):
                man_page_checks(name, unpacked)
            if name == "libtarnik-hwid-dev":
                library_man_page_checks(unpacked)
            copyright_checks(name, unpacked, maintainer)
            changelog_checks(name, unpacked, maintainer)
            lintian_checks(name, deb)
        if args.arch != "amd64":
            shipped_elf_checks(tmp, args.arch)


def shipped_elf_checks(tmp, arch):
    """The packaged console tool and library, as the native build's are checked: Debian's hardening,
    no library path, only the API exported, the archive defining it."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "library"))
    import library  # noqa: E402  the library's own checks
    libdir = "usr/lib/" + MULTIARCH[arch]
    tool = os.path.join(tmp, "root-tarnik-hwid", "usr/bin/tarnik-hwid")
    so = os.path.join(tmp, "root-libtarnik-hwid1", libdir, "libtarnik-hwid.so.1")
    archive = os.path.join(tmp, "root-libtarnik-hwid-dev", libdir, "libtarnik-hwid.a")
    machine = {"arm64": "AArch64"}[arch]
    for path in (tool, so):
        name = os.path.basename(path)
        header = subprocess.run(["readelf", "-h", "-l", "-d", "--dyn-syms", "-W", path], capture_output=True,
                                text=True, timeout=WAIT, check=True).stdout
        check(re.search(r"Machine:\s+" + machine, header), f"{name}: built for {machine}")
        check(re.search(r"Type:\s+DYN", header) and "GNU_RELRO" in header
              and re.search(r"\(FLAGS\)\s+.*BIND_NOW", header) and "__stack_chk_fail" in header
              and re.search(r"GNU_STACK\s.*RW ", header), f"{name}: PIE or shared, RELRO, bound now, stack protector,"
              " no executable stack")
        check(not re.search(r"\((RUNPATH|RPATH)\)", header), f"{name}: no library path")
        check(re.search(r"__\w+_chk\b", header.replace("__stack_chk_fail", "")), f"{name}: fortified functions")
    check(re.search(r"\(FLAGS_1\)\s+.*PIE", subprocess.run(["readelf", "-d", "-W", tool], capture_output=True,
                                                            text=True, check=True).stdout), "tarnik-hwid: PIE flag")
    library.elf(so, archive, tool)


def package_checks(name, deb, want, unpacked):
    doc = f"/usr/share/doc/{name}"
    field = lambda key: subprocess.run(["dpkg-deb", "-f", deb, key], capture_output=True, text=True,
                                       timeout=WAIT, check=True).stdout.strip()
    check(field("Package") == name, f"{name}: the package's name is {field('Package')!r}")
    check(field("Architecture") == want["architecture"], f"{name}: for {want['architecture']}: {field('Architecture')!r}")
    design.check_value("VERSION", field("Version"), f"{name}: the package's version")
    check(field("Source") in ("", "get-my-tarnik-id"), f"{name}: built from the source get-my-tarnik-id")
    depends = {d.split()[0] for d in field("Depends").split(", ")}
    check(want["depends"] <= depends, f"{name}: Depends names {sorted(want['depends'])}: {depends}")
    check(not want["only_depends"] or depends == want["depends"], f"{name}: Depends only {sorted(want['depends'])}: {depends}")
    check(not any(d.startswith(("libssl", "libcrypto")) for d in depends), f"{name}: no OpenSSL in Depends: {depends}")
    recommends = set(field("Recommends").split(", ")) - {""}
    check(recommends == want["recommends"], f"{name}: Recommends {recommends}")
    listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, timeout=WAIT,
                             check=True).stdout.splitlines()
    # A link's line ends "name -> target".
    files = {line.split()[-3 if line.startswith("l") else -1].lstrip("."): line.split()[0] for line in listing
             if not line.startswith("d")}
    expected = {f"{doc}/copyright", f"{doc}/changelog.gz"}
    if want.get("program", True):
        expected |= {f"/usr/bin/{name}", f"/usr/share/man/man1/{name}.1.gz"}
    expected |= want["files"]
    check(set(files) == expected,
          f"{name}: package files: extra {sorted(set(files) - expected)}, missing {sorted(expected - set(files))}")
    check(all(files[f] == "-rwxr-xr-x" for f in files if f.startswith(("/usr/bin/", "/usr/libexec/")) and not f.endswith(".so")),
          f"{name}: programs are executable")
    check(all(files[f] == "-rw-r--r--" for f in files if f.startswith("/usr/libexec/") and f.endswith(".so")),
          f"{name}: a module the program loads is 0644, as libraries are")
    check(all(files[f] in ("-rw-r--r--", "lrwxrwxrwx") for f in files if f.startswith(("/usr/share/", "/usr/include/", "/usr/lib/"))),
          f"{name}: data files and libraries are 0644")
    folders = [line.split()[-1] for line in listing if line.startswith("d") and not line.startswith("drwxr-xr-x")]
    check(not folders, f"{name}: folders are 0755: {folders}")
    check(all(line.split()[1] == "root/root" for line in listing), f"{name}: files owned by root")
    subprocess.run(["dpkg-deb", "-x", deb, unpacked], timeout=WAIT, check=True)
    maintainer = field("Maintainer")
    check(re.fullmatch(r"[^<>@]+ <[^<>@\s]+@[^<>@\s]+\.[a-z]+>", maintainer), f"maintainer {maintainer!r}")
    return maintainer


def desktop_entry_checks(desktop):
    """The menu entry starts the program with its icon, under the application's title, and is valid."""
    entry = dict(line.split("=", 1) for line in open(desktop, encoding="utf-8") if "=" in line)
    check(entry["Exec"].strip() == "get-my-tarnik-id" and entry["Icon"].strip() == "get-my-tarnik-id"
          and entry["StartupWMClass"].strip() == "get-my-tarnik-id" and entry["Name"].strip() == APP_TITLE,
          f"desktop entry {entry}")
    check(shutil.which("desktop-file-validate"), "desktop-file-validate is installed (Debian package desktop-file-utils)")
    result = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True, timeout=WAIT)
    check(result.returncode == 0 and not result.stdout.strip(), "desktop entry is valid: " + result.stdout)


def gunzip(path):
    """The text of a file compressed as Debian wants: gzip, no name or time inside."""
    with open(path, "rb") as f:
        head = f.read(10)
    check(head[:2] == b"\x1f\x8b" and head[3] & 0x08 == 0 and head[4:8] == b"\0\0\0\0",
          f"{path}: gzip without a stored name or time")
    return subprocess.run(["gzip", "-dc", path], capture_output=True, timeout=WAIT, check=True).stdout.decode()


def man_page_checks(name, root):
    """The man page named as the program, as man reads it: roff, the usual sections."""
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    path = os.path.join(root, f"usr/share/man/man1/{name}.1.gz")
    check(gunzip(path).lstrip().startswith(".") and f'.TH "{name}" "1"' in gunzip(path), f"{name}: roff with .TH")
    result = subprocess.run(["man", "-l", "--warnings", path], env=env, capture_output=True, text=True, timeout=WAIT)
    check(result.returncode == 0 and not result.stderr.strip(), f"man -l {name}: {result.stderr!r}")
    text = re.sub(r".\x08", "", result.stdout)
    for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "SEE ALSO"):
        check(re.search(rf"^{heading}$", text, re.M), f"man {name}: section {heading}")
    check(re.search(rf"^\s+{name} - ", text, re.M) and "--version" in text, f"man {name}: name line and options")
    # FILES names each file the package installs for the program (the icons by one pattern).
    files = re.search(r"^FILES$(.*?)^\S", text, re.M | re.S)
    files = re.sub(r"\s+", "", files.group(1)) if files else ""
    wanted = {f for f in PACKAGES[name]["files"] if f != OVERRIDES and f not in ICONS}
    wanted |= {"/usr/share/icons/hicolor/*/apps/get-my-tarnik-id.*"} if ICONS & PACKAGES[name]["files"] else set()
    wanted |= {f"/usr/bin/{name}"} if name == "get-my-tarnik-id" else set()
    missing = sorted(f for f in wanted if f not in files)
    check(not missing, f"man {name}: FILES does not name {missing} (resources/linux/{name}.1.scd)")


def library_man_page_checks(root):
    """Section 3: one page for the API, found by each function's name."""
    # Wide enough that no word is hyphenated across lines.
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="200")
    for page in sorted(MAN3):
        path = os.path.join(root, page.lstrip("/"))
        result = subprocess.run(["man", "-l", "--warnings", path], env=env, capture_output=True, text=True, timeout=WAIT)
        check(result.returncode == 0 and not result.stderr.strip(), f"man -l {page}: {result.stderr!r}")
        text = re.sub(r".\x08", "", result.stdout)
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "RETURN VALUE", "SEE ALSO"):
            check(re.search(rf"^{heading}$", text, re.M), f"{page}: section {heading}")
        words = " ".join(text.split())
        check("int tarnik_hwid_get(char *out, size_t out_size, tarnik_hwid_error *error);" in words
              and f'"{design.NoAdapterMessage}"' in words, f"{page}: the declarations and the errors")


def copyright_checks(name, root, maintainer):
    """Machine-readable copyright: a header naming the format, every paragraph's license given."""
    copyright = open(os.path.join(root, f"usr/share/doc/{name}/copyright"), encoding="utf-8").read()
    paragraphs = copyright.strip().split("\n\n")
    fields = [dict(re.findall(r"^([A-Za-z-]+):[ \t]*(.*)$", p, re.M)) for p in paragraphs]
    header = fields[0]
    check(header.get("Format") == "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
          f"copyright format: {header}")
    check(header.get("Upstream-Contact") == maintainer and header.get("Upstream-Name") == APP_TITLE,
          f"copyright names the application and the maintainer: {header}")
    check(len(fields) > 1 and fields[1].get("Files") == "*" and fields[1].get("Copyright"),
          f"copyright: a Files: * paragraph first: {fields[1:2]}")
    standalone = {f["License"] for f in fields[1:] if "Files" not in f and "License" in f}
    for text, f in zip(paragraphs[1:], fields[1:]):
        if "Files" in f:
            # The license's text follows its name, or a paragraph of its own has it.
            has_text = re.search(r"^License:.*\n ", text, re.M)
            check("License" in f and (has_text or f["License"] in standalone),
                  f"copyright: the license of Files: {f.get('Files')} has its text")


def changelog_checks(name, root, maintainer):
    """The changelog as dpkg reads it: this version, this maintainer."""
    changelog = os.path.join(root, "changelog")
    with open(changelog, "w") as f:
        f.write(gunzip(os.path.join(root, f"usr/share/doc/{name}/changelog.gz")))
    parsed = subprocess.run(["dpkg-parsechangelog", "-l", changelog], capture_output=True, text=True,
                            timeout=WAIT, check=True).stdout
    entry = dict(re.findall(r"^([A-Za-z-]+): (.*)$", parsed, re.M))
    design.check_value("VERSION", entry.get("Version"), f"{name}: the changelog's version")
    check(entry.get("Source") == "get-my-tarnik-id" and entry.get("Maintainer") == maintainer,
          f"{name}: the changelog's source get-my-tarnik-id and maintainer {maintainer!r} (TARNIK_MAINTAINER in "
          f"cmake/Packaging.cmake): {entry}")


def lintian_checks(name, deb):
    """No error, no warning, and no other tag that is not overridden with its reason."""
    result = subprocess.run(["lintian", "--display-info", "--pedantic", "--display-experimental", deb],
                            capture_output=True, text=True, timeout=300)
    tags = [line for line in result.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
    check(result.returncode == 0 and not tags, f"lintian {name}: exit code {result.returncode}, tags {tags}")


def two_architectures_case(args):
    """The apt repository of both builds' packages, as make dist makes it: its index has each package
    once for each architecture, Release names both, and apt, told of both, finds the arm64 ones."""
    if not args.native_cpack_config or not os.path.exists(args.native_cpack_config):
        harness.skip(f"the x86-64 build is not configured ({args.native_cpack_config}): make build-linux")
    import signing  # noqa: E402  throwaway keys, as the signing tests make them
    sys.path.insert(0, os.path.join(design.ROOT, "scripts"))
    import sign  # noqa: E402
    with tempfile.TemporaryDirectory() as tmp:
        debs = list(build_packages(args, os.path.join(tmp, "arm64")).values())
        native = argparse.Namespace(cpack=args.cpack, cpack_config=args.native_cpack_config, arch="amd64")
        debs += build_packages(native, os.path.join(tmp, "amd64")).values()
        key, _, _ = signing.Keys(os.path.join(tmp, "keys")).make("Throwaway release")
        repo = os.path.join(tmp, "apt")
        with sign.OpenPGP(key) as signer:
            keyring = sign.apt_repository(repo, sorted(debs), signer, APP_TITLE, APP_TITLE,
                                          os.path.join(tmp, "keyring.gpg"))
        index = open(os.path.join(repo, "Packages")).read()
        listed = sorted((dict(re.findall(r"^([\w-]+): (.*)$", s, re.M)).get("Package"),
                         dict(re.findall(r"^([\w-]+): (.*)$", s, re.M)).get("Architecture"))
                        for s in index.strip().split("\n\n"))
        expected = sorted([(n, w["architecture"]) for n, w in packages_of("amd64").items()]
                          + [(n, "arm64") for n in packages_of("arm64")])
        check(listed == expected, f"the index lists {listed}, not {expected}")
        release = open(os.path.join(repo, "Release")).read()
        check(re.search(r"^Architectures: amd64 arm64$", release, re.M), f"Release's architectures:\n{release}")
        # apt as a user's machine that has added arm64 reads it: a state of its own, nothing of this
        # machine's; as root throughout, since _apt cannot read the test's folder.
        state = os.path.join(tmp, "state")
        for folder in ("lists/partial", "cache/archives/partial", "etc/preferences.d", "etc/apt.conf.d"):
            os.makedirs(os.path.join(state, folder))
        with open(os.path.join(state, "etc/sources.list"), "w") as f:
            f.write(f"deb [signed-by={keyring}] file:{repo} ./\n")
        apt = ["-o", f"Dir::State={state}", "-o", f"Dir::State::Lists={state}/lists", "-o", f"Dir::Cache={state}/cache",
               "-o", f"Dir::Etc::SourceList={state}/etc/sources.list", "-o", f"Dir::Etc::SourceParts={state}/none",
               "-o", f"Dir::Etc::Preferences={state}/etc/preferences", "-o", f"Dir::Etc::PreferencesParts={state}/etc/preferences.d",
               "-o", "Dir::State::status=/dev/null", "-o", "APT::Sandbox::User=root", "-o", "APT::Architecture=amd64",
               "-o", "APT::Architectures::=amd64", "-o", "APT::Architectures::=arm64"]
        update = subprocess.run(["apt-get", *apt, "update"], capture_output=True, text=True, timeout=120)
        check(update.returncode == 0 and "W:" not in update.stdout + update.stderr,
              f"apt-get update: {update.stdout}{update.stderr}")
        for name in packages_of("arm64"):
            shown = subprocess.run(["apt-cache", *apt, "show", f"{name}:arm64"], capture_output=True, text=True,
                                   timeout=60)
            check(shown.returncode == 0 and "Architecture: arm64" in shown.stdout,
                  f"apt-cache show {name}:arm64: {shown.stdout}{shown.stderr}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--cpack-config", required=True)
    parser.add_argument("--arch", default="amd64", choices=sorted(MULTIARCH))
    parser.add_argument("--native-cpack-config", help="with --arch: the x86-64 build's, for the repository of both")
    args = parser.parse_args()
    cases = [("package", functools.partial(package_case, args))]
    if args.arch != "amd64":
        cases.append(("two-architectures", functools.partial(two_architectures_case, args)))
    return harness.run(cases)


if __name__ == "__main__":
    sys.exit(main())
