#include "records/Environment.h"

#include "identifier/Errors.h"
#include "support/PathPosix.h"
#include "support/ScopedPosix.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tarnik {

namespace {

// Up to `limit` bytes of the file, with no error when it cannot be read.
std::string Head(const std::string& path, std::size_t limit)
{
    std::string content, reason;
    ReadInput(path, limit, content, reason);
    return content;
}

} // namespace

const char* ThisPlatform() { return "Linux"; }

std::string ContainerMarkerUnder(const std::string& root)
{
    for (const char* marker : {"/.dockerenv", "/run/.containerenv"})
        if (Exists(root + marker, Links::NotFollowed))
            return marker;
    // systemd and the container managers tell process 1 what it runs in; only root may read it.
    const std::string environment = Head(root + "/proc/1/environ", 64 * 1024);
    for (std::size_t at = 0; at < environment.size();) {
        const std::size_t end = std::min(environment.find('\0', at), environment.size());
        const std::string variable = environment.substr(at, end - at);
        if (variable.rfind("container=", 0) == 0 && variable.size() > 10)
            return variable + " in the environment of process 1";
        at = end + 1;
    }
    return {};
}

std::string ContainerMarker()
{
    return ContainerMarkerUnder("");
}

bool ReadInput(const std::string& path, std::size_t limit, std::string& content, std::string& reason)
{
    content.clear();
    const bool standardInput = path == "-";
    // Standard input is the caller's, not ours to close.
    UniqueDescriptor opened(standardInput ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    const int fd = standardInput ? STDIN_FILENO : opened.get();
    if (fd < 0) {
        reason = SysErrorMessage(static_cast<std::uint32_t>(errno));
        return false;
    }
    char buffer[65536];
    while (content.size() <= limit) {
        const std::size_t want = std::min(sizeof buffer, limit + 1 - content.size());
        const ssize_t got = read(fd, buffer, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            reason = SysErrorMessage(static_cast<std::uint32_t>(errno));
            return false;
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

} // namespace tarnik
