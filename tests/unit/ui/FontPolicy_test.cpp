#include "ui/FontPolicy.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace tarnik;

namespace {

using FontPolicy::Face;

TEST(FontPolicy, ChoosesTheFirstInstalledFace)
{
    const auto only = [](std::set<std::string> families) {
        return [families](std::string_view family) { return families.count(std::string(family)) > 0; };
    };
    EXPECT_STREQ(FontPolicy::Choose(FontPolicy::EditFaces, only({"Impact", "DejaVu Sans"})).Family, "Impact");
    const Face standIn = FontPolicy::Choose(FontPolicy::EditFaces, only({"DejaVu Sans", "Liberation Sans Narrow"}));
    EXPECT_STREQ(standIn.Family, "Liberation Sans Narrow");
    EXPECT_TRUE(standIn.Bold);
    // None installed: the designed face, which the system then substitutes.
    EXPECT_STREQ(FontPolicy::Choose(FontPolicy::EditFaces, only({})).Family, FormDesign::EditFont);
    EXPECT_STREQ(FontPolicy::Choose(FontPolicy::FormFaces, only({"Liberation Sans"})).Family, "Liberation Sans");
}

// A face whose widest digit is `perPixel` times its pixel height.
auto Proportional(double perPixel)
{
    return [perPixel](int height) { return static_cast<int>(height * perPixel); };
}

TEST(FontPolicy, DesignedFaceKeepsItsHeight)
{
    EXPECT_EQ(FontPolicy::EditFontHeight({FormDesign::EditFont, false}, 100, Proportional(1.0)),
        FormDesign::EditFontHeight);
}

TEST(FontPolicy, StandInShrinksUntilAHWIDFits)
{
    const Face standIn{"DejaVu Sans Condensed", true};
    // 32 digits of 15 pixels at 30 pixels high fit 480 pixels: nothing to do.
    EXPECT_EQ(FontPolicy::EditFontHeight(standIn, 480, Proportional(0.5)), 30);
    // 17 pixels a digit at 30 high make 544 pixels; 26 high is the first whose 14 (448) fit 470.
    EXPECT_EQ(FontPolicy::EditFontHeight(standIn, 470, Proportional(17.0 / 30)), 26);
    // Never below half the designed height, however little room there is.
    EXPECT_EQ(FontPolicy::EditFontHeight(standIn, 10, Proportional(1.0)), FormDesign::EditFontHeight / 2);
}

} // namespace
