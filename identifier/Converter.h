// Text conversions the hardware identifier is built from. Texts are UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnik {

// Hexadecimal form of the UTF-8 bytes of `source`, two upper-case digits a byte.
std::string StrToHex(std::string_view source);

// MD5 digest of the UTF-8 bytes of `Str`, as 32 lower-case hexadecimal digits.
std::string GetStrHashMD5(std::string_view Str);

// `value` as exactly `digits` upper-case hexadecimal digits, zero-padded on the left.
std::string IntToHex(std::uint32_t value, int digits);

// The slice of `text` from 1-based position `pos`, at most `count` characters; empty when
// the text is shorter than `pos`. Never fails.
std::string Copy(std::string_view text, std::size_t pos, std::size_t count);

// `text` with a-z turned to A-Z and every other byte left alone.
std::string UpperCase(std::string_view text);

using MD5Digest = std::array<unsigned char, 16>;

// MD5 (RFC 1321) from a library of the platform: advapi32 on Windows, libmd on Linux.
MD5Digest HashMD5(std::string_view bytes);

} // namespace tarnik
