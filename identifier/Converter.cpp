/*
 * Stateless helpers that write bytes, digests and numbers as hexadecimal text, and slice and
 * upper-case text byte by byte, without regard to UTF-8 character bounds.
 */
#include "identifier/Converter.h"

namespace tarnik {

namespace {

constexpr char UpperDigits[] = "0123456789ABCDEF";
constexpr char LowerDigits[] = "0123456789abcdef";

void AppendByte(std::string& out, unsigned char byte, const char* digits)
{
    // High half first: 0x4A gives 4A.
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

} // namespace

std::string StrToHex(std::string_view source)
{
    std::string result;
    result.reserve(source.size() * 2);
    for (char c : source)
        AppendByte(result, static_cast<unsigned char>(c), UpperDigits);
    return result;
}

std::string GetStrHashMD5(std::string_view Str)
{
    const MD5Digest digest = HashMD5(Str);
    std::string result;
    result.reserve(digest.size() * 2);
    for (unsigned char byte : digest)
        AppendByte(result, byte, LowerDigits);
    return result;
}

std::string IntToHex(std::uint32_t value, int digits)
{
    std::string result(static_cast<std::size_t>(digits), '0');
    // Fills from the right, so 0x1F in 4 digits gives 001F; high digits that do not fit are
    // dropped.
    for (int i = digits - 1; i >= 0 && value != 0; --i, value >>= 4)
        result[static_cast<std::size_t>(i)] = UpperDigits[value & 0x0F];
    return result;
}

std::string Copy(std::string_view text, std::size_t pos, std::size_t count)
{
    // substr throws past the end, and pos - 1 would wrap at 0. Slicing ABCDEF from 5 for 8 gives
    // EF.
    if (pos == 0 || pos > text.size())
        return {};
    return std::string(text.substr(pos - 1, count));
}

std::string UpperCase(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}

} // namespace tarnik
