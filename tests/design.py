"""The product's own values for the tests.

The texts the product shows or declares are written here once, exactly as they must read, and
never taken from the sources or the build: a text derived from another can drift with it, and a
test comparing the product with itself would not see that. They are checked in the running
programs (the window scenarios of both platforms: caption, label, failure and style dialogs), in
the Windows executables' version block and manifest (pe_checks.py), in the console tool's
--version and records, and in the packages.

The window's design values (sizes, fonts), the identifier's failure texts and the screen reader's
names are read where the programs take them from (ui/FormDesign.h, identifier/AdapterInfoWalk.h). The
keys that copy the HWID from the window's field are here too: every window's tests press them.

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
globals().update(_constants("identifier/AdapterInfoWalk.h"))

# --- the texts, exactly -------------------------------------------------------------------
APP_TITLE = "Get my TARNIK ID"             # the application title: failure reports' caption
Caption = "Get my TARNIK-ID"               # the window's own caption
LabelText = "Скопировано в буфер обмена"  # the caption under the HWID
StyleName = "Glossy"                       # the style applied at start and declared in its data
STYLE_NOT_FOUND = "Style '%s' not found" % StyleName
PROGRAM_NAME = "GetMyTARNIK_ID"            # file description and product name
INTERNAL_NAME = "Get My TARNIK ID"         # the version block's internal name ("My")
VERSION = "1.0.0.0"                        # file and product version, fixed part and texts
# The manifest's texts.
DPI_AWARE = "true/pm"
DPI_AWARENESS = "PerMonitorV2"
COMMON_CONTROLS = ("Microsoft.Windows.Common-Controls", "6.0.0.0", "win32")  # name, version, type
EXECUTION_LEVEL = "asInvoker"
HOMEPAGE_URL = re.search(r'project\(\w+ [^)]*HOMEPAGE_URL "([^"]+)"', _read("CMakeLists.txt")).group(1)

# Keys that put the HWID on the clipboard from the focused field: (what, xdotool keys).
COPY_KEYS = [
    ("End, Ctrl+A, Ctrl+C", ["End", "ctrl+a", "ctrl+c"]),  # End deselects; Ctrl+A selects all again
    ("Ctrl+Insert", ["ctrl+Insert"]),
    ("Enter", ["Return"]),
    ("Space", ["space"]),
    ("Copy in the field's menu", ["Menu", "c"]),
]
