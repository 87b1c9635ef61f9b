#include "Errors.h"

#include "TextWin.h"

#include <windows.h>

std::string SysErrorMessage(std::uint32_t code)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER
            | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0)
        return {};
    std::string text = WideToUtf8(std::wstring_view(buffer, length));
    LocalFree(buffer);
    return TrimTrailing(std::move(text));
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
