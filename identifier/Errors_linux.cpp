#include "identifier/Errors.h"

#include <cerrno>
#include <cstring>

namespace tarnik {

std::string SysErrorMessage(std::uint32_t code)
{
    char buffer[256] = {};
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    return TrimTrailing(text ? text : "");
}

void SetLastOSError(std::uint32_t code)
{
    errno = static_cast<int>(code);
}

std::uint32_t GetLastOSError()
{
    return static_cast<std::uint32_t>(errno);
}

} // namespace tarnik
