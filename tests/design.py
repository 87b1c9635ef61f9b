"""The product's own values for the tests.

The texts the product shows or declares are written here once, exactly as they must read, and
never taken from the sources or the build: a text derived from another can drift with it, and a
test comparing the product with itself would not see that. They are checked in the running
programs (the window scenarios of both platforms: caption, label, failure and style dialogs), in
the Windows executables' version block and manifest (packaging/pe_checks.py), in the console tool's
--version and records, and in the packages.

The window's design values (sizes, fonts), the identifier's failure texts and the screen reader's
names are taken from the build, and so are the product's own tables that the tests go by: the
facts' labels and keys and the hypervisor vendors' address blocks. The build writes them, as the
compiler reads them from the product's headers (ui/FormDesign.h, identifier/AdapterInfoWalk.h,
identifier/MachineFacts.h, records/Warnings.h), to design-values.json at the top of its folder
(tests/design_values.cpp); a test finds the file of the build folder it runs in (ctest runs it
there), or of TARNIK_BUILD. A test that needs one reads it here, never a copy of its own. The keys
that copy the HWID from the window's field are here too: every window's tests press them.

  import design
  design.Caption, design.LabelText, design.ClientWidth, design.VERSION, design.APP_TITLE ...

The version and the home page are the exception: written once, in project() in CMakeLists.txt,
and read from there. A check of a value says what it expected, what it got and where the value is
held: design.differs(NAME, got, what) gives that text, or None when they agree.
"""

import json
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
VALUES = "design-values.json"


def _read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def _build_values():
    """The values the build wrote: of the build folder above the working folder, or TARNIK_BUILD's."""
    folder = os.environ.get("TARNIK_BUILD")
    if not folder:
        folder = os.getcwd()
        while not os.path.exists(os.path.join(folder, "CMakeCache.txt")) and os.path.dirname(folder) != folder:
            folder = os.path.dirname(folder)
    path = os.path.join(folder, VALUES)
    try:
        with open(path, encoding="utf-8") as f:
            values = json.load(f)
    except OSError as error:
        raise RuntimeError(f"the design values the build writes cannot be read ({error}): run the test from its "
                           "build folder, as ctest does, or name the folder in TARNIK_BUILD") from error
    return dict(values["constants"], FACT_LABELS=values["FACT_LABELS"], HYPERVISOR_BLOCKS=values["HYPERVISOR_BLOCKS"],
                EXIT_STATUSES=values["EXIT_STATUSES"])


# Read when a test first asks for one of them: the texts below need no build.
def __getattr__(name):
    if name.startswith("__"):
        raise AttributeError(name)
    values = _build_values()
    for key, value in values.items():
        globals().setdefault(key, value)  # the texts written below stay as written
    if name not in values:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    return globals()[name]


# --- the texts, exactly -------------------------------------------------------------------
APP_TITLE = "Get my TARNIK ID"             # the application title: failure reports' caption
Caption = "Get my TARNIK-ID"               # the window's own caption
LabelText = "Скопировано в буфер обмена"  # the caption under the HWID
StyleName = "Glossy"                       # the style applied at start and declared in its data
STYLE_NOT_FOUND = "Style '%s' not found" % StyleName
PROGRAM_NAME = "GetMyTARNIK_ID"            # file description and product name
INTERNAL_NAME = "Get My TARNIK ID"         # the version block's internal name ("My")
# File and product version, fixed part and texts: written once, in project().
VERSION = re.search(r'project\(\w+ VERSION ([0-9.]+)', _read("CMakeLists.txt")).group(1)
NPM_VERSION = ".".join(VERSION.split(".")[:3])  # the npm package's: three numbers
# The Debian packages, in name order: the window, the library's development files, runtime and
# Python module, the console tool.
DEBIAN_PACKAGES = ["get-my-tarnik-id", "libtarnik-hwid-dev", "libtarnik-hwid1", "python3-tarnik-hwid", "tarnik-hwid"]
# The manifest's texts.
DPI_AWARE = "true/pm"
DPI_AWARENESS = "PerMonitorV2"
COMMON_CONTROLS = ("Microsoft.Windows.Common-Controls", "6.0.0.0", "win32")  # name, version, type
EXECUTION_LEVEL = "asInvoker"
HOMEPAGE_URL = re.search(r'project\(\w+ [^)]*HOMEPAGE_URL "([^"]+)"', _read("CMakeLists.txt")).group(1)

