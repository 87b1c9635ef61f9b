#!/usr/bin/env python3
"""Every fenced block of the documents: its language named, its marks readable and true (a test
a block says runs it exists), and every shell block that is not marked otherwise run as written,
each document's blocks in order in a folder of its own, with the build's programs first on the
search path, as a reader who follows the document would.

    blocks.py --build BUILD_DIR [forms|shell]

A failing block is named by its document and line. The report ends with the blocks run, those
run by another test and those not run, with the reasons the documents give.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]
import design  # noqa: E402
import documents  # noqa: E402
import harness  # noqa: E402
from harness import check  # noqa: E402

BLOCK_WAIT = 120  # seconds for one block; the slowest takes a second
FILES = os.path.join(HERE, "files")
EXAMPLES = {"c", "python", "csharp", "pascal", "js", "cpp", "cmake"}
# What the documents' blocks may be written in.
LANGUAGES = {documents.SHELL} | documents.NOT_COMMANDS | EXAMPLES
# Read-mes of another form that are shipped as they are: their command lines, and who runs them or
# why nobody does.
PLAIN_READMES = {
    "resources/windows/README.txt": [
        ("Get-FileHash {zip}", "not run: PowerShell needs a real Windows (Wine's powershell.exe is a stub that prints nothing)"),
        ("certutil -hashfile {zip} SHA256", "not run: a real Windows (Wine's certutil.exe is a stub that prints nothing)"),
        ("tarnik-hwid --explain", "run by cli_options (win32, win64): as written, by Wine's cmd in the tool's folder"),
        ("tarnik-hwid --json > hwid-record.json", "run by cli_options (win32, win64): as written, by Wine's cmd"),
    ],
    "library/sdk-README.txt": [
        ("x86_64-w64-mingw32-gcc example.c -I include -L win64 -ltarnik-hwid -o example.exe",
         "run by library_wine_sdk (win64): as written in the sdk folder, the example then run under Wine"),
        ("i686-w64-mingw32-gcc example.c -I include -L win32 -ltarnik-hwid -o example.exe",
         "run by library_wine_sdk (win32): as written in the sdk folder, the example then run under Wine"),
        ("i686-w64-mingw32-dlltool -d win32/tarnik-hwid.def -l libtarnik-hwid.dll.a", "run by library_wine_sdk (win32)"),
        ("x86_64-w64-mingw32-dlltool -d win64/tarnik-hwid.def -l libtarnik-hwid.dll.a", "run by library_wine_sdk (win64)"),
        ("cl /I include example.c win64\\tarnik-hwid.lib", "not run: Visual Studio's cl needs a real Windows; "
         "library_wine_sdk links the same tarnik-hwid.lib with lld-link"),
    ],
}


def known_tests(build):
    """The names of the build's ctest tests, and `make TARGET` for the Makefile's targets."""
    result = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True, text=True, timeout=60)
    check(result.returncode == 0, f"ctest --show-only in {build}: {result.stderr}")
    names = {t["name"] for t in json.loads(result.stdout)["tests"]}
    with open(os.path.join(documents.SOURCE, "Makefile")) as f:
        phony = re.search(r"^\.PHONY:(.*?)(?<!\\)$", f.read(), re.M | re.S).group(1)
    return names | {f"make {t}" for t in phony.replace("\\", " ").split()}


def forms(build):
    """Each block names a language this test knows, its marks are of the forms documents.py lists
    and fit the block, and a test or make target a mark names exists."""
    problems = []
    try:
        every = documents.blocks()
    except documents.Malformed as e:
        check(False, str(e))
    tests = known_tests(build)
    for b in every:
        if not b.language:
            problems.append(f"{b.where}: the block names no language (```sh for commands, ```text for what a "
                            f"program prints)")
        elif b.language not in LANGUAGES:
            problems.append(f"{b.where}: ```{b.language}: not a language of the documents ({', '.join(sorted(LANGUAGES))})")
        if "not run" in b.marks and "run by" in b.marks:
            problems.append(f"{b.where}: marked both 'not run' and 'run by'")
        if b.language != documents.SHELL and ({"exit", "files"} & set(b.marks)):
            problems.append(f"{b.where}: 'exit' and 'files' are for shell blocks run here")
        if b.language in documents.NOT_COMMANDS and b.marks:
            problems.append(f"{b.where}: a ```{b.language} block is never run; it needs no mark")
        if "run by" in b.marks and b.marks["run by"] not in tests:
            problems.append(f"{b.where}: it says '{b.marks['run by']}' runs it, and this build has no such test or "
                            f"make target")
        for name in b.marks.get("files", []):
            if not os.path.isfile(os.path.join(FILES, name)):
                problems.append(f"{b.where}: the file {name} it is given is not in tests/docs/files/")
    for language, runner in documents.RUNNERS.items():
        if runner not in tests:
            problems.append(f"tests/docs/documents.py: RUNNERS says {runner} runs the ```{language} blocks; no such test")
    for name, commands in PLAIN_READMES.items():
        text = documents.read(name)
        for command, _ in commands:
            if f"  {command}\n" not in text:
                problems.append(f"{name}: no longer holds the command line '{command}' this test reports as not run")
    check(not problems, "\n".join(problems))
    report(every)


# Documents a mistake in a mark or a fence makes, and what the reader must say of each.
MALFORMED = [
    ("an unclosed block", "text\n```sh\nls\n", "doc.md:2: the block opened here is never closed"),
    ("a mark of no known form", "<!-- test: skip it -->\n```sh\nls\n```\n", "doc.md:1: a mark this test does not know"),
    ("a mark with no reason", "<!-- test: not run: -->\n```sh\nls\n```\n", "doc.md:1: a mark this test does not know"),
    ("a mark above prose", "<!-- test: not run: later -->\n\n```sh\nls\n```\n", "doc.md:1: a mark with no block right below it"),
    ("a mark given twice", "<!-- test: exit 3 -->\n<!-- test: exit 2 -->\n```sh\nfalse\n```\n", "doc.md:1: a second 'exit' mark"),
    ("a mark at the end", "```sh\nls\n```\n<!-- test: exit 3 -->", "doc.md:4: a mark with no block right below it"),
]


def malformed():
    """The reader of the documents names the document and line of each mistake in a mark or fence,
    and reads marks stacked above a block."""
    for what, text, said in MALFORMED:
        try:
            documents.parse("doc.md", text)
            check(False, f"{what}: read without a word")
        except documents.Malformed as e:
            check(str(e).startswith(said), f"{what}: said {str(e)!r}, not {said!r}...")
    b, = documents.parse("doc.md", "x\n<!-- test: files a b -->\n<!-- test: run by t: why -->\n```sh\nls\n```\n")
    check((b.line, b.language, b.text, b.marks) == (4, "sh", "ls\n", {"files": ["a", "b"], "run by": "t", "why": "why"}),
          f"marks stacked above a block: {b.line} {b.language} {b.text!r} {b.marks}")


def anchors(name):
    """The anchors of a Markdown document's headings, as GitHub makes them."""
    found = set()
    for heading in re.findall(r"^#+ (.+)$", documents.read(name), re.M):
        slug = re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")
        found.add(slug)
    return found


