/*
 * Finds a file of the package from the running program's own path, trying the installed place
 * first and then the program's folder.
 */
#include "ui/qt/PackageFiles.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tarnik {

namespace {

bool Usable(const std::string& path, FileKind kind)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)
        && ::access(path.c_str(), kind == FileKind::Program ? X_OK : R_OK) == 0;
}

} // namespace

std::string PackageFile(const char* name, FileKind kind, std::string& tried)
{
    std::string self(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
    // readlink cuts a long path without telling, so a result that fills the buffer counts as
    // unreadable.
    if (length <= 0 || static_cast<std::size_t>(length) >= self.size()) {
        tried = "the program's own path cannot be read";
        return {};
    }
    self.resize(static_cast<std::size_t>(length));
    // For a program at /opt/a/bin/app the folder is /opt/a/bin.
    const std::string folder = self.substr(0, self.rfind('/'));
    const std::string installed = folder + "/" TARNIK_PACKAGE_RELATIVE "/" + name;
    for (const std::string& path : {installed, folder + "/" + name}) {
        if (Usable(path, kind))
            return path;
    }
    tried = "no " + installed;
    return {};
}

} // namespace tarnik
