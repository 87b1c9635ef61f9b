#!/usr/bin/env python3
"""libtarnik-hwid beside the console tool, and as the linker and loader see it.

  library.py elf SO ARCHIVE TOOL           exports, soname, hardening, what it needs; the archive
                                           sealed: one object, the header's functions its only globals
  library.py clash CXX INCLUDE VERSION_INCLUDE UNSEALED ARCHIVE SO TOOL
                                           programs that define functions named as the core's, or
                                           libmd's MD5Update, linked with the archive or the shared
                                           library: theirs and the HWID both right
  library.py cloexec PROBE                 every file the library opens, opened with O_CLOEXEC
  library.py like-console PROBE TOOL RECORD...
                                           this machine: the HWID, the record, each record
                                           against it and compared, as the tool prints them
  library.py machines PROBE TOOL           crafted machines (root: unshare): the same answers,
                                           failures included (code and message)
  library.py bindings LIBDIR TOOL         the documented Pascal (fpc -Mdelphi) and C# (mcs, mono)
                                           declarations compiled and run against the library
  library.py tsan SOURCE BUILD OLD NEW     the library and its C tests built with ThreadSanitizer
                                           in BUILD, many threads calling every function at once
"""
import functools
import json
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # the tests' modules
import console  # noqa: E402  puts tests/ on the path
import api  # noqa: E402
import design  # noqa: E402
from console import check, run, skip  # noqa: E402

# The header's functions, and the version script's node of each.
API = api.functions()
NODES = api.nodes()
# The library's codes, as the header names them.
OK, DIFFERENT, E_NO_ADAPTER, E_SYSTEM, E_RECORD = 0, 1, -3, -4, -6
PROGRAM = "tarnik-hwid: "
SAVED = os.path.join(design.ROOT, "tests", "fuzz", "record", "linux-current.json")


def probe(probe_path, *args):
    """One call through the library: (stdout, code, system code, message)."""
    r = run([probe_path] + list(args))
    check(r.returncode == 0, "the probe ran: %r" % (r,))
    code, system, message = r.stderr.decode("utf-8").split("\n", 2)
    return r.stdout.decode("utf-8"), int(code), int(system), message


# --- the files ------------------------------------------------------------------------------

def readelf(*args):
    r = run(["readelf", "-W"] + list(args))
    check(r.returncode == 0, "readelf %s: %s" % (args, r.stderr.decode()))
    return r.stdout.decode()


