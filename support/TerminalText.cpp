/*
 * Reads text as UTF-8 one code point at a time and builds three answers on the same decoder: an
 * escaped copy for a terminal, a column count and a validity check. Each caller keeps the index
 * and lets Decode move it on, so a malformed byte costs one step and decoding resumes at the byte
 * after it. The range tables settle the rest: Format adds to what is escaped, while Combining and
 * Wide decide the columns.
 */
#include "support/TerminalText.h"

#include <cstdint>

namespace tarnik {

namespace {

// Larger than U+10FFFF, so it cannot be mistaken for a decoded code point, and outside all the
// tables, so DisplayWidth counts a malformed byte as one column.
constexpr std::uint32_t Invalid = 0xFFFFFFFF;

// Decodes the UTF-8 sequence at `text[i]`, moving `i` past it; Invalid (and one byte on) for
// anything that is not well-formed UTF-8: stray and overlong forms, surrogates, beyond U+10FFFF.
std::uint32_t Decode(std::string_view text, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t code = 0, minimum = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return Invalid;
    }
    // Tested before the loop reads ahead, so a sequence cut off by the end of the text is not read
    // past it.
    if (i + length > text.size()) {
        ++i;
        return Invalid;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            // Only the lead is skipped, because the byte that broke the sequence may start one of
            // its own, as 0x41 does in C3 41.
            ++i;
            return Invalid;
        }
        // Each continuation byte brings six bits: for E2 82 AC the code goes from 0x2 to 0x82 to
        // 0x20AC.
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 gives 0, below the minimum 0x800, ED
    // A0 80 gives the surrogate 0xD800, and F4 90 80 80 gives 0x110000.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++i;
        return Invalid;
    }
    i += length;
    return code;
}

// Both ends are included.
struct Range {
    std::uint32_t first, last;
};

template <std::size_t N>
bool In(const Range (&ranges)[N], std::uint32_t code)
{
    for (const Range& r : ranges)
        if (code >= r.first && code <= r.last)
            return true;
    return false;
}

constexpr Range Combining[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F},
};
constexpr Range Wide[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Bidirectional controls and invisible format characters: a terminal would show a name holding
// them as another name (reversed, joined, with parts hidden).
constexpr Range Format[] = {
    {0x061C, 0x061C}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2066, 0x2069}, {0xFEFF, 0xFEFF},
};

void AppendHex(std::string& out, unsigned value, int digits)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    // Highest digit first: 0x85 in four digits takes shifts 12, 8, 4 and 0, giving 0085.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 15];
}

} // namespace

std::string Printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const std::uint32_t code = Decode(text, i);
        switch (code) {
        case '\t': out += "\\t"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case 0x1B: out += "\\e"; continue;
        default: break;
        }
        if (code == Invalid || code < 0x20 || code == 0x7F) {
            out += "\\x";
            // The raw byte, not the code: Decode has moved one byte here, so C3 28 becomes \xC3
            // followed by a plain parenthesis.
            AppendHex(out, static_cast<unsigned char>(text[start]), 2);
        } else if ((code >= 0x80 && code <= 0x9F) || In(Format, code)) {
            // C1 controls, which some terminals act on, and the format characters above.
            out += "\\u";
            // Four digits are enough, as the largest code that gets here is 0xFEFF.
            AppendHex(out, code, 4);
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

std::size_t DisplayWidth(std::string_view text)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::uint32_t code = Decode(text, i);
        if (In(Combining, code))
            continue;
        width += In(Wide, code) ? 2 : 1;
    }
    return width;
}

bool IsUtf8(std::string_view text, std::size_t& bad)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        if (Decode(text, i) == Invalid) {
            // Decode has already moved `i`, hence the saved offset: 41 E2 82 reports 1. `bad` is
            // left untouched when the text is well-formed.
            bad = start;
            return false;
        }
    }
    return true;
}

} // namespace tarnik
