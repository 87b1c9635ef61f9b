#!/usr/bin/env python3
"""The Windows executables as built, read without running them (so also where Wine cannot run
them): word size, hardening flags, imported DLLs, size, and every resource the window program
carries: icon, version information, manifest and style.

  pe_checks.py --arch i686|x86_64 --program GetMyTARNIK_ID.exe --nostyle ... --cli tarnik-hwid.exe
               --library tarnik-hwid.dll
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the tests' modules
import design  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "library"))
import api  # noqa: E402  the library's interface as its header declares it
from pe import RT_MANIFEST, RT_VERSION, PEFile, icon_group, version_info  # noqa: E402

# DLLs Windows always takes from System32 (the KnownDLLs), so none planted beside the program is
# loaded; common controls 6 comes from the side-by-side store the manifest names.
KNOWN_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
              "msvcrt.dll", "comdlg32.dll", "shlwapi.dll", "oleaut32.dll", "ws2_32.dll", "rpcrt4.dll"}
WINDOW_IMPORTS = KNOWN_DLLS | {"comctl32.dll"}
MAX_EXE_BYTES = {"i686": 300 * 1024, "x86_64": 360 * 1024}
MANIFEST_ARCH = {"i686": "x86", "x86_64": "amd64"}
DESCRIPTION = {"i686": design.PROGRAM_NAME, "x86_64": design.PROGRAM_NAME + " (64-bit)"}
# What tarnik-hwid.dll exports: the C API by its plain names, nothing else.
# The header's functions, read from it: the DLL exports exactly these, by their plain names.
LIBRARY_EXPORTS = sorted(api.functions())
SUPPORTED_OS = ["e2011457-1546-43c5-a5fe-008deee3d3f0", "35138b9a-5d96-4fbd-8e2d-a2440225f93a",
                "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38", "1f676c76-80e1-4239-95bb-83d0f6d0da78",
                "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"]

failures = []


def check(condition, what):
    print(("ok:   " if condition else "FAIL: ") + what)
    if not condition:
        failures.append(what)


def check_binary(path, arch, allowed, library=False):
    pe = PEFile(path)
    name = os.path.basename(path)
    check(pe.machine == arch and pe.pe32_plus == (arch == "x86_64"),
          f"{name}: {'PE32+' if pe.pe32_plus else 'PE32'} for {pe.machine}, built for {arch}")
    imports = pe.imports()
    check(imports and imports <= allowed, f"{name}: imports only DLLs loaded from System32: {sorted(imports)}")
    # Terminal-server awareness is a program's, which Windows ignores in a DLL.
    wanted = {"DYNAMIC_BASE", "NX_COMPAT"} | ({"TERMINAL_SERVER_AWARE"} if not library else set()) \
        | ({"HIGH_ENTROPY_VA"} if arch == "x86_64" else set())
    check(wanted <= pe.flags(), f"{name}: {sorted(wanted)} set (has {sorted(pe.flags())})")
    return pe


def check_program(path, arch):
    pe = check_binary(path, arch, WINDOW_IMPORTS)
    size = os.path.getsize(path)
    check(size <= MAX_EXE_BYTES[arch], f"{size} bytes, at most {MAX_EXE_BYTES[arch]}")
    res = pe.resources()

    icons = sorted(icon_group(res, "MAINICON"))
    check(icons == [(16, 32, False), (24, 32, False), (32, 32, False), (48, 32, False), (256, 32, True)],
          f"MAINICON: 16, 24, 32, 48 pixels and 256 as PNG, 32 bits each: {icons}")
    check(list(res.get("VCLSTYLE", {})) == ["GLOSSY"], f"the style resource GLOSSY: {list(res.get('VCLSTYLE', {}))}")
    declared = re.findall(rb"^name\s*=\s*(.*?)\s*$", res["VCLSTYLE"]["GLOSSY"], re.M)
    check(declared == [design.StyleName.encode()], f"the style's data declares the name {design.StyleName}: {declared}")

    v = version_info(next(iter(res[RT_VERSION].values())))
    for part in ("file", "product", "FileVersion", "ProductVersion"):
        design.check_value("VERSION", v.get(part), f"the version block's {part}")
    check(v.get("translation") == [0x0409, 1252] and v.get("flags") == 0 and v.get("type") == 1 and v.get("os") == 4,
          f"US English, code page 1252, a Windows (VOS__WINDOWS32) application, no flags: {v}")
    design.check_value("PROGRAM_NAME", v.get("FileDescription"), "the version block's FileDescription", DESCRIPTION[arch])
    design.check_value("PROGRAM_NAME", v.get("ProductName"), "the version block's ProductName")
    design.check_value("INTERNAL_NAME", v.get("InternalName"), "the version block's InternalName")

    manifest = " ".join(next(iter(res[RT_MANIFEST].values())).decode("utf-8").split())
    name, version, kind = design.COMMON_CONTROLS
    for part in [f">{design.DPI_AWARE}</dpiAware>", f">{design.DPI_AWARENESS}</dpiAwareness>",
                 f'<assemblyIdentity type="{kind}" name="{name}" version="{version}" processorArchitecture="*" '
                 'publicKeyToken="6595b64144ccf1df" language="*"/>',
                 f'level="{design.EXECUTION_LEVEL}" uiAccess="false"',
                 f'name="TARNIK.{design.PROGRAM_NAME}" version="{design.VERSION}" processorArchitecture="{MANIFEST_ARCH[arch]}"',
                 f"<description>{design.APP_TITLE}</description>",
                 *SUPPORTED_OS]:
        check(part in manifest, f"the manifest has {part}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--arch", required=True, choices=sorted(MAX_EXE_BYTES))
    for option in ("--program", "--nostyle", "--cli", "--library"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()

    check_program(args.program, args.arch)
    nostyle = check_binary(args.nostyle, args.arch, WINDOW_IMPORTS)
    check("VCLSTYLE" not in nostyle.resources(), "the test build without the style carries none")
    check_binary(args.cli, args.arch, KNOWN_DLLS)
    library = check_binary(args.library, args.arch, KNOWN_DLLS, library=True)
    check(library.exports() == LIBRARY_EXPORTS, f"tarnik-hwid.dll exports the API by plain names alone: {library.exports()}")
    print(f"{len(failures)} failed" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
