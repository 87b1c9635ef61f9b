#!/usr/bin/env python3
"""The Python module over the library, as a Python program imports it (the library found by its
soname, the module on the path), beside the console tool.

  python_module.py module TOOL RECORD   this machine, a saved record, unusable records, and a
                                        machine without an adapter (root: unshare)
"""
import functools
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # the tests' modules
import console  # noqa: E402
import design  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import api  # noqa: E402  the header's codes
from console import check, run  # noqa: E402

import tarnik_hwid  # noqa: E402  found on PYTHONPATH, the library by LD_LIBRARY_PATH


def this_machine(tool):
    """get(), record() and against() give what the tool prints."""
    check(tarnik_hwid.get() + "\n" == run([tool]).stdout.decode(), "get() is the tool's HWID")
    saved = tarnik_hwid.record()
    check(saved == run([tool, "--json"]).stdout.decode(), "record() is the tool's --json")
    same, report = tarnik_hwid.against(saved)
    check(same and json.loads(report)["same_hwid"] is True, "against(its own record): the same HWID")
    same, _ = tarnik_hwid.against(saved.encode())
    check(same, "a record given as bytes")
    check(tarnik_hwid.version() == design.VERSION, "version() %s" % tarnik_hwid.version())
    check(tarnik_hwid.against_facts(saved) == 0 and tarnik_hwid.compare_facts(saved, saved.encode()) == 0,
          "against_facts and compare_facts of its own record: no fact")
    # Every code of the header's enumeration named as the header spells it, by the library.
    named = {name: tarnik_hwid.code_name(value) for name, value in api.codes().items()}
    check(named and all(name == said for name, said in named.items())
          and tarnik_hwid.code_name(12345) == "unknown code", "code_name(): %s" % named)
    check(all(getattr(tarnik_hwid, name[len("TARNIK_HWID_"):]) == value for name, value in api.codes().items()),
          "the module's constants are the header's codes")


def records(saved_path):
    """compare() of saved records, and unusable ones raise Error with the tool's words."""
    saved = open(saved_path, encoding="utf-8").read()
    same, report = tarnik_hwid.compare(saved, saved)
    check(same and json.loads(report)["same_hwid"] is True, "a record compared with itself")
    for old, new, words in (("{", saved, "the old record is not JSON"), (saved, "[1]", "the new record "),
                            (saved, b"\xff\xfe\x00", "the new record ")):
        for call in (tarnik_hwid.compare, tarnik_hwid.compare_facts):
            try:
                call(old, new)
                check(False, "%s(%r, %r) raised nothing" % (call.__name__, old[:10], new[:10]))
            except tarnik_hwid.Error as e:
                check(e.code == tarnik_hwid.E_RECORD and str(e).startswith(words) and e.record is None,
                      "%s: %d %s" % (call.__name__, e.code, e))
    # A renamed machine (tests/fuzz/record/pair-renamed.json): the name alone moved the HWID.
    pair = open(os.path.join(os.path.dirname(saved_path), "pair-renamed.json"), encoding="utf-8").read()
    decoder, at = json.JSONDecoder(), 0
    then, at = decoder.raw_decode(pair)
    now, _ = decoder.raw_decode(pair[at:].lstrip())
    check(tarnik_hwid.compare_facts(json.dumps(then), json.dumps(now)) == tarnik_hwid.FACT_NAME,
          "compare_facts of a renamed machine: only FACT_NAME")


def inside():
    console.craft(b"DESKTOP1")
    try:
        tarnik_hwid.get()
        print(json.dumps({"raised": False}))
    except tarnik_hwid.Error as e:
        try:
            tarnik_hwid.record()
        except tarnik_hwid.Error as f:
            print(json.dumps({"raised": True, "code": e.code, "message": str(e), "record": f.record}))


def no_adapter():
    """Without an adapter, get() raises Error with the tool's message; record()'s carries the
    failure's object."""
    got = console.in_namespaces(__file__, "inside", "-")
    check(got["raised"] and got["code"] == tarnik_hwid.E_NO_ADAPTER and got["message"] == design.NoAdapterMessage
          and json.loads(got["record"])["error"] == design.NoAdapterMessage, "the failure: %r" % got)


if __name__ == "__main__":
    sys.exit(console.main(__doc__, {
        "module": lambda args: [("this-machine", functools.partial(this_machine, args[0])),
                                ("records", functools.partial(records, args[1])),
                                ("no-adapter", no_adapter)],
    }, inside={"inside": lambda args: inside()}))
