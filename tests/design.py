"""The product's own values for the tests, read where the programs take them from: the window's
design values and texts from ui/FormDesign.h, the identifier's failure texts from
identifier/AdapterList.h, the project's name, the version and the application title from the top
CMakeLists.txt; and the keys that copy the HWID from the window's field, which every window's
tests press. A change there reaches the tests without another edit.

  import design
  design.Caption, design.LabelText, design.ClientWidth, design.VERSION, design.APP_TITLE ...
"""

import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def _constants(path):
    """`inline constexpr char Name[] = "text";` and `inline constexpr int Name = 12;` of a header."""
    text = _read(path)
    values = {name: bytes(value, "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")
              for name, value in re.findall(r'inline constexpr char (\w+)\[\] =\s*"((?:[^"\\]|\\.)*)";', text)}
    values.update({name: int(value) for name, value in re.findall(r"inline constexpr int (\w+) = (-?\d+);", text)})
    return values


globals().update(_constants("ui/FormDesign.h"))
globals().update(_constants("identifier/AdapterList.h"))

_project = re.search(r'project\((\w+) VERSION ([\d.]+) DESCRIPTION "([^"]*)"', _read("CMakeLists.txt"))
PROGRAM_NAME, VERSION, APP_TITLE = _project.groups()
HOMEPAGE_URL = re.search(r'project\(\w+ [^)]*HOMEPAGE_URL "([^"]+)"', _read("CMakeLists.txt")).group(1)
STYLE_NOT_FOUND = f"Style '{StyleName}' not found"  # noqa: F821 (read from FormDesign.h above)

# Keys that put the HWID on the clipboard from the focused field: (what, xdotool keys).
COPY_KEYS = [
    ("End, Ctrl+A, Ctrl+C", ["End", "ctrl+a", "ctrl+c"]),  # End deselects; Ctrl+A selects all again
    ("Ctrl+Insert", ["ctrl+Insert"]),
    ("Enter", ["Return"]),
    ("Space", ["space"]),
    ("Copy in the field's menu", ["Menu", "c"]),
]
