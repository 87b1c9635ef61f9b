"""The project's documents as the tests read them: which files they are, their text, and their
fenced blocks with the marks a document puts on them.

A block names its language after the opening fence (```sh, ```text, ```c ...). Shell blocks
(`sh`) are run as written by the docs_blocks test, unless an HTML comment on the line right above
the fence (several may be stacked) says otherwise:

    <!-- test: not run: REASON -->      not run here; REASON is shown in the test's report
    <!-- test: run by NAME[: WHY] -->   the test NAME (or `make TARGET`) runs it as written
    <!-- test: exit N -->               its exit status is N, not 0
    <!-- test: files A B -->            run after A and B are copied from tests/docs/files/

Code examples (c, python, csharp, pascal, js ...) are run by the test of their language named in
RUNNERS, which takes them with blocks(LANGUAGE).
"""

import glob
import os
import re

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The documents a reader finds at the top of the tree, the README first.
MARKDOWN = ["README.md", "CONTRIBUTING.md", "CHANGELOG.md", "LICENSE.md"]
# Read-mes in Markdown elsewhere, shipped or read where they are.
OTHER_MARKDOWN = ["bench/README.md", "node/README.md"]

SHELL = "sh"
# Blocks that show what a reader sees or writes, not commands: never run.
NOT_COMMANDS = {"text", "ini", "json"}
# Example languages and the test that compiles and runs each language's blocks.
RUNNERS = {"js": "node_linux", "c": "library_examples", "python": "library_examples", "pascal": "library_examples",
           "csharp": "library_examples", "cmake": "library_clean_root"}

FENCE = re.compile(r"^```([\w+-]*)\s*$")
MARK = re.compile(r"^<!--\s*test:\s*(.*?)\s*-->\s*$")
MARK_FORMS = {
    "not run": re.compile(r"^not run:\s*(\S.*)$"),
    "run by": re.compile(r"^run by\s+([^:]*[^:\s])(?::\s*(.*))?$"),
    "exit": re.compile(r"^exit\s+(\d+)$"),
    "files": re.compile(r"^files\s+(\S.*)$"),
}


class Malformed(Exception):
    """A document's block or mark that cannot be read: the message names the document and line."""


class Block:
    def __init__(self, document, line, language, text, marks):
        self.document, self.line, self.language, self.text, self.marks = document, line, language, text, marks

    @property
    def where(self):
        return f"{self.document}:{self.line}"

    def __repr__(self):
        return f"<{self.language} block {self.where}>"


def markdown():
    """Every Markdown document of the tree (the root's, docs/ and the other read-mes), as paths
    from the source."""
    docs = sorted(os.path.relpath(p, SOURCE) for p in glob.glob(os.path.join(SOURCE, "docs", "*.md")))
    names = MARKDOWN + docs + OTHER_MARKDOWN
    return [name for name in names if os.path.exists(os.path.join(SOURCE, name))]


def read(name):
    with open(os.path.join(SOURCE, name), encoding="utf-8") as f:
        return f.read()


def joined():
    """All Markdown documents as one text, for checks that a command is written once among them."""
    return "\n\n".join(read(name) for name in markdown())


def marks_of(name, number, comment):
    """The mark one `<!-- test: ... -->` line gives, as (key, value)."""
    for key, form in MARK_FORMS.items():
        found = form.match(comment)
        if found:
            value = found.group(1).strip()
            if key == "run by" and found.group(2):
                value = (value, found.group(2))
            return key, (int(value) if key == "exit" else value.split() if key == "files" else value)
    raise Malformed(f"{name}:{number}: a mark this test does not know: <!-- test: {comment} --> "
                    f"(known: {', '.join(MARK_FORMS)})")


def parse(name, text):
    """The fenced blocks of one document, with their marks."""
    lines = text.split("\n")
    found, i = [], 0
    while i < len(lines):
        fence = FENCE.match(lines[i])
        if not fence:
            if MARK.match(lines[i]) and not (i + 1 < len(lines) and (MARK.match(lines[i + 1]) or FENCE.match(lines[i + 1]))):
                raise Malformed(f"{name}:{i + 1}: a mark with no block right below it")
            i += 1
            continue
        start, language = i, fence.group(1)
        i += 1
        while i < len(lines) and lines[i] != "```":
            i += 1
        if i == len(lines):
            raise Malformed(f"{name}:{start + 1}: the block opened here is never closed")
        marks, above = {}, start - 1
        while above >= 0 and MARK.match(lines[above]):
            key, value = marks_of(name, above + 1, MARK.match(lines[above]).group(1))
            if key in marks:
                raise Malformed(f"{name}:{above + 1}: a second '{key}' mark on one block")
            if key == "run by" and isinstance(value, tuple):
                value, marks["why"] = value
            marks[key] = value
            above -= 1
        found.append(Block(name, start + 1, language, "\n".join(lines[start + 1:i]) + "\n", marks))
        i += 1
    return found


def blocks(language=None, names=None):
    """The fenced blocks of the documents (all of them, or `names`), of one language or all."""
    every = [b for name in (names or markdown()) for b in parse(name, read(name))]
    return [b for b in every if language is None or b.language == language]


def claimed(test):
    """The blocks a document says the test `test` runs as written."""
    return [b for b in blocks() if b.marks.get("run by") == test]
