/*
 * Checks the way from a style's text to the style a caller gets by name. Text is parsed into a
 * name and a map of raw strings; those are read as colours or numbers only when asked for, with
 * the caller's fallback. The lookup tests parse small styles of their own and search two lists of
 * them, the loaded one first.
 */
#include "ui/VisualStyle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnik;

namespace {

VisualStyle Parsed(const std::string& data)
{
    // A failed parse is recorded with its data and the test goes on with an empty style, as
    // reading an empty optional would be undefined.
    auto style = ParseVisualStyle(data);
    EXPECT_TRUE(style.has_value()) << data;
    return style.value_or(VisualStyle{});
}

TEST(ParseVisualStyle, ReadsKeysValuesAndTheDeclaredName)
{
    const VisualStyle style = Parsed("# a comment = not a value\r\n"
                                     "  name =  Glossy  \r\n"
                                     "\n"
                                     "background.top=#DDE9F7\n"
                                     "no equals sign here\n"
                                     "gloss.percent = 50");
    EXPECT_EQ(style.Name, "Glossy");
    // The name is kept among the values as well; the comment line, despite its equals sign, and
    // the line without one add nothing.
    EXPECT_EQ(style.Values.size(), 3u);
    EXPECT_EQ(style.Color("background.top", 0), 0xDDE9F7u);
    EXPECT_EQ(style.Number("gloss.percent", 0), 50);
}

TEST(ParseVisualStyle, DataWithoutANameIsNoStyle)
{
    EXPECT_FALSE(ParseVisualStyle("").has_value());
    EXPECT_FALSE(ParseVisualStyle("background.top = #FFFFFF\n").has_value());
    // An empty name counts as none.
    EXPECT_FALSE(ParseVisualStyle("name =\n").has_value());
    EXPECT_FALSE(ParseVisualStyle("# name = Glossy\n").has_value());
}

struct ValueCase {
    const char* name;
    const char* value; // null: the key is absent
    std::uint32_t color;
    int number;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
// bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class StyleValues : public testing::TestWithParam<ValueCase> {};

// Missing and malformed values give the caller's fallback (here 0x123456 and -7).
TEST_P(StyleValues, FallBackWhenMissingOrMalformed)
{
    VisualStyle style;
    // A std::string must not be assigned from null, so the absent case leaves the map empty.
    if (GetParam().value)
        style.Values["key"] = GetParam().value;
    EXPECT_EQ(style.Color("key", 0x123456), GetParam().color);
    EXPECT_EQ(style.Number("key", -7), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Values, StyleValues,
    testing::ValuesIn(std::vector<ValueCase>{
        {"Absent", nullptr, 0x123456, -7},
        {"Empty", "", 0x123456, -7},
        {"Colour", "#A0b1C2", 0xA0B1C2, -7},
        {"ColourWithoutHash", "A0B1C2", 0x123456, -7},
        {"ShortColour", "#FFF", 0x123456, -7},
        {"ColourNotHex", "#GG0000", 0x123456, -7},
        {"Number", "48", 0x123456, 48},
        {"NegativeNumber", "-3", 0x123456, -3},
        {"NumberWithTrailingText", "48%", 0x123456, -7},
    }),
    [](const auto& info) { return info.param.name; });

TEST(FindVisualStyle, ComparesNamesWithoutCaseLoadedBeforeCarried)
{
    // The source key tells which list a match came from, since the names differ only in case.
    const std::vector<VisualStyle> loaded{Parsed("name = GLOSSY\nsource = loaded\n"), Parsed("name = Other\n")};
    const std::vector<VisualStyle> carried{Parsed("name = Glossy\nsource = carried\n"), Parsed("name = Carbon\n")};

    const VisualStyle* found = FindVisualStyle("glossy", loaded, carried);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Values.at("source"), "loaded");

    found = FindVisualStyle("Glossy", {}, carried);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Values.at("source"), "carried");

    // The result points into the caller's vector, so it is valid only as long as that vector is
    // unchanged.
    EXPECT_EQ(FindVisualStyle("carbon", loaded, carried), &carried[1]);
    EXPECT_EQ(FindVisualStyle("Gloss", loaded, carried), nullptr);
    EXPECT_EQ(FindVisualStyle("Glossy", {}, {}), nullptr);
}

TEST(StyleNotFoundMessage, NamesTheStyle)
{
    EXPECT_EQ(StyleNotFoundMessage("Glossy"), "Style 'Glossy' not found");
}

} // namespace