# Where each value is held: the file to edit when a check of it fails (CONTRIBUTING.md, "Changing
# one thing"). The texts written above are held in the product and here.
_FORM = "ui/FormDesign.h (design-values.json in the build folder)"
HELD_IN = {
    "VERSION": "project() in CMakeLists.txt",
    "HOMEPAGE_URL": "project() in CMakeLists.txt",
    "APP_TITLE": "project()'s DESCRIPTION in CMakeLists.txt, and tests/design.py",
    "Caption": "ui/FormDesign.h, and tests/design.py",
    "LabelText": "ui/FormDesign.h, and tests/design.py",
    "StyleName": "ui/FormDesign.h and resources/Glossy.style, and tests/design.py",
    "STYLE_NOT_FOUND": "ui/VisualStyle.cpp, and tests/design.py",
    "PROGRAM_NAME": "project()'s name in CMakeLists.txt, and tests/design.py",
    "INTERNAL_NAME": "TARNIK_INTERNAL_NAME in resources/version.h.in, and tests/design.py",
    "DEBIAN_PACKAGES": "cmake/Packaging.cmake, and tests/design.py",
    "DPI_AWARE": "ui/win32/GetMyTARNIK_ID.manifest.in, and tests/design.py",
    "DPI_AWARENESS": "ui/win32/GetMyTARNIK_ID.manifest.in, and tests/design.py",
    "COMMON_CONTROLS": "ui/win32/GetMyTARNIK_ID.manifest.in, and tests/design.py",
    "EXECUTION_LEVEL": "ui/win32/GetMyTARNIK_ID.manifest.in, and tests/design.py",
    "FACT_LABELS": "HWIDSlices in identifier/MachineFacts.h (design-values.json in the build folder)",
    "HYPERVISOR_BLOCKS": "cli/Warnings.h (design-values.json in the build folder)",
    "EXIT_STATUSES": "cli/ExitStatus.h (design-values.json in the build folder)",
    "NoAdapterMessage": "identifier/AdapterLimits.h (design-values.json in the build folder)",
    "AdaptersNotSupportedMessage": "identifier/AdapterLimits.h (design-values.json in the build folder)",
}


def held_in(name):
    """The file that holds the design value NAME."""
    return HELD_IN.get(name, _FORM)


def differs(name, got, what, expected=None):
    """None when `got` is the design value NAME (or `expected`, a form of it); else what was
    expected, what was got and the file that holds the value."""
    wanted = globals()[name] if name in globals() else __getattr__(name)
    wanted = wanted if expected is None else expected
    if got == wanted:
        return None
    return f"{what}: expected {wanted!r}, got {got!r} (the design value {name}, held in {held_in(name)})"


def check_value(name, got, what, expected=None):
    """A test's check that `got` is the design value NAME (or `expected`, a form of it)."""
    from harness import check
    problem = differs(name, got, what, expected)
    check(problem is None, problem)


# Keys that put the HWID on the clipboard from the focused field: (what, xdotool keys).
COPY_KEYS = [
    ("End, Ctrl+A, Ctrl+C", ["End", "ctrl+a", "ctrl+c"]),  # End deselects; Ctrl+A selects all again
    ("Ctrl+Insert", ["ctrl+Insert"]),
    ("Enter", ["Return"]),
    ("Space", ["space"]),
    ("Copy in the field's menu", ["Menu", "c"]),
]
