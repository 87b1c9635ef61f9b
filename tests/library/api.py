"""The library's interface as its own files declare it, read from them (never a copy): the
header's functions, the version script's nodes and the Windows exports."""
import os
import re

LIBRARY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "library")
HEADER = os.path.join(LIBRARY, "tarnik_hwid.h")


def _read(name):
    with open(os.path.join(LIBRARY, name), encoding="utf-8") as f:
        return f.read()


def functions():
    """The header's functions, in the order it declares them."""
    return re.findall(r"^TARNIK_HWID_API\b[^(]*?\b(tarnik_hwid_\w+)\(", _read("tarnik_hwid.h"), re.M)


def nodes():
    """{node: [names]} of the version script, in its order."""
    return {node: re.findall(r"^\s+(tarnik_hwid_\w+);", body, re.M)
            for node, body in re.findall(r"^(TARNIK_HWID_[\d.]+) \{(.*?)\}", _read("tarnik_hwid.map"), re.M | re.S)}


def def_exports():
    """[(decorated name, plain export)] of the 32-bit .def."""
    return re.findall(r"^\s+(tarnik_hwid_\w+@\d+) == (tarnik_hwid_\w+)$", _read("tarnik-hwid.def"), re.M)


def macros(prefix):
    """{name: value} of the header's #defines that start with `prefix`."""
    return dict(re.findall(r"^#define (%s\w*)\s+(\S+)" % prefix, _read("tarnik_hwid.h"), re.M))


def codes():
    """{name: value} of the header's codes (its enumeration)."""
    return {name: int(value) for name, value in re.findall(r"^\s+(TARNIK_HWID_\w+) = (-?\d+),?", _read("tarnik_hwid.h"), re.M)}
