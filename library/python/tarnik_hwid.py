"""This computer's hardware identifier (HWID), through libtarnik-hwid: the same HWID, record and
comparisons as the tarnik-hwid console tool.

    import tarnik_hwid
    print(tarnik_hwid.get())              # 32 upper-case hexadecimal digits
    saved = tarnik_hwid.record()          # the JSON of `tarnik-hwid --json`, to keep
    same, report = tarnik_hwid.against(saved)
    changed = tarnik_hwid.against_facts(saved)   # FACT_* bits; 0: the same HWID

Every failure raises tarnik_hwid.Error with the message the console tool prints, the library's
code (`code`, one of the E_* constants) and the system's error code where there is one.
"""
import ctypes
import os
import sys

__all__ = ["Error", "get", "record", "against", "compare", "against_facts", "compare_facts", "code_name", "version",
           "E_ARGUMENT", "E_BUFFER_TOO_SMALL", "E_NO_ADAPTER", "E_SYSTEM", "E_UNSUPPORTED", "E_RECORD",
           "E_NO_MEMORY", "E_INTERNAL", "FACT_NAME", "FACT_PROCESSOR", "FACT_ADAPTER", "FACT_VOLUME"]

OK, DIFFERENT = 0, 1
E_ARGUMENT, E_BUFFER_TOO_SMALL, E_NO_ADAPTER, E_SYSTEM = -1, -2, -3, -4
E_UNSUPPORTED, E_RECORD, E_NO_MEMORY, E_INTERNAL = -5, -6, -7, -8
# The facts of the HWID, one bit each in the masks of against_facts() and compare_facts().
FACT_NAME, FACT_PROCESSOR, FACT_ADAPTER, FACT_VOLUME = 0x1, 0x2, 0x4, 0x8
_MESSAGE_SIZE = 1024


class Error(Exception):
    """A failure of the library: `message` as the console tool prints it, `code` (E_*),
    `system_code` (errno, or the Win32 error) and, when the machine failed, `record`: the
    failure's JSON object with the facts read before it."""

    def __init__(self, code, system_code, message, record=None):
        super().__init__(message)
        self.code, self.system_code, self.message, self.record = code, system_code, message, record


class _Error(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int), ("system_code", ctypes.c_uint), ("message", ctypes.c_char * _MESSAGE_SIZE)]


def _load():
    if sys.platform == "win32":
        # The DLL beside this module, by its full path (never one a search finds elsewhere);
        # __stdcall on both Windows builds.
        return ctypes.WinDLL(os.path.join(os.path.dirname(os.path.abspath(__file__)), "tarnik-hwid.dll"))
    return ctypes.CDLL("libtarnik-hwid.so.1")


_lib = _load()
_out = ctypes.POINTER(ctypes.c_void_p)
for _name, _args in (("tarnik_hwid_get", [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(_Error)]),
                     ("tarnik_hwid_record", [_out, ctypes.POINTER(_Error)]),
                     ("tarnik_hwid_against", [ctypes.c_char_p, ctypes.c_size_t, _out, ctypes.POINTER(_Error)]),
                     ("tarnik_hwid_compare", [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t, _out,
                                              ctypes.POINTER(_Error)])):
    getattr(_lib, _name).argtypes = _args
    getattr(_lib, _name).restype = ctypes.c_int
for _name, _args in (("tarnik_hwid_against_facts", [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_uint),
                                                     ctypes.POINTER(_Error)]),
                     ("tarnik_hwid_compare_facts", [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t,
                                                    ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(_Error)])):
    getattr(_lib, _name).argtypes = _args
    getattr(_lib, _name).restype = ctypes.c_int
_lib.tarnik_hwid_code_name.argtypes = [ctypes.c_int]
_lib.tarnik_hwid_code_name.restype = ctypes.c_char_p
_lib.tarnik_hwid_version.argtypes = []
_lib.tarnik_hwid_version.restype = ctypes.c_char_p
_lib.tarnik_hwid_free.argtypes = [ctypes.c_void_p]
_lib.tarnik_hwid_free.restype = None


def _taken(pointer):
    """The library's text as str, freed by the library."""
    if not pointer.value:
        return None
    try:
        return ctypes.string_at(pointer.value).decode("utf-8")
    finally:
        _lib.tarnik_hwid_free(pointer.value)


def _outcome(code, error, json):
    if code < 0:
        raise Error(code, error.system_code, error.message.decode("utf-8", "replace"), json)
    return json


def _bytes(text):
    return text.encode("utf-8") if isinstance(text, str) else bytes(text)


def get():
    """This machine's HWID: 32 upper-case hexadecimal digits."""
    error, out = _Error(), ctypes.create_string_buffer(33)
    _outcome(_lib.tarnik_hwid_get(out, ctypes.sizeof(out), ctypes.byref(error)), error, None)
    return out.value.decode("ascii")


def record():
    """This machine's record: the JSON text `tarnik-hwid --json` prints."""
    error, json = _Error(), ctypes.c_void_p()
    code = _lib.tarnik_hwid_record(ctypes.byref(json), ctypes.byref(error))
    return _outcome(code, error, _taken(json))


def against(saved):
    """A saved record (str or bytes) compared with this machine: (True when the HWID is the
    same, the comparison's JSON as `tarnik-hwid --against FILE --json` prints it)."""
    data, error, json = _bytes(saved), _Error(), ctypes.c_void_p()
    code = _lib.tarnik_hwid_against(data, len(data), ctypes.byref(json), ctypes.byref(error))
    return code == OK, _outcome(code, error, _taken(json))


def compare(old, new):
    """Two saved records compared, nothing of this machine read: (True when the HWIDs are the same,
    the JSON of `tarnik-hwid --compare OLD NEW --json`)."""
    a, b, error, json = _bytes(old), _bytes(new), _Error(), ctypes.c_void_p()
    code = _lib.tarnik_hwid_compare(a, len(a), b, len(b), ctypes.byref(json), ctypes.byref(error))
    return code == OK, _outcome(code, error, _taken(json))


def against_facts(saved):
    """Which facts' parts of the HWID differ between a saved record (str or bytes) and this
    machine: FACT_* bits, 0 when the HWID is the same. A vendor accepting a machine on which at
    most one fact changed tests `changed & (changed - 1) == 0`."""
    data, error, changed = _bytes(saved), _Error(), ctypes.c_uint()
    code = _lib.tarnik_hwid_against_facts(data, len(data), ctypes.byref(changed), ctypes.byref(error))
    _outcome(code, error, None)
    return changed.value


def compare_facts(old, new):
    """The same for two saved records, nothing of this machine read."""
    a, b, error, changed = _bytes(old), _bytes(new), _Error(), ctypes.c_uint()
    code = _lib.tarnik_hwid_compare_facts(a, len(a), b, len(b), ctypes.byref(changed), ctypes.byref(error))
    _outcome(code, error, None)
    return changed.value


def code_name(code):
    """The name of a library code as the C header spells it ("TARNIK_HWID_E_NO_ADAPTER"), or
    "unknown code"."""
    return _lib.tarnik_hwid_code_name(code).decode("ascii")


def version():
    """The library's version."""
    return _lib.tarnik_hwid_version().decode("ascii")
