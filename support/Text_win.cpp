/*
 * Converts between UTF-16 and narrow text by calling the Win32 conversion twice, first without a
 * buffer to learn the size, then to fill a string of that size. ANSI text reaches UTF-8 by way of
 * UTF-16. Line breaks are handled on the bytes alone.
 */
#include "support/Text_win.h"

#include <windows.h>

namespace tarnik {

std::string WideToUtf8(std::wstring_view text)
{
    // The Win32 call treats a length of 0 as an error, so empty text is answered here.
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), bytes, nullptr, nullptr);
    return result;
}

namespace {

std::wstring ToWide(UINT codePage, std::string_view text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, result.data(), units);
    return result;
}

} // namespace

std::wstring Utf8ToWide(std::string_view text)
{
    return ToWide(CP_UTF8, text);
}

std::string AnsiToUtf8(std::string_view text)
{
    return WideToUtf8(ToWide(CP_ACP, text));
}

std::string WindowsLineBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A line feed at index 0 has no byte before it to test.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

} // namespace tarnik
