#include "ui/FontPolicy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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

// The height found a pixel at a time down from the top, as the field's face was always fitted.
int PixelByPixel(int room, const std::function<int(int)>& widestDigit)
{
    int height = FormDesign::EditFontHeight;
    while (height > FormDesign::EditFontHeight / 2 && FontPolicy::HWIDLength * widestDigit(height) > room)
        --height;
    return height;
}

TEST(FontPolicy, StandInHeightIsThatOfAPixelByPixelSearchWithFewerFontsMeasured)
{
    const Face standIn{"Nimbus Sans Narrow", true};
    // Widths as fonts give them: a design width scaled and rounded (FreeType, GDI), cut off, or
    // rounded and one pixel wider from some height on (hinting); and a face with no width at all.
    struct Model {
        const char* name;
        std::function<int(double perPixel, int height)> width;
        bool scaled; // a design width scaled: the estimate holds
    };
    const Model models[] = {
        {"rounded", [](double perPixel, int height) { return static_cast<int>(std::lround(perPixel * height)); }, true},
        {"cut off", [](double perPixel, int height) { return static_cast<int>(perPixel * height); }, true},
        {"hinted wider", [](double perPixel, int height) {
             return static_cast<int>(std::lround(perPixel * height)) + (height >= 24 ? 1 : 0);
         }, false},
        {"no width", [](double, int) { return 0; }, true},
    };
    for (const Model& model : models) {
        for (double perPixel = 0.30; perPixel <= 1.2; perPixel += 0.0137) {
            for (int room = -3; room <= 1100; room += 7) {
                int measured = 0;
                const auto widest = [&](int height) { return model.width(perPixel, height); };
                const int height = FontPolicy::EditFontHeight(standIn, room, [&](int h) {
                    ++measured;
                    return widest(h);
                });
                ASSERT_EQ(height, PixelByPixel(room, widest)) << model.name << " " << perPixel << " " << room;
                // The top height, the one chosen and the one above it; one more when the rounding
                // hides how wide the face is.
                if (model.scaled) {
                    ASSERT_LE(measured, 4) << model.name << " " << perPixel << " " << room;
                }
            }
        }
    }
}

// A face whose design width is known is measured at the height it points to and the one above;
// a design width that is off costs more measuring, never another height.
TEST(FontPolicy, KnownDesignWidthIsAFirstGuessOnly)
{
    for (double perPixel = 0.30; perPixel <= 1.2; perPixel += 0.0137) {
        const auto widest = [perPixel](int height) { return static_cast<int>(std::lround(perPixel * height)); };
        for (const double off : {1.0, 0.93, 1.08}) {
            const Face standIn{"Nimbus Sans Narrow", true, perPixel * off};
            for (int room = -3; room <= 1100; room += 7) {
                int measured = 0;
                const int height = FontPolicy::EditFontHeight(standIn, room, [&](int h) {
                    ++measured;
                    return widest(h);
                });
                ASSERT_EQ(height, PixelByPixel(room, widest)) << perPixel << " " << off << " " << room;
                if (off == 1.0) {
                    ASSERT_LE(measured, 2) << perPixel << " " << room;
                }
            }
        }
    }
    // The faces listed: their stand-ins' design widths are known.
    for (const Face& face : FontPolicy::EditFaces)
        EXPECT_TRUE(std::string_view(face.Family) == FormDesign::EditFont || face.WidestDigit > 0) << face.Family;
}

} // namespace