def claims():
    """What the documents count or list of the tree is what the tree holds: the package lists'
    purposes, the packages make package makes, the parts of make bench."""
    problems = []
    contributing = documents.read("CONTRIBUTING.md").replace("\n", " ")
    listed = re.search(r"one for each purpose: ([^)]*)\)", contributing)
    listed = set(re.findall(r"`([\w-]+)`", listed.group(1))) if listed else set()
    purposes = {f[:-4] for f in os.listdir(os.path.join(documents.SOURCE, "scripts", "packages")) if f.endswith(".txt")}
    if listed != purposes:
        problems.append(f"CONTRIBUTING.md lists the purposes {sorted(listed)}; scripts/packages/ holds {sorted(purposes)}")
    package = [line for b in documents.blocks(documents.SHELL, ["CONTRIBUTING.md"])
               for line in b.text.splitlines() if line.startswith("make package ")]
    missing = [p for p in design.DEBIAN_PACKAGES if not package or p not in package[0].split("#")[-1]]
    if missing:
        problems.append(f"CONTRIBUTING.md: the make package line does not name {missing} "
                        f"(the packages it makes: design.DEBIAN_PACKAGES)")
    with open(os.path.join(documents.SOURCE, "bench", "run.sh")) as f:
        parts = re.findall(r"bench/(\w+)/run\.sh", f.read())
    bench = documents.read("bench/README.md")
    numbers = {3: "three", 4: "four", 5: "five", 6: "six", 7: "seven"}
    if f"runs {numbers.get(len(parts), len(parts))} parts" not in bench or any(f"`{p}/run.sh`" not in bench for p in parts):
        problems.append(f"bench/README.md: make bench runs {len(parts)} parts, {parts} (bench/run.sh)")
    # Each link between the documents finds its file, and its heading where it names one.
    for name in documents.markdown():
        for number, line in enumerate(documents.read(name).split("\n"), 1):
            for target in re.findall(r"\]\(([^)\s]+)\)", line):
                if re.match(r"^[a-z]+:", target):
                    continue  # an address elsewhere
                path, _, anchor = target.partition("#")
                linked = os.path.normpath(os.path.join(os.path.dirname(name), path)) if path else name
                if not os.path.exists(os.path.join(documents.SOURCE, linked)):
                    problems.append(f"{name}:{number}: the link {target} finds no file {linked}")
                elif anchor and linked.endswith(".md") and anchor not in anchors(linked):
                    problems.append(f"{name}:{number}: the link {target} finds no heading '#{anchor}' in {linked}")
    # The version is written once, in project(): a document names the files by a pattern.
    numbers = design.VERSION.split(".")
    written = re.compile(r"(?<![\d.])%s(\.%s)?(?![\d.]*\d)" % (re.escape(".".join(numbers[:3])), numbers[3]))
    for name in documents.markdown():
        if name == "CHANGELOG.md":
            continue  # each release's heading names its version
        for number, line in enumerate(documents.read(name).split("\n"), 1):
            if written.search(line):
                problems.append(f"{name}:{number}: writes the version {design.VERSION} (held in project() in "
                                f"CMakeLists.txt alone): name the files by a pattern, _*_ or <version>")
    check(not problems, "\n".join(problems))