def elf(so, archive, tool):
    """Only the API's names exported, in their version node; the soname; the programs' hardening;
    nothing needed that the console tool does not need."""
    symbols = re.findall(r"^\s*\d+:\s+\w+\s+\d+\s+(\w+)\s+(\w+)\s+\w+\s+(\w+)\s+(\S+)", readelf("--dyn-syms", so), re.M)
    exported = sorted(name for kind, bind, ndx, name in symbols if ndx != "UND" and bind in ("GLOBAL", "WEAK")
                      and kind != "OBJECT" or (ndx != "UND" and kind == "OBJECT" and bind != "LOCAL"))
    check(sorted(n for names in NODES.values() for n in names) == sorted(API),
          "the version script's nodes hold the header's functions: %s, %s" % (NODES, API))
    check(exported == sorted(["%s@@%s" % (n, node) for node, names in NODES.items() for n in names] + list(NODES)),
          "exports the header's functions alone, each in its node: %s" % exported)
    dynamic = readelf("-d", so)
    check("Library soname: [libtarnik-hwid.so.1]" in dynamic, "soname libtarnik-hwid.so.1: %s" % dynamic)
    check(re.search(r"\(FLAGS\)\s+BIND_NOW", dynamic) and "TEXTREL" not in dynamic, "bound now, no text relocations")
    segments = readelf("-l", so)
    check("GNU_RELRO" in segments and re.search(r"GNU_STACK .* RW ", segments), "read-only relocations, no executable stack")
    needed = lambda path: set(re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", readelf("-d", path)))
    check(needed(so) <= needed(tool) | {"libgcc_s.so.1"}, "needs what the tool needs: %s" % sorted(needed(so)))
    defined = re.findall(r"^[0-9a-f]+ (\w) (\S+)$", run(["nm", "--defined-only", "-g", archive]).stdout.decode(), re.M)
    check(sorted(defined) == sorted(("T", n) for n in API),
          "the archive's global symbols are the header's functions alone: %s" % sorted(defined))
    check(len(readelf("-h", archive).split("ELF Header:")) == 2, "the archive is one object")
    symbols_text = readelf("-s", so)
    check("__stack_chk_fail" in symbols_text, "stack protector in the shared library")


# The core's functions the clash program defines again, as the unsealed archive names them.
CLASHING = {"tarnik::GetCPUID1()": "_ZN6tarnik9GetCPUID1Ev",
            "tarnik::GetHWID()": "_ZN6tarnik7GetHWIDB5cxx11Ev",
            "tarnik::StrToHex(std::string_view)": "_ZN6tarnik8StrToHexB5cxx11ESt17basic_string_viewIcSt11char_traitsIcEE",
            "tarnik::GetStrHashMD5(std::string_view)":
                "_ZN6tarnik13GetStrHashMD5B5cxx11ESt17basic_string_viewIcSt11char_traitsIcEE"}
OWN_ANSWERS = ["42", "the program's own GetHWID", "the program's own StrToHex(ab)", "the program's own GetStrHashMD5"]


def clash(cxx, include, version_include, unsealed, archive, shared, tool, *emulator):
    """A program that defines functions of the core's names again, or an MD5Update of its own,
    links with the archive and with the shared library, and both its own functions and the
    library's HWID answer right. The same programs with the archive as it was before it was sealed
    are shown beside, for the record. A cross build's programs run under its EMULATOR."""
    emulator = list(emulator)
    names = set(re.findall(r"^[0-9a-f]+ [TW] (\S+)$", run(["nm", "--defined-only", "-g", unsealed]).stdout.decode(), re.M))
    check(set(CLASHING.values()) <= names, "the core defines the names the program takes: %s"
          % sorted(set(CLASHING.values()) - names))
    hwid = run(emulator + [tool]).stdout.decode()
    source = os.path.join(HERE, "clash.cpp")
    with tempfile.TemporaryDirectory(prefix="tarnik-clash-") as work:
        for variant, flags, answers in (("four names", [], OWN_ANSWERS),
                                        ("GetCPUID1 alone", ["-DTARNIK_CLASH_CPUID_ONLY"], OWN_ANSWERS[:1]),
                                        ("MD5Update of its own", ["-DTARNIK_CLASH_MD5"], [])):
            for which, link in (("unsealed archive (before)", [unsealed, "-lmd"]), ("sealed archive", [archive]),
                                ("shared library", ["-L", os.path.dirname(shared), "-ltarnik-hwid",
                                                    "-Wl,-rpath," + os.path.dirname(shared)])):
                program = os.path.join(work, "clash")
                built = run([cxx, "-std=c++17", "-I", include, "-I", version_include] + flags
                            + [source] + link + ["-o", program])
                if built.returncode != 0:
                    got = "does not link: " + next((line for line in built.stderr.decode().splitlines()
                                                    if "multiple definition" in line), built.stderr.decode()[-300:])
                else:
                    r = run(emulator + [program])
                    got = "exit %d: %r" % (r.returncode, r.stdout.decode())
                print("%s, %s: %s" % (variant, which, got))
                if "before" not in which:
                    check(built.returncode == 0, "%s: %s" % (variant, built.stderr.decode()[-2000:]))
                    check(r.returncode == 0 and r.stdout.decode() == hwid + "".join(a + "\n" for a in answers),
                          "%s: the tool's HWID %s and the program's own answers: %r" % (variant, hwid.strip(), r.stdout))
                os.path.exists(program) and os.unlink(program)


def cloexec(probe_path):
    """Every file the library opens is opened with O_CLOEXEC: a program that links it may fork and
    exec from another thread meanwhile, and the child must not inherit our descriptors."""
    if not shutil.which("strace"):
        skip("strace is not installed (Debian package strace)")
    with tempfile.TemporaryDirectory(prefix="tarnik-cloexec-") as work:
        log = os.path.join(work, "calls")
        # LeakSanitizer (the sanitize build) cannot work under ptrace; the other checks can.
        # openat: the C library opens by it; the sanitizers' runtime (the sanitize build) reads its
        # /proc/self files by raw open calls of its own.
        r = run(["strace", "-f", "-e", "trace=openat,openat2", "-o", log, probe_path, "record"],
                env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        if r.returncode != 0 and b"ptrace" in r.stderr:
            skip("strace cannot trace here: %s" % r.stderr.decode()[-200:])
        check(r.returncode == 0, "strace %s record: %r" % (probe_path, r.stderr[-500:]))
        with open(log) as f:
            calls = [line for line in f if re.search(r'openat2?\(', line) and "= -1" not in line]
    check(any('"/sys/' in line for line in calls), "the record read no file of /sys")
    leaky = [line.strip() for line in calls if "O_CLOEXEC" not in line]
    check(not leaky, "opened without O_CLOEXEC:\n" + "\n".join(leaky))
    print("%d files opened (%d of /sys), each with O_CLOEXEC" % (len(calls), sum('"/sys/' in l for l in calls)))


# --- this machine ---------------------------------------------------------------------------

def library_message(tool_stderr, path, what="record"):
    """The tool's message about a record file, as the library words it without the file."""
    text = tool_stderr.decode("utf-8")
    check(text.startswith(PROGRAM) and text.endswith("\n"), "the tool's message: %r" % text)
    return text[len(PROGRAM):-1].replace("the %s '%s' " % (what, path), "the %s " % what)


def agrees(what, lib, tool, tool_args, path=None, what_record="record"):
    """A comparison's library answer against the tool's run: outcome, JSON, message."""
    out, code, system, message = lib
    r = run([tool] + tool_args)
    expected_code = {0: OK, 3: DIFFERENT, 2: E_RECORD}.get(r.returncode)
    check(code == expected_code, "%s: code %d, the tool's exit %d (%r)" % (what, code, r.returncode, r.stderr))
    if code == E_RECORD:
        which = path if isinstance(path, str) else None
        expected = r.stderr.decode("utf-8")[len(PROGRAM):-1]
        for record_what, record_path in (path if isinstance(path, list) else [(what_record, which)]):
            expected = expected.replace("the %s '%s' " % (record_what, record_path), "the %s " % record_what)
        check(out == "" and message == expected, "%s: the tool's message %r, the library's %r" % (what, expected, message))
    else:
        check(out == r.stdout.decode("utf-8") and message == "", "%s: the tool's JSON" % what)


# The header's bit of each fact, by the key the comparison's JSON names it with.
FACT_BITS = {key: int(api.macros("TARNIK_HWID_FACT_")["TARNIK_HWID_FACT_" + suffix].rstrip("u"), 16)
             for key, suffix in (("computer_name", "NAME"), ("processor", "PROCESSOR"),
                                 ("adapter_address", "ADAPTER"), ("volume_serial", "VOLUME"))}


def moved_facts(comparison):
    """The mask of the facts whose part of the HWID the comparison's JSON says moved."""
    return sum(FACT_BITS[c["fact"]] for c in json.loads(comparison)["changes"] if c["moves_hwid"])


def agrees_masked(what, masked, full):
    """The mask form of a comparison against its JSON form: the same code and message, and the
    facts the JSON says moved the HWID."""
    out, code, _, message = masked
    json_out, json_code, _, json_message = full
    check(code == json_code and message == json_message, "%s: the mask's call gave %d %r, the JSON's %d %r"
          % (what, code, message, json_code, json_message))
    expected = moved_facts(json_out) if code in (OK, DIFFERENT) else 0
    check(out == "%d\n" % expected and (expected == 0) == (code != DIFFERENT),
          "%s: the mask %r, the JSON's facts %d" % (what, out, expected))


def like_console(probe_path, tool, records, masks=True):
    """This machine: the library's answers are the tool's, byte for byte; with `masks`, the probe
    answers against-facts and compare-facts too, and their masks are the facts the JSON names."""
    hwid, code, _, message = probe(probe_path, "get")
    plain = run([tool])
    if plain.returncode == 1:
        check(code < 0 and message == plain.stderr.decode()[len(PROGRAM):-1], "the same failure: %s" % message)
    else:
        check(code == OK and hwid == plain.stdout.decode(), "HWID %r, the tool's %r" % (hwid, plain.stdout))
    record, code, _, _ = probe(probe_path, "record")
    as_json = run([tool, "--json"])
    check(record == as_json.stdout.decode("utf-8"), "the record is the tool's --json:\n%s\n%s" % (record, as_json.stdout))
    with tempfile.TemporaryDirectory(prefix="tarnik-library-") as work:
        own = os.path.join(work, "own.json")
        with open(own, "w") as f:
            f.write(record)
        for path in [own] + records:
            name = os.path.basename(path)
            full = probe(probe_path, "against", path)
            agrees("against %s" % name, full, tool, ["--against", path, "--json"], path)
            if masks:
                agrees_masked("against %s" % name, probe(probe_path, "against-facts", path), full)
            for old, new in ((path, own), (own, path), (path, path)):
                what = "compare %s %s" % (os.path.basename(old), os.path.basename(new))
                full = probe(probe_path, "compare", old, new)
                agrees(what, full, tool, ["--compare", old, new, "--json"], [("old record", old), ("new record", new)])
                if masks:
                    agrees_masked(what, probe(probe_path, "compare-facts", old, new), full)
    print("%d records against this machine and compared both ways: the tool's answers, and the masks of the"
          " facts its JSON says moved" % (len(records) + 1))


# --- other languages -----------------------------------------------------------------------

BINDINGS = os.path.join(design.ROOT, "library", "bindings")
HERE = os.path.dirname(os.path.abspath(__file__))


def other_language(libdir, tool, build, program, needs):
    """BUILD(work) compiles the program into work, PROGRAM(work) runs it: it prints the tool's
    HWID and the version."""
    for command, package in needs:
        if not shutil.which(command):
            skip("%s is not installed (Debian package %s)" % (command, package))
    with tempfile.TemporaryDirectory(prefix="tarnik-bindings-") as work:
        for step in build(work):
            r = run(step, cwd=work, timeout=300)
            check(r.returncode == 0, "%s: %s" % (" ".join(step), (r.stdout + r.stderr).decode()[-2000:]))
        r = run(program(work), env=dict(os.environ, LD_LIBRARY_PATH=libdir))
        print(r.stdout.decode(), end="")
        check(r.returncode == 0 and r.stdout.decode() == run([tool]).stdout.decode() + BINDINGS_SAY,
              "the tool's HWID, the version and a code's name: exit %d, %r %r" % (r.returncode, r.stdout, r.stderr))


# Each language's program with the declarations of library/bindings/: (name, the commands that
# build it into WORK against the library in LIBDIR, the command that runs it, what it needs).
BINDING_PROGRAMS = [
    ("pascal", lambda libdir, work: [["fpc", "-Mdelphi", "-Fu" + BINDINGS, "-Fl" + libdir, "-FE" + work, "-FU" + work,
                                      "-ohwid_pascal", os.path.join(HERE, "hwid_pascal.pas")]],
     lambda work: [os.path.join(work, "hwid_pascal")], [("fpc", "fpc")]),
    ("csharp", lambda libdir, work: [["mcs", "-out:" + os.path.join(work, "hwid_csharp.exe"),
                                      os.path.join(BINDINGS, "TarnikHWID.cs"), os.path.join(HERE, "HwidCSharp.cs")]],
     lambda work: ["mono", os.path.join(work, "hwid_csharp.exe")], [("mcs", "mono-mcs"), ("mono", "mono-runtime")]),
]
# The package that holds libtarnik-hwid.so.1 alone.
RUNTIME_PACKAGE = "libtarnik-hwid1"
# What the programs print after the HWID.
BINDINGS_SAY = design.VERSION + "\nTARNIK_HWID_E_NO_ADAPTER\n"


def declarations():
    """Each declaration file declares the header's functions, each once, for both systems: C#'s
    Windows class from tarnik-hwid.dll with StdCall and its Linux class from the runtime package's
    libtarnik-hwid.so.1; Pascal's from tarnik-hwid.dll on Windows, stdcall. (Their Windows form
    cannot run here: Debian has no .NET runtime for Windows under Wine and no Free Pascal for
    Windows; the DLL's own exports are held against the header by the executables test.)"""
    with open(os.path.join(BINDINGS, "TarnikHWID.cs"), encoding="utf-8") as f:
        cs = f.read()
    for system, library in (("Windows", "tarnik-hwid.dll"), ("Linux", "libtarnik-hwid.so.1")):
        body = re.search(r"static class %s\s*\{(.*?)\n    \}" % system, cs, re.S)
        check(body and 'const string Library = "%s";' % library in body.group(1), "C#: the %s class loads %s" % (system, library))
        names = re.findall(r"\bextern \S+ (tarnik_hwid_\w+)\(", body.group(1))
        check(sorted(names) == sorted(API), "C#: the %s class declares the header's functions: %s" % (system, names))
        imports = re.findall(r"\[DllImport\(([^)]*)\)\]", body.group(1))
        check(len(imports) == len(API) and all(i == ("Library, CallingConvention = Call" if system == "Windows" else "Library")
                                               for i in imports), "C#: %s's imports %s" % (system, sorted(set(imports))))
    check("const CallingConvention Call = CallingConvention.StdCall;" in cs, "C#: StdCall on Windows")
    public = re.findall(r"^    public static \S+ (tarnik_hwid_\w+)\(", cs, re.M)
    check(sorted(public) == sorted(API), "C#: TarnikHWID's own methods are the header's functions: %s" % public)
    with open(os.path.join(BINDINGS, "TarnikHWID.pas"), encoding="utf-8") as f:
        pas = f.read()
    check(re.search(r"\{\$IFDEF MSWINDOWS\}\s*TarnikHWIDLibrary = 'tarnik-hwid.dll';", pas), "Pascal: tarnik-hwid.dll on Windows")
    declared = re.findall(r"^(?:function|procedure) (tarnik_hwid_\w+)\b(.*?)\bexternal (\w+);", pas, re.M | re.S)
    names = [name for name, rest, library in declared if library == "TarnikHWIDLibrary" and rest.rstrip().endswith("stdcall;")
             and not re.search(r"\b(function|procedure)\b", rest)]
    check(sorted(names) == sorted(API), "Pascal: the header's functions, stdcall, from TarnikHWIDLibrary: %s" % names)
    print("C# and Pascal declare the %d functions of the header for Windows and Linux" % len(API))


def bindings_table(libdir, tool):
    return [(name, functools.partial(other_language, libdir, tool, functools.partial(build, libdir), program, needs))
            for name, build, program, needs in BINDING_PROGRAMS] + [("declarations", declarations)]


# --- ThreadSanitizer -----------------------------------------------------------------------

def tsan(source, build, old, new):
    """The thread test under ThreadSanitizer, against the shared library and the archive."""
    flags = "-fsanitize=thread -fno-omit-frame-pointer"
    with tempfile.TemporaryDirectory(prefix="tarnik-tsan-probe-") as work:
        probe_c = os.path.join(work, "probe.c")
        with open(probe_c, "w") as f:
            f.write("#include <pthread.h>\nstatic void *f(void *p) { return p; }\n"
                    "int main(void) { pthread_t t; pthread_create(&t, 0, f, 0); return pthread_join(t, 0); }\n")
        built = run(["cc"] + flags.split() + [probe_c, "-o", os.path.join(work, "probe"), "-lpthread"])
        if built.returncode != 0:
            skip("the compiler cannot build with ThreadSanitizer here: %s" % built.stderr.decode()[-300:])
        ran = run([os.path.join(work, "probe")])
        if ran.returncode != 0:
            skip("ThreadSanitizer cannot run on this kernel: %s" % ran.stderr.decode()[-300:])
    configure = ["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                 "-DCMAKE_C_FLAGS=" + flags, "-DCMAKE_CXX_FLAGS=" + flags,
                 "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread", "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread",
                 "-DTARNIK_UI=OFF", "-DTARNIK_BENCH=OFF", "-DTARNIK_TESTS=ON"]
    for step in (configure, ["cmake", "--build", build, "--target", "library_api_shared", "library_api_static"]):
        r = run(step, timeout=600)
        check(r.returncode == 0, "%s: %s" % (" ".join(step[:3]), (r.stdout + r.stderr).decode()[-2000:]))
    env = dict(os.environ, TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1")
    for kind in ("shared", "static"):
        r = run([os.path.join(build, "tests", "library", "library_api_" + kind), "threads", "8", "10", old, new],
                timeout=600, env=env)
        print(r.stdout.decode(), end="")
        check(r.returncode == 0, "%s under ThreadSanitizer: exit %d\n%s" % (kind, r.returncode, r.stderr.decode()[-4000:]))


# --- crafted machines -----------------------------------------------------------------------

def changed_fact(facts, key):
    """`facts` with `key` changed in the part of it the HWID takes."""
    f = dict(facts)
    if key == "computer_name":
        name = bytes.fromhex(f["computer_name_utf8_hex"])
        name = name[:2].ljust(2, b"x") + (b"RRRR" if name[2:6] == b"QQQQ" else b"QQQQ") + name[6:]
        f["computer_name_utf8_hex"], f["computer_name"] = name.hex().upper(), name.decode("utf-8", "replace")
    elif key == "processor":
        f["cpuid_eax"] = "%08X" % (int(f["cpuid_eax"], 16) ^ 0x00010000)  # its fourth digit
    elif key == "adapter_address":
        f["adapter_address"] = "02BBCCDDEEFF" if f["adapter_address"][2:12] == "AABBCCDDEE" else "02AABBCCDDEE"
    else:
        f["volume_serial"] = "%08X" % (int(f["volume_serial"], 16) ^ 0x00100000)  # its third digit
    return f


def fact_sets():
    """Each fact alone and every two of them."""
    keys = sorted(FACT_BITS, key=FACT_BITS.get)
    return [[k] for k in keys] + [[a, b] for i, a in enumerate(keys) for b in keys[i + 1:]]


def masks_inside(probe_path, own):
    """This machine's own record with facts changed, against the machine and compared with the
    record: [(facts, against-facts (out, code, message), compare-facts (...))]."""
    record = json.loads(own)
    answers = []
    with tempfile.TemporaryDirectory(prefix="tarnik-masks-") as work:
        own_path = os.path.join(work, "own.json")
        with open(own_path, "w") as f:
            f.write(own)
        for keys in fact_sets():
            facts = record["facts"]
            for key in keys:
                facts = changed_fact(facts, key)
            path = os.path.join(work, "-".join(keys) + ".json")
            with open(path, "w") as f:
                json.dump(console.with_hwid(dict(record, facts=facts)), f)
            against = probe(probe_path, "against-facts", path)
            compared = probe(probe_path, "compare-facts", own_path, path)
            answers.append((keys, [against[0], against[1], against[3]], [compared[0], compared[1], compared[3]]))
    return answers


def inside(name, probe_path, tool, host_if, host_index, masks="masks"):
    """In fresh namespaces: the machine set up, the library's and the tool's answers."""
    _, host, commands, _ = next(m for m in console.MACHINES if m[0] == name)
    console.craft(host, [c.format(host_if=host_if, host_index=host_index) for c in commands],
                  own_sysfs=name not in console.OWN_SYSFS_LEFT_OUT)
    report = {}
    for call, args in (("get", []), ("record", ["--json"])):
        out, code, system, message = probe(probe_path, call)
        r = run([tool] + args)
        report[call] = {"out": out, "code": code, "system": system, "message": message,
                        "tool_out": r.stdout.decode("utf-8"), "tool_rc": r.returncode,
                        "tool_err": r.stderr.decode("utf-8")}
    # Its own record, or where it has none a saved one, which then meets the machine's failure.
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        f.write(report["record"]["tool_out"] if report["record"]["tool_rc"] == 0 else open(SAVED).read())
    out, code, system, message = probe(probe_path, "against", f.name)
    r = run([tool, "--against", f.name, "--json"])
    report["against"] = {"out": out, "code": code, "system": system, "message": message,
                         "tool_out": r.stdout.decode("utf-8"), "tool_rc": r.returncode, "tool_err": r.stderr.decode("utf-8")}
    if masks == "masks":
        out, code, system, message = probe(probe_path, "against-facts", f.name)
        report["against_facts"] = {"out": out, "code": code, "message": message}
    os.unlink(f.name)
    if report["record"]["tool_rc"] == 0 and masks == "masks":
        report["masks"] = masks_inside(probe_path, report["record"]["tool_out"])
    print(json.dumps(report))


def machine(probe_path, tool, m, host_if, masks=True):
    name, host, _, adapter = m
    if name in console.OWN_SYSFS_LEFT_OUT and host_if is None:
        skip("this machine has no physical interface whose name and index to take")
    got = console.in_namespaces(__file__, "inside", name, probe_path, tool, *(host_if or ("", "")),
                                "masks" if masks else "no-masks")
    for call in ("get", "record", "against"):
        g = got[call]
        if g["tool_rc"] == 1:
            # The failure: the same code's message as the tool's, and (JSON) the same object.
            expected = g["tool_err"][len(PROGRAM):-1]
            check(g["code"] == (E_NO_ADAPTER if expected == design.NoAdapterMessage else E_SYSTEM)
                  and g["message"] == expected,
                  "%s %s: the tool said %r, the library %d %r" % (name, call, expected, g["code"], g["message"]))
            check(call == "get" and g["out"] == "" or g["out"] == g["tool_out"],
                  "%s %s: the failure's object is the tool's: %r / %r" % (name, call, g["out"], g["tool_out"]))
        else:
            check(g["code"] == {0: OK, 3: DIFFERENT}.get(g["tool_rc"]) and g["out"] == g["tool_out"] and g["message"] == "",
                  "%s %s: the tool's answer: %r, %r" % (name, call, g, g["tool_out"]))
    check((adapter is None) == (got["get"]["code"] == E_NO_ADAPTER), "%s: fails only without an adapter" % name)
    if not masks:
        return
    # The mask form: its own record the same; after a failure, the failure's code and no fact.
    masked, against = got["against_facts"], got["against"]
    check(masked["code"] == against["code"] and masked["message"] == against["message"]
          and masked["out"] == "0\n" and against["code"] != DIFFERENT,
          "%s: against-facts %r, against %d %r" % (name, masked, against["code"], against["message"]))
    if got["get"]["code"] == OK:
        for keys, *answers in got["masks"]:
            expected = sum(FACT_BITS[k] for k in keys)
            for call, (out, code, message) in zip(("against-facts", "compare-facts"), answers):
                check(code == DIFFERENT and out == "%d\n" % expected and message == "",
                      "%s: %s with %s changed: %d %r %r, expected the mask %d" % (name, call, "+".join(keys), code,
                                                                                  out, message, expected))
        print("%s: each fact changed alone and two at once: the masks of exactly those facts" % name)


def machine_table(probe_path, tool, masks=True):
    host_if = console.host_physical_interface()
    return [(m[0], functools.partial(machine, probe_path, tool, m, host_if, masks)) for m in console.MACHINES]


if __name__ == "__main__":
    sys.exit(console.main(__doc__, {
        "elf": lambda args: [("elf", functools.partial(elf, *args[:3]))],
        "clash": lambda args: [("clash", functools.partial(clash, *args))],
        "cloexec": lambda args: [("cloexec", functools.partial(cloexec, args[0]))],
        "like-console": lambda args: [("this-machine", functools.partial(like_console, args[0], args[1], args[2:]))],
        "machines": lambda args: machine_table(args[0], args[1]),
        "bindings": lambda args: bindings_table(args[0], args[1]),
        "tsan": lambda args: [("threads", functools.partial(tsan, *args[:4]))],
    }, inside={"inside": lambda args: inside(*args[:6])}))
