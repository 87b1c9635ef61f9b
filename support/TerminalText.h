// Text as a terminal shows it: host and interface names and arguments can hold any bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnik {

// `text` with control characters, bidirectional and invisible format characters and bytes that
// are not UTF-8 written as escapes (\t, \n, \r, \e, \xNN, \u0085, \u202E), so that nothing in
// it can move the cursor, change the terminal's state or show as another text.
std::string Printable(std::string_view text);

// The columns a terminal gives printable UTF-8 text: two for wide East Asian characters,
// none for combining marks, one for the others.
std::size_t DisplayWidth(std::string_view text);

// Whether `text` is well-formed UTF-8; if not, `bad` is the offset of the first byte that is not.
bool IsUtf8(std::string_view text, std::size_t& bad);

} // namespace tarnik
