// Loading a system DLL that is not among the KnownDLLs.
#pragma once

#include <windows.h>

namespace tarnik {

// Loads `name` from System32 by name only, so that a copy planted beside the executable is never
// used. Null on failure, with the error in GetLastError().
HMODULE LoadSystemLibrary(const wchar_t* name);

} // namespace tarnik
