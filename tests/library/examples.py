#!/usr/bin/env python3
"""The library's examples as the documents write them, taken from the documents' own text (never a
copy), built as a reader builds them against this build's library and run beside the console tool.

  examples.py BUILD TOOL
      docs: every ```c block of the documents, linked with the shared library and with the static
            archive; the tolerance example against records with one and two facts changed; the
            ```python, ```pascal and ```csharp blocks with the module and the declarations
      man:  tarnik_hwid(3)'s EXAMPLE programs, and tarnik-hwid(1)'s EXAMPLES lines
      sdk:  the sdk read-me's C# lines and its Pascal declaration (the read-me's build lines run
            under Wine: library_wine_sdk)
"""
import functools
import json
import os
import re
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, ".."), os.path.join(HERE, "..", "docs")]
import console  # noqa: E402
import design  # noqa: E402
import documents  # noqa: E402
import library  # noqa: E402
from console import check, run, skip  # noqa: E402

SOURCE = design.ROOT
MAN3 = os.path.join(SOURCE, "resources", "linux", "tarnik_hwid.3.scd")
MAN1 = os.path.join(SOURCE, "resources", "linux", "tarnik-hwid.1.scd")
SDK_README = os.path.join(SOURCE, "library", "sdk-README.txt")


class Build:
    """This build's library as a reader's compiler and interpreters find it."""

    def __init__(self, build, tool):
        self.build, self.tool = os.path.abspath(build), tool
        self.includes = ["-I", os.path.join(SOURCE, "library"), "-I", os.path.join(self.build, "library", "include")]
        self.env = dict(os.environ, LD_LIBRARY_PATH=self.build, PYTHONPATH=os.path.join(SOURCE, "library", "python"))
        self.hwid = run([tool]).stdout.decode()
        self.record = run([tool, "--json"]).stdout.decode()
        check(re.fullmatch(r"[0-9A-F]{32}\n", self.hwid), "the tool's HWID: %r" % self.hwid)

    def c(self, text, work, name):
        """The C program TEXT built twice: with the shared library, and with the archive inside."""
        source = os.path.join(work, name + ".c")
        with open(source, "w") as f:
            f.write(text)
        programs = []
        for kind, link in (("shared", ["-L", self.build, "-ltarnik-hwid", "-Wl,-rpath," + self.build]),
                           ("archive", [os.path.join(self.build, "libtarnik-hwid.a"), "-lmd", "-lstdc++", "-lm"])):
            program = os.path.join(work, "%s-%s" % (name, kind))
            r = run(["cc", "-std=c11", "-Wall", "-Werror"] + self.includes + [source] + link + ["-o", program])
            check(r.returncode == 0, "%s (%s) does not build:\n%s" % (name, kind, r.stderr.decode()[-3000:]))
            programs.append((kind, program))
        return programs

    def records(self, work):
        """This machine's record, and the same with one fact and with two facts changed: paths."""
        own = json.loads(self.record)
        paths = {}
        for name, keys in (("own", []), ("one-changed", ["adapter_address"]),
                           ("two-changed", ["adapter_address", "volume_serial"])):
            facts = own["facts"]
            for key in keys:
                facts = library.changed_fact(facts, key)
            paths[name] = os.path.join(work, name + ".json")
            with open(paths[name], "w") as f:
                f.write(self.record if not keys else json.dumps(console.with_hwid(dict(own, facts=facts))))
        return paths


def ran(argv, env=None, cwd=None):
    r = run(argv, env=env, cwd=cwd, timeout=300)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


# --- the documents ---------------------------------------------------------------------------

def docs_c(b):
    """Each ```c block is a whole program: it builds with both forms of the library; one that
    reads no record prints the HWID; the tolerance example accepts this machine against its own
    record and against one with one fact changed, and refuses it with two."""
    blocks = documents.blocks("c")
    check(blocks, "the documents have no ```c block")
    with tempfile.TemporaryDirectory(prefix="tarnik-examples-") as work:
        records = b.records(work)
        for block in blocks:
            name = "example-%d" % block.line
            for kind, program in b.c(block.text, work, name):
                what = "%s (%s)" % (block.where, kind)
                if "argv[1]" not in block.text:
                    code, out, err = ran([program])
                    check(code == 0 and out.split("\n")[0] + "\n" == b.hwid, "%s: exit %d, %r %r" % (what, code, out, err))
                    print("%s: %s" % (what, out.split("\n")[0]))
                    continue
                for record, exit_status, said in (("own", 0, "accepted: the same HWID"),
                                                  ("one-changed", 0, "accepted: one fact changed"),
                                                  ("two-changed", 1, "refused: 2 facts changed")):
                    code, out, err = ran([program, records[record]])
                    check((code, out) == (exit_status, said + "\n"),
                          "%s with the record %s: exit %d, %r %r" % (what, record, code, out, err))
                    print("%s %s.json: %s" % (what, record, said))


