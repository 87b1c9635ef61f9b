/*
 * Checks how text is made fit for a terminal: Printable escapes it, DisplayWidth counts its
 * columns and IsUtf8 finds the first malformed byte. The Escaped suite runs twice, over generated
 * single bytes and over hand-written sequences, and also feeds the expected text back through
 * IsUtf8 and Printable. The three functions meet in one rule: escaped output is ordinary text,
 * valid and stable under a second pass.
 */
#include "support/TerminalText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnik;

namespace {

struct Shown {
    std::string name;
    std::string text;
    std::string printable;
};

// Shows the name in place of the raw text, which holds control bytes that would otherwise reach
// the test log.
void PrintTo(const Shown& c, std::ostream* os) { *os << c.name; }

std::string Hex2(unsigned value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    // The shift binds tighter than the mask: 0x9B gives 9, then B.
    return {hex[value >> 4 & 15], hex[value & 15]};
}

// Every byte alone (each after a space), a class of bytes a case: printable ASCII as it is, the
// rest escaped.
std::vector<Shown> SingleBytes()
{
    struct Class {
        const char* name;
        unsigned first, last;
    };
    std::vector<Shown> cases;
    for (const Class& c : {Class{"PrintableAscii", 0x20, 0x7E}, Class{"C0Controls", 0x00, 0x1F},
             Class{"Delete", 0x7F, 0x7F}, Class{"ContinuationBytes", 0x80, 0xBF}, Class{"LeadBytes", 0xC0, 0xFF}}) {
        Shown shown{c.name, "", ""};
        // The counter is wider than a byte on purpose: the last class ends at 0xFF, and an
        // unsigned char would wrap to 0 and never leave the loop.
        for (unsigned b = c.first; b <= c.last; ++b) {
            // The space also keeps neighbours from forming a sequence, since a lead byte is then
            // followed by 0x20 and not by a continuation byte.
            shown.text += ' ';
            shown.text += static_cast<char>(b);
            shown.printable += ' ';
            switch (b) {
            case '\t': shown.printable += "\\t"; break;
            case '\n': shown.printable += "\\n"; break;
            case '\r': shown.printable += "\\r"; break;
            case 0x1B: shown.printable += "\\e"; break;
            // Four controls have short names; the rest become two hex digits, so 0x07 is \x07. The
            // backslash, 0x5C, counts as printable and is not doubled.
            default: shown.printable += b >= 0x20 && b < 0x7F ? std::string(1, static_cast<char>(b)) : "\\x" + Hex2(b);
            }
        }
        cases.push_back(shown);
    }
    return cases;
}

const std::vector<Shown> Sequences = {
    {"Nul", std::string("a\0b", 3), "a\\x00b"},
    {"FirstC1", "\xC2\x80", "\\u0080"},
    {"NextLineC1", "\xC2\x85", "\\u0085"},
    {"CsiC1", "\xC2\x9B" "31m", "\\u009B31m"},
    {"LastC1", "\xC2\x9F", "\\u009F"},
    {"NoBreakSpaceAfterC1", "\xC2\xA0", "\xC2\xA0"},
    {"TwoBytes", "\xC3\xA9", "\xC3\xA9"},
    {"ThreeBytes", "\xE2\x82\xAC", "\xE2\x82\xAC"},
    {"FourBytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"LastCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"Cyrillic", "\xD0\xB8\xD0\xBC\xD1\x8F", "\xD0\xB8\xD0\xBC\xD1\x8F"},
    {"OverlongSlash", "\xC0\xAF", "\\xC0\\xAF"},
    {"OverlongC1Lead", "\xC1\xBF", "\\xC1\\xBF"},
    {"OverlongThree", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
    {"OverlongFour", "\xF0\x80\x80\xAF", "\\xF0\\x80\\x80\\xAF"},
    {"OverlongEscape", "\xC0\x9B", "\\xC0\\x9B"},
    {"HighSurrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
    {"LowSurrogate", "\xED\xBF\xBF", "\\xED\\xBF\\xBF"},
    {"BeforeSurrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
    {"TruncatedAtEnd", "a\xE2\x82", "a\\xE2\\x82"},
    {"TruncatedFour", "\xF0\x9F\x98", "\\xF0\\x9F\\x98"},
    {"TruncatedBeforeAscii", "\xE2\x82z", "\\xE2\\x82z"},
    {"TruncatedBeforeEscape", "\xC3\x1B[2J", "\\xC3\\e[2J"},
    {"StrayContinuations", "\x80\xBF", "\\x80\\xBF"},
    {"BeyondLastCodePoint", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
    {"FiveByteForm", "\xF8\x88\x80\x80\x80", "\\xF8\\x88\\x80\\x80\\x80"},
    {"ValidAfterInvalid", "\xFF\xC3\xA9", "\\xFF\xC3\xA9"},
    {"TerminalTitle", "\x1B]0;x\x07", "\\e]0;x\\x07"},
    // Bidirectional and invisible format characters: a name holding them shows as another name.
    {"ArabicLetterMark", "\xD8\x9C", "\\u061C"},
    {"ZeroWidthAndDirectionMarks", "\xE2\x80\x8B\xE2\x80\x8C\xE2\x80\x8D\xE2\x80\x8E\xE2\x80\x8F",
        "\\u200B\\u200C\\u200D\\u200E\\u200F"},
    {"BidiEmbeddingsAndOverrides", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE",
        "\\u202A\\u202B\\u202C\\u202D\\u202E"},
    {"BidiIsolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069"},
    {"ByteOrderMark", "\xEF\xBB\xBF", "\\uFEFF"},
    {"HostNameReversedByOverride", "evil\xE2\x80\xAE" "moc.knab", "evil\\u202Emoc.knab"},
    {"ArabicSemicolonBeforeLetterMark", "\xD8\x9B", "\xD8\x9B"},
    {"HyphenAfterMarks", "\xE2\x80\x90", "\xE2\x80\x90"},
    {"NarrowNoBreakSpaceAfterOverrides", "\xE2\x80\xAF", "\xE2\x80\xAF"},
};

class Escaped : public testing::TestWithParam<Shown> {};

TEST_P(Escaped, SoThatNothingActsOnTheTerminal)
{
    EXPECT_EQ(Printable(GetParam().text), GetParam().printable);
    // What Printable gives is valid UTF-8 and stays as it is.
    std::size_t bad = 0;
    EXPECT_TRUE(IsUtf8(GetParam().printable, bad)) << bad;
    // Holds because escapes are plain ASCII and a backslash is left alone; doubling it would make
    // the text grow with each pass.
    EXPECT_EQ(Printable(GetParam().printable), GetParam().printable);
}

INSTANTIATE_TEST_SUITE_P(Bytes, Escaped, testing::ValuesIn(SingleBytes()),
    [](const testing::TestParamInfo<Shown>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Sequences, Escaped, testing::ValuesIn(Sequences),
    [](const testing::TestParamInfo<Shown>& info) { return info.param.name; });

struct Width {
    const char* name;
    std::string text;
    std::size_t columns;
};

void PrintTo(const Width& c, std::ostream* os) { *os << c.name; }

class Columns : public testing::TestWithParam<Width> {};

TEST_P(Columns, AsATerminalGivesThem)
{
    EXPECT_EQ(DisplayWidth(GetParam().text), GetParam().columns);
}

// Columns are neither bytes nor code points: two CJK characters are six bytes and four columns,
// while "e" with a combining accent is two code points and one column. EscapedBytes is the four
// characters \xFF, not one byte, so it counts as Printable would write it.
INSTANTIATE_TEST_SUITE_P(Texts, Columns, testing::ValuesIn(std::vector<Width>{
    {"Empty", "", 0},
    {"Ascii", "eth0", 4},
    {"Accented", "\xC3\xA9t\xC3\xA9", 3},
    {"Cjk", "\xE6\xBC\xA2\xE5\xAD\x97", 4},
    {"Hangul", "\xED\x95\x9C", 2},
    {"Fullwidth", "\xEF\xBC\xA1", 2},
    {"Halfwidth", "\xEF\xBD\xB1", 1},
    {"Emoji", "\xF0\x9F\x98\x80", 2},
    {"CombiningAcute", "e\xCC\x81", 1},
    {"ZeroWidthSpace", "a\xE2\x80\x8B" "b", 2},
    {"VariationSelector", "\xE2\x9C\x93\xEF\xB8\x8F", 1},
    {"CjkExtensionB", "\xF0\xA0\x80\x80", 2},
    {"EscapedBytes", "\\xFF", 4},
}), [](const testing::TestParamInfo<Width>& info) { return std::string(info.param.name); });

struct Utf8Case {
    const char* name;
    std::string text;
    bool valid;
    std::size_t bad;
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class WellFormed : public testing::TestWithParam<Utf8Case> {};

TEST_P(WellFormed, NamesTheFirstBadByte)
{
    // An arbitrary value no row expects, so that a write to it can be noticed.
    std::size_t bad = 12345;
    EXPECT_EQ(IsUtf8(GetParam().text, bad), GetParam().valid);
    // Valid text must leave the argument untouched, so the 0 in valid rows is not compared.
    // Otherwise it is the byte offset where the bad sequence starts: for "abc" and a truncated E2
    // 82 that is 3, the lead byte, not the end of the text.
    EXPECT_EQ(bad, GetParam().valid ? 12345 : GetParam().bad);
}

// ControlsAreUtf8 marks the difference from Printable: control characters are well-formed here,
// though Printable escapes them.
INSTANTIATE_TEST_SUITE_P(Texts, WellFormed, testing::ValuesIn(std::vector<Utf8Case>{
    {"Empty", "", true, 0},
    {"Mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, 0},
    {"ControlsAreUtf8", "\x01\x7F\xC2\x85", true, 0},
    {"StrayByte", "ab\xFF", false, 2},
    {"Overlong", "x\xC0\xAF", false, 1},
    {"Surrogate", "xy\xED\xA0\x80", false, 2},
    {"Truncated", "abc\xE2\x82", false, 3},
    {"BeyondLastCodePoint", "\xF4\x90\x80\x80", false, 0},
}), [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

} // namespace
