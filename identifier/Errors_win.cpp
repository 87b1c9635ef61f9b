#include "identifier/Errors.h"

#include "support/ScopedWin.h"
#include "support/Text_win.h"

#include <windows.h>

namespace tarnik {

std::string SysErrorMessage(std::uint32_t code)
{
    wchar_t* allocated = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER
            | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&allocated), 0, nullptr);
    const UniqueLocal<wchar_t*> buffer(allocated);
    if (length == 0 || !buffer)
        return {};
    return TrimTrailing(WideToUtf8(std::wstring_view(buffer.get(), length)));
}

void SetLastOSError(std::uint32_t code)
{
    // The first exception a thread throws clears its last error while the unwinder sets itself
    // up; one thrown beforehand lets the code survive until the caller's catch.
    try {
        throw 0;
    } catch (int) {
    }
    SetLastError(code);
}

std::uint32_t GetLastOSError()
{
    return GetLastError();
}

} // namespace tarnik
