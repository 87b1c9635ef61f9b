#include "records/Environment.h"

#include "identifier/Errors.h"
#include "support/ScopedWin.h"
#include "support/Text_win.h"

#include <windows.h>

#include <algorithm>

namespace tarnik {

const char* ThisPlatform() { return "Windows"; }

std::string ContainerMarkerUnder(const std::string&)
{
    return {};
}

std::string ContainerMarker()
{
    return {};
}

bool ReadInput(const std::string& path, std::size_t limit, std::string& content, std::string& reason)
{
    content.clear();
    UniqueKernelHandle owned;
    HANDLE file = GetStdHandle(STD_INPUT_HANDLE);
    if (path != "-") {
        file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            owned.reset(file);
    }
    if (file == nullptr || file == INVALID_HANDLE_VALUE) {
        reason = SysErrorMessage(GetLastError());
        return false;
    }
    char buffer[65536];
    while (content.size() <= limit) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof buffer, limit + 1 - content.size()));
        DWORD got = 0;
        if (!ReadFile(file, buffer, want, &got, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) // the writer closed its end: the end of the input
                break;
            reason = SysErrorMessage(error);
            return false;
        }
        if (got == 0)
            break;
        content.append(buffer, got);
    }
    return true;
}

} // namespace tarnik
