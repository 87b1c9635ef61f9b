// UTF-16 <-> UTF-8 at the Windows API boundary.
#pragma once

#include <string>
#include <string_view>

namespace tarnik {

// Unpaired surrogates become U+FFFD.
std::string WideToUtf8(std::wstring_view text);
// Invalid UTF-8 sequences become U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
// Text in the ANSI code page (what the narrow Win32 functions return).
std::string AnsiToUtf8(std::string_view text);
// `text` with each "\n" written as Windows ends a line, CR LF (an existing CR LF kept).
std::string WindowsLineBreaks(std::string_view text);

} // namespace tarnik
