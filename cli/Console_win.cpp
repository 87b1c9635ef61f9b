/*
 * Converts between the tool's UTF-8 and what Windows takes: UTF-16 for arguments and console text,
 * bytes for files and pipes.
 */
#include "cli/Console.h"

#include "support/Text_win.h"

#include <windows.h>

namespace tarnik {

namespace {

bool Write(DWORD which, std::string_view text)
{
    const HANDLE handle = GetStdHandle(which);
    // A process started without standard output or error gets a null handle.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD mode = 0;
    // This succeeds only for a console, so a file or pipe falls through to the byte branch.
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
    // The count is held against the converted text, which may be longer than the one given.
    return WriteFile(handle, out.data(), static_cast<DWORD>(out.size()), &written, nullptr)
        && written == out.size();
}

} // namespace

std::vector<std::string> CommandLineArguments(int argc, ArgumentChar** argv)
{
    std::vector<std::string> result;
    for (int i = 1; i < argc; ++i)
        result.push_back(WideToUtf8(argv[i]));
    return result;
}

bool WriteOut(std::string_view text) { return Write(STD_OUTPUT_HANDLE, text); }
bool WriteErr(std::string_view text) { return Write(STD_ERROR_HANDLE, text); }

} // namespace tarnik
