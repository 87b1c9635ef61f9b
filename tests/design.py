"""The product's own values for the tests.

The texts the product shows or declares are written here once, exactly as they must read, and
never taken from the sources or the build: a text derived from another can drift with it, and a
test comparing the product with itself would not see that. They are checked in the running
programs (the window scenarios of both platforms: caption, label, failure and style dialogs), in
the Windows executables' version block and manifest (pe_checks.py), in the console tool's
--version and records, and in the packages.

The window's design values (sizes, fonts), the identifier's failure texts and the screen reader's
names are read where the programs take them from (ui/FormDesign.h,
identifier/AdapterLimits.h, identifier/AdapterInfoWalk.h), and
so are the product's own tables that the tests go by: the facts' labels and keys
(identifier/HWIDInformation.h) and the hypervisor vendors' address blocks (cli/Warnings.cpp); a
test that needs one reads it here, never a copy of its own. The keys that copy the HWID from the
window's field are here too: every window's tests press them.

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


def _table(path, name, row):
    """The rows of the array NAME (`... NAME[] = { ... };`) in a source file, each the groups of
    the regular expression ROW; an error when there is no such array or no row in it."""
    body = re.search(r"\b%s\[\] = \{(.*?)\n\};" % name, _read(path), re.S)
    rows = re.findall(row, body.group(1)) if body else []
    if not rows:
        raise RuntimeError(f"{path} has no table {name} of rows like {row}")
    return rows


globals().update(_constants("ui/FormDesign.h"))
globals().update(_constants("identifier/AdapterLimits.h"))
globals().update(_constants("identifier/AdapterInfoWalk.h"))
# The product's own tables, read when a test first asks for one (a table that cannot be read fails
# the tests that use it, not every test):
_TABLES = {
    # The four facts in the order the HWID joins them: {key in --json and the list of changes:
    # label in --explain and the report of changes}.
    "FACT_LABELS": lambda: {key: label for label, key in _table(
        "identifier/HWIDInformation.h", "HWIDSlices", r'\{Fact::\w+, "([^"]+)", "([^"]+)"')},
    # The address blocks that mark a hypervisor's virtual adapter: {first three bytes: vendor}.
    "HYPERVISOR_BLOCKS": lambda: dict(_table(
        "cli/Warnings.cpp", "HypervisorBlocks", r'\{"([0-9A-F]{6})", "([^"]+)"\}')),
}


def __getattr__(name):
    if name not in _TABLES:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    globals()[name] = _TABLES[name]()
    return globals()[name]


# --- the texts, exactly -------------------------------------------------------------------
APP_TITLE = "Get my TARNIK ID"             # the application title: failure reports' caption
Caption = "Get my TARNIK-ID"               # the window's own caption
LabelText = "Скопировано в буфер обмена"  # the caption under the HWID
StyleName = "Glossy"                       # the style applied at start and declared in its data
STYLE_NOT_FOUND = "Style '%s' not found" % StyleName
PROGRAM_NAME = "GetMyTARNIK_ID"            # file description and product name
INTERNAL_NAME = "Get My TARNIK ID"         # the version block's internal name ("My")
VERSION = "1.0.0.0"                        # file and product version, fixed part and texts
# The Debian packages, in name order: the window, the library's development files, runtime and
# Python module, the console tool.
DEBIAN_PACKAGES = ["get-my-tarnik-id", "libtarnik-hwid-dev", "libtarnik-hwid1", "python3-tarnik-hwid", "tarnik-hwid"]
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
