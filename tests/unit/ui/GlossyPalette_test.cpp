/*
 * Checks how a palette is built from a style's text values and how two colours are blended. Each
 * palette goes through GlossyPalette::From, and the fallback test compares its fields with those
 * of the carried style's own palette, so no carried colour is repeated here.
 */
#include "ui/GlossyPalette.h"

#include <gtest/gtest.h>

using namespace tarnik;

namespace {

TEST(GlossyPalette, CarriedStyleIsTheGlossyOneWithEveryColour)
{
    const VisualStyle& carried = CarriedGlossyStyle();
    EXPECT_EQ(carried.Name, "Glossy");
    // The fallback is one more than the largest 24-bit colour, so no #RRGGBB value can be mistaken
    // for it.
    for (const char* key : {"background.top", "background.bottom", "gloss.top", "gloss.bottom", "field.background",
             "field.text", "field.border", "caption.text"})
        EXPECT_NE(carried.Color(key, 0x1000000), 0x1000000u) << key << " is missing or malformed";
}

// What a style leaves out or spells wrongly comes from the carried style, key by key.
TEST(GlossyPalette, TakesTheStylesValuesAndTheCarriedOnesForTheRest)
{
    const GlossyPalette carried = GlossyPalette::From(CarriedGlossyStyle());
    VisualStyle style;
    style.Values["field.text"] = "#010203";
    style.Values["caption.text"] = "blue";
    style.Values["gloss.percent"] = "30";
    const GlossyPalette p = GlossyPalette::From(style);
    EXPECT_EQ(p.FieldText, 0x010203u);
    EXPECT_EQ(p.CaptionText, carried.CaptionText);
    EXPECT_EQ(p.GlossPercent, 30);
    EXPECT_EQ(p.BackgroundTop, carried.BackgroundTop);
    EXPECT_EQ(p.FieldBorder, carried.FieldBorder);
    EXPECT_EQ(GlossyPalette::From(VisualStyle{}).GlossTop, carried.GlossTop);
}

TEST(GlossyPalette, GlossBandIsAShareOfTheHeight)
{
    VisualStyle style;
    style.Values["gloss.percent"] = "150";
    // Well-formed numbers out of range are clamped to 0..100, not replaced by the carried value.
    EXPECT_EQ(GlossyPalette::From(style).GlossPercent, 100);
    style.Values["gloss.percent"] = "-5";
    EXPECT_EQ(GlossyPalette::From(style).GlossPercent, 0);
}

TEST(MixColors, GoesChannelByChannelFromOneColourToTheOther)
{
    EXPECT_EQ(MixColors(0x000000, 0xFFFFFF, 0, 4), 0x000000u);
    EXPECT_EQ(MixColors(0x000000, 0xFFFFFF, 4, 4), 0xFFFFFFu);
    EXPECT_EQ(MixColors(0x204060, 0x406080, 1, 2), 0x305070u);
    // Red is 255 - 255 * 3 / 4 = 255 - 191 = 64 (0x40), green 191 (0xBF).
    EXPECT_EQ(MixColors(0xFF0000, 0x00FF00, 3, 4), 0x40BF00u); // each step truncated toward zero
    // Zero steps give the first colour instead of dividing by zero.
    EXPECT_EQ(MixColors(0x123456, 0xFFFFFF, 5, 0), 0x123456u);
}

} // namespace
