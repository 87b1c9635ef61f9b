#include "cli/Console.h"

#include "support/ScopedWin.h"
#include "support/Text_win.h"

#include <windows.h>
#include <shellapi.h>

namespace {

bool Write(DWORD which, std::string_view text)
{
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        // A console shows any name correctly only through the wide API.
        const std::wstring wide = Utf8ToWide(text);
        DWORD written = 0;
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)
            && written == wide.size();
    }
    // Redirected: UTF-8 bytes with Windows line ends.
    const std::string out = WindowsLineBreaks(text);
    DWORD written = 0;
    return WriteFile(handle, out.data(), static_cast<DWORD>(out.size()), &written, nullptr)
        && written == out.size();
}

} // namespace

std::vector<std::string> CommandLineArguments(int, char**)
{
    // The narrow argv is in the ANSI code page; the wide command line is the real one.
    std::vector<std::string> result;
    int count = 0;
    const UniqueLocal<wchar_t**> args(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!args)
        return result;
    for (int i = 1; i < count; ++i)
        result.push_back(WideToUtf8(args.get()[i]));
    return result;
}

bool WriteOut(std::string_view text) { return Write(STD_OUTPUT_HANDLE, text); }
bool WriteErr(std::string_view text) { return Write(STD_ERROR_HANDLE, text); }
