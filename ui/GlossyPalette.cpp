/*
 * Resolves a parsed style into a palette, each key falling back to the carried style and then to a
 * fixed default, and blends two colours step by step.
 */
#include "ui/GlossyPalette.h"

#include "generated/GlossyStyleData.h"

#include <algorithm>

namespace tarnik {

const VisualStyle& CarriedGlossyStyle()
{
    // Carried data without a name yields an empty style, so colours end at 0 and the gloss share
    // at 50.
    static const VisualStyle style = ParseVisualStyle(GlossyStyleData).value_or(VisualStyle{});
    return style;
}

GlossyPalette GlossyPalette::From(const VisualStyle& style)
{
    const VisualStyle& carried = CarriedGlossyStyle();
    const auto color = [&](const char* key) { return style.Color(key, carried.Color(key, 0)); };
    GlossyPalette p;
    p.BackgroundTop = color("background.top");
    p.BackgroundBottom = color("background.bottom");
    p.GlossTop = color("gloss.top");
    p.GlossBottom = color("gloss.bottom");
    p.GlossPercent = std::clamp(style.Number("gloss.percent", carried.Number("gloss.percent", 50)), 0, 100);
    p.FieldBackground = color("field.background");
    p.FieldText = color("field.text");
    p.FieldBorder = color("field.border");
    p.CaptionText = color("caption.text");
    return p;
}

std::uint32_t MixColors(std::uint32_t from, std::uint32_t to, int step, int steps)
{
    if (steps <= 0)
        return from;
    std::uint32_t mixed = 0;
    for (int shift : {16, 8, 0}) {
        // Signed, since b - a may be negative: 255 to 0 at step 1 of 4 gives 255 - 63 = 192. A
        // step outside 0 to `steps` can spill into other channels.
        const int a = static_cast<int>((from >> shift) & 0xFF);
        const int b = static_cast<int>((to >> shift) & 0xFF);
        mixed |= static_cast<std::uint32_t>(a + (b - a) * step / steps) << shift;
    }
    return mixed;
}

} // namespace tarnik