def docs_python(b):
    """Each ```python block under the interpreter, the module and the library found as installed."""
    for block in documents.blocks("python"):
        code, out, err = ran([sys.executable, "-c", block.text], env=b.env)
        check(code == 0 and out.startswith(b.hwid), "%s: exit %d, %r %r" % (block.where, code, out, err))
        print("%s: %s" % (block.where, out.strip().replace("\n", " | ")))


def other_language(b, language, build, program, needs):
    for command, package in needs:
        if not shutil.which(command):
            skip("%s is not installed (Debian package %s)" % (command, package))
    blocks = documents.blocks(language)
    check(blocks, "the documents have no ```%s block" % language)
    for block in blocks:
        with tempfile.TemporaryDirectory(prefix="tarnik-examples-") as work:
            for step in build(block.text, work):
                code, out, err = ran(step, cwd=work)
                check(code == 0, "%s: %s: %s" % (block.where, " ".join(step), (out + err)[-2000:]))
            code, out, err = ran(program(work), env=b.env, cwd=work)
            check(code == 0 and out == b.hwid, "%s: exit %d, %r %r" % (block.where, code, out, err))
            print("%s: %s" % (block.where, out.strip()))


def written(work, name, text):
    with open(os.path.join(work, name), "w") as f:
        f.write(text)
    return os.path.join(work, name)


def pascal_steps(b, text, work):
    return [["fpc", "-Mdelphi", "-Fu" + library.BINDINGS, "-Fl" + b.build, "-FE" + work, "-FU" + work, "-oapp",
             written(work, "app.pas", text)]]


def csharp_steps(text, work):
    return [["mcs", "-out:" + os.path.join(work, "app.exe"), written(work, "app.cs", text),
             os.path.join(library.BINDINGS, "TarnikHWID.cs")]]


# --- the manual pages ------------------------------------------------------------------------

def section(path, title):
    """A section of a manual page's source, up to the next one."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    found = re.search(r"^# %s\n(.*?)(?=^# )" % title, text, re.M | re.S)
    check(found, "%s has no %s" % (os.path.basename(path), title))
    return found.group(1)


def man3(b):
    """tarnik_hwid(3)'s EXAMPLE: each program built and run (the escapes scdoc reads, \\\\, undone)."""
    blocks = [t.replace("\\\\", "\\") for t in re.findall(r"^```\n(.*?)^```$", section(MAN3, "EXAMPLE"), re.M | re.S)]
    c = [t for t in blocks if t.startswith("#include")]
    python = [t for t in blocks if t.startswith("import tarnik_hwid")]
    check(len(c) == 3 and len(python) == 1, "tarnik_hwid(3): %d C and %d Python examples, not 3 and 1" % (len(c), len(python)))
    with tempfile.TemporaryDirectory(prefix="tarnik-man-") as work:
        records = b.records(work)
        for number, text in enumerate(c, 1):
            for kind, program in b.c(text, work, "man-%d" % number):
                what = "tarnik_hwid(3) example %d (%s)" % (number, kind)
                if "argc" in text:
                    for old, new, exit_status, said in (("own", "own", 0, "the same adapter"),
                                                        ("own", "one-changed", 1, "the network adapter changed")):
                        code, out, err = ran([program, records[old], records[new]])
                        check((code, out) == (exit_status, said + "\n"), "%s %s %s: exit %d, %r %r"
                              % (what, old, new, code, out, err))
                        print("%s %s.json %s.json: %s" % (what, old, new, said))
                    continue
                code, out, err = ran([program])
                expected = b.record + "facts changed: 0\n" if "tarnik_hwid_record" in text else b.hwid
                check(code == 0 and out == expected, "%s: exit %d, %r %r" % (what, code, out[-300:], err))
                print("%s: %s" % (what, out.strip().split("\n")[-1]))
        code, out, err = ran([sys.executable, "-c", python[0]], env=b.env)
        check(code == 0 and out == b.hwid.strip() + " 0\n", "tarnik_hwid(3)'s Python: exit %d, %r %r" % (code, out, err))
        print("tarnik_hwid(3)'s Python line: %s" % out.strip())


