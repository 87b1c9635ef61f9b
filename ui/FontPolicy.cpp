#include "ui/FontPolicy.h"

#include <algorithm>
#include <string_view>

namespace tarnik {

namespace FontPolicy {

int EditFontHeight(const Face& face, int room, const std::function<int(int pixelHeight)>& widestDigit)
{
    constexpr int top = FormDesign::EditFontHeight, bottom = FormDesign::EditFontHeight / 2;
    if (std::string_view(face.Family) == FormDesign::EditFont)
        return top;
    const auto fits = [&](int widest) { return HWIDLength * widest <= room; };
    const int widestAtTop = widestDigit(top);
    if (fits(widestAtTop))
        return top;
    if (widestAtTop <= 0)
        return bottom;
    // Each height measured loads a font, and only the one chosen is used. A digit's width is its
    // design width scaled and rounded, so the width at the top height tells the answer within a
    // pixel or two: start at that estimate and step to the largest height that fits. Widths grow
    // with the height, so this is the height a search a pixel at a time down from the top finds.
    const long budget = room / HWIDLength;
    const long estimate = ((2 * budget + 1) * top + widestAtTop) / (2L * widestAtTop);
    int height = static_cast<int>(std::clamp<long>(estimate, bottom, top - 1));
    if (fits(widestDigit(height))) {
        while (height + 1 < top && fits(widestDigit(height + 1)))
            ++height;
    } else {
        while (height > bottom && !fits(widestDigit(--height))) {
        }
    }
    return height;
}

} // namespace FontPolicy

} // namespace tarnik
