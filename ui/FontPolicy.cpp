#include "ui/FontPolicy.h"

#include <string_view>

namespace tarnik {

namespace FontPolicy {

int EditFontHeight(const Face& face, int room, const std::function<int(int pixelHeight)>& widestDigit)
{
    int height = FormDesign::EditFontHeight;
    if (std::string_view(face.Family) == FormDesign::EditFont)
        return height;
    while (height > FormDesign::EditFontHeight / 2 && HWIDLength * widestDigit(height) > room)
        --height;
    return height;
}

} // namespace FontPolicy

} // namespace tarnik