def report(every):
    """What the documents' blocks are and who runs them, for the test's output and the closing note."""
    shell = [b for b in every if b.language == documents.SHELL]
    here = [b for b in shell if not {"not run", "run by"} & set(b.marks)]
    print(f"{len(every)} blocks in {len(documents.markdown())} documents; shell blocks: {len(shell)}, "
          f"{len(here)} run by this test")
    for key in ("run by", "not run"):
        for b in shell + [b for b in every if b.language in EXAMPLES]:
            if key in b.marks:
                why = f": {b.marks['why']}" if "why" in b.marks else ""
                print(f"  {b.where} ({b.language}): {key}{':' if key == 'not run' else ''} {b.marks[key]}{why}")
    for b in every:
        if b.language in EXAMPLES and not {"not run", "run by"} & set(b.marks):
            runner = documents.RUNNERS.get(b.language)
            print(f"  {b.where} ({b.language}): " + (f"run by {runner}" if runner else "NOT CHECKED: no runner registered "
                                                     "for its language in documents.RUNNERS"))
    for name, commands in PLAIN_READMES.items():
        for command, who in commands:
            print(f"  {name}: '{command}' {who}")


def shell(build):
    """Each shell block not marked otherwise, as written with bash -e, each document's blocks in
    order in one folder; its exit status the one it is marked with, else 0."""
    # The documents' commands read this machine's HWID, as a reader's would.
    here = subprocess.run([os.path.join(build, "tarnik-hwid")], capture_output=True, text=True, timeout=60)
    if here.returncode == design.EXIT_STATUSES["NoHWID"]:
        harness.skip(f"this machine has no HWID for the documents' commands to read: {here.stderr.strip()}")
    work = os.path.join(build, "tests", "docs", "work")
    shutil.rmtree(work, ignore_errors=True)
    env = {"PATH": f"{os.path.abspath(build)}:{os.environ.get('PATH', '/usr/bin:/bin')}", "LC_ALL": "C.UTF-8",
           "TERM": "dumb"}
    ran, failures = 0, []
    for name in documents.markdown():
        runnable = [b for b in documents.blocks(documents.SHELL, [name]) if not {"not run", "run by"} & set(b.marks)]
        if not runnable:
            continue
        folder = os.path.join(work, name.replace("/", "_"))
        os.makedirs(os.path.join(folder, "home"))
        for b in runnable:
            for given in b.marks.get("files", []):
                shutil.copy(os.path.join(FILES, given), folder)
            try:
                result = subprocess.run(["bash", "-e", "-c", b.text], cwd=folder, env=dict(env, HOME=os.path.join(folder, "home")),
                                        capture_output=True, text=True, timeout=BLOCK_WAIT)
            except subprocess.TimeoutExpired:
                failures.append(f"{b.where}: the block did not end within {BLOCK_WAIT} s:\n{b.text}")
                continue
            ran += 1
            wanted = b.marks.get("exit", 0)
            print(f"{b.where}: exit {result.returncode}: {b.text.strip().splitlines()[0]}")
            if result.returncode != wanted:
                failures.append(f"{b.where}: the block exited with {result.returncode}, the document expects {wanted}:\n"
                                f"{b.text}--- its standard error:\n{result.stderr}--- its standard output:\n{result.stdout}")
    check(not failures, "\n".join(failures))
    print(f"{ran} shell blocks run as written")


def readable(case):
    """A document the reader cannot read fails the case with the document and line, not a trace."""
    try:
        case()
    except documents.Malformed as e:
        check(False, str(e))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    cases = [("malformed", malformed), ("forms", lambda: forms(args.build)), ("claims", claims),
             ("shell", lambda: shell(args.build))]
    return harness.run(cases, only=args.cases, around=lambda name, case: readable(case))


if __name__ == "__main__":
    sys.exit(main())