def man1(b):
    """tarnik-hwid(1)'s EXAMPLES: each command line run in order in one folder, the build's tool
    first on the search path; the vendor's records are the record the examples make."""
    lines = [l for l in section(MAN1, "EXAMPLES").splitlines() if l.startswith("tarnik-hwid")]
    check(lines, "tarnik-hwid(1) has no examples")
    env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(b.tool)) + os.pathsep + os.environ["PATH"])
    with tempfile.TemporaryDirectory(prefix="tarnik-man1-") as work:
        for line in lines:
            for name in re.findall(r"(\S+-record\.json)", line):
                if name != "hwid-record.json" and os.path.exists(os.path.join(work, "hwid-record.json")):
                    shutil.copyfile(os.path.join(work, "hwid-record.json"), os.path.join(work, name))
            code, out, err = ran(["sh", "-c", line], env=env, cwd=work)
            check(code == 0, "tarnik-hwid(1): %s: exit %d, %r" % (line, code, err))
            print("tarnik-hwid(1): %s: exit 0" % line)
        with open(os.path.join(work, "hwid.txt")) as f:
            check(f.read() == b.hwid, "tarnik-hwid > hwid.txt wrote another HWID")


# --- the sdk's read-me -----------------------------------------------------------------------

def sdk(b):
    """The read-me's C# lines inside a Main of their own, with TarnikHWID.cs (on Linux: the file
    picks libtarnik-hwid.so.1); its Pascal declaration is TarnikHWID.pas's, as written there."""
    with open(SDK_README, encoding="utf-8") as f:
        text = f.read()
    pascal = re.search(r"^  (function tarnik_hwid_get\(.*?external TarnikHWIDLibrary;)$", text, re.M | re.S)
    check(pascal, "the read-me shows no Pascal declaration of tarnik_hwid_get")
    with open(os.path.join(library.BINDINGS, "TarnikHWID.pas"), encoding="utf-8") as f:
        unit = " ".join(f.read().split())
    check(" ".join(pascal.group(1).split()) in unit, "the read-me's Pascal line is not TarnikHWID.pas's: %s" % pascal.group(1))
    csharp = text[text.index("\nC#:"):]
    lines = [l[2:] for l in csharp.splitlines() if l.startswith("  ")]
    check(lines, "the read-me has no C# lines")
    program = "using System;\nstatic class Sdk\n{\n    static int Main()\n    {\n%s\n        return 0;\n    }\n}\n" % "\n".join(
        "        " + l for l in lines)
    other_language_text(b, program, csharp_steps, lambda work: ["mono", os.path.join(work, "app.exe")],
                        [("mcs", "mono-mcs"), ("mono", "mono-runtime")], "sdk-README.txt's C#")


def other_language_text(b, text, build, program, needs, what):
    for command, package in needs:
        if not shutil.which(command):
            skip("%s is not installed (Debian package %s)" % (command, package))
    with tempfile.TemporaryDirectory(prefix="tarnik-examples-") as work:
        for step in build(text, work):
            code, out, err = ran(step, cwd=work)
            check(code == 0, "%s: %s: %s" % (what, " ".join(step), (out + err)[-2000:]))
        code, out, err = ran(program(work), env=b.env, cwd=work)
        check(code == 0 and out == b.hwid, "%s: exit %d, %r %r" % (what, code, out, err))
        print("%s: %s" % (what, out.strip()))


def table(args):
    b = Build(*args[:2])
    return [("docs-c", functools.partial(docs_c, b)),
            ("docs-python", functools.partial(docs_python, b)),
            ("docs-pascal", functools.partial(other_language, b, "pascal", functools.partial(pascal_steps, b),
                                              lambda work: [os.path.join(work, "app")], [("fpc", "fpc")])),
            ("docs-csharp", functools.partial(other_language, b, "csharp", csharp_steps,
                                              lambda work: ["mono", os.path.join(work, "app.exe")],
                                              [("mcs", "mono-mcs"), ("mono", "mono-runtime")])),
            ("man3", functools.partial(man3, b)),
            ("man1", functools.partial(man1, b)),
            ("sdk", functools.partial(sdk, b))]


if __name__ == "__main__":
    sys.exit(console.main(__doc__, {"all": table}))
