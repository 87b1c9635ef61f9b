// The colours of the Glossy look, as both windows paint it. A style that leaves a key out, or
// spells its value wrongly, gets the value of the Glossy style the programs carry.
#pragma once

#include "ui/VisualStyle.h"

#include <cstdint>

namespace tarnik {

struct GlossyPalette {
    // 0xRRGGBB each.
    std::uint32_t BackgroundTop;    // the window's gradient
    std::uint32_t BackgroundBottom;
    std::uint32_t GlossTop;         // the brighter band over its upper part
    std::uint32_t GlossBottom;
    int GlossPercent;               // the band's share of the height, 0 to 100
    std::uint32_t FieldBackground;  // the HWID field
    std::uint32_t FieldText;
    std::uint32_t FieldBorder;
    std::uint32_t CaptionText;      // the caption under the field

    static GlossyPalette From(const VisualStyle& style);
};

// `from` at step 0, `to` at step `steps`, channel by channel; `from` when `steps` is not positive.
std::uint32_t MixColors(std::uint32_t from, std::uint32_t to, int step, int steps);

// The Glossy style the programs carry, as data.
const VisualStyle& CarriedGlossyStyle();

} // namespace tarnik
