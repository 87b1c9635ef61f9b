#include "ui/FontPolicy.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace tarnik {

namespace FontPolicy {

int EditFontHeight(const Face& face, int room, const std::function<int(int pixelHeight)>& widestDigit)
{
    constexpr int top = FormDesign::EditFontHeight, bottom = FormDesign::EditFontHeight / 2;
    if (std::string_view(face.Family) == FormDesign::EditFont)
        return top;
    const auto fits = [&](int widest) { return HWIDLength * widest <= room; };
    // Each height measured loads a font, and only the one chosen is used: start at an estimate
    // and step to the largest height that fits. A digit's width is its design width scaled and
    // rounded, so the face's design width tells the answer; without it the width at the top
    // height does, within a pixel or two. Widths grow with the height, so this is the height a
    // search a pixel at a time down from the top finds.
    const long budget = room / HWIDLength;
    long estimate;
    int highest = top; // the largest height not yet known to be too wide
    if (face.WidestDigit > 0) {
        // The largest height whose rounded width is within the budget.
        estimate = static_cast<long>(std::ceil((static_cast<double>(budget) + 0.5) / face.WidestDigit)) - 1;
    } else {
        const int widestAtTop = widestDigit(top);
        if (fits(widestAtTop))
            return top;
        if (widestAtTop <= 0)
            return bottom;
        highest = top - 1;
        estimate = ((2 * budget + 1) * top + widestAtTop) / (2L * widestAtTop);
    }
    int height = static_cast<int>(std::clamp<long>(estimate, bottom, highest));
    if (fits(widestDigit(height))) {
        while (height < highest && fits(widestDigit(height + 1)))
            ++height;
    } else {
        while (height > bottom && !fits(widestDigit(--height))) {
        }
    }
    return height;
}

} // namespace FontPolicy

} // namespace tarnik
