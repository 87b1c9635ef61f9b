// Files of the program's own package: the clipboard holder and the Wayland module.
#pragma once

#include <string>

namespace tarnik {

enum class FileKind { Program, Module };

// `name` in the package's folder under libexec where the program is installed, or beside the
// program where it is built; never from the search path or the working folder. Empty when there
// is none, with `tried` telling where it was looked for.
std::string PackageFile(const char* name, FileKind kind, std::string& tried);

} // namespace tarnik
