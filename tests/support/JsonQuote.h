// A JSON string of UTF-8 text, for the test programs that print JSON by hand: quotes and
// backslashes escaped, control characters as \u00XX, the rest as it is.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tarnik {

inline std::string JsonQuoted(std::string_view utf8)
{
    std::string out = "\"";
    for (const char c : utf8) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c; // UTF-8 as it is
        }
    }
    return out + "\"";
}

} // namespace tarnik
