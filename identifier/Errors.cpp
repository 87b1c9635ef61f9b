#include "identifier/Errors.h"

namespace tarnik {

std::string OSErrorMessage(std::uint32_t code)
{
    // Printed as a signed number, the way the system's own error dialogs show codes.
    return "System Error.  Code: " + std::to_string(static_cast<std::int32_t>(code)) + ".\n"
        + SysErrorMessage(code);
}

void RaiseLastOSError(std::uint32_t code)
{
    EOSError error(code, OSErrorMessage(code));
    // Last, so that nothing above can overwrite it.
    SetLastOSError(code);
    throw error;
}

std::string TrimTrailing(std::string text)
{
    while (!text.empty()) {
        const char c = text.back();
        if (c != '.' && static_cast<unsigned char>(c) > ' ')
            break;
        text.pop_back();
    }
    return text;
}

} // namespace tarnik
