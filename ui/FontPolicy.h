// Which faces the two windows use and how the field's font is fitted to the HWID: one policy for
// both; each window only says which families are installed and how wide a text is.
#pragma once

#include "ui/FormDesign.h"

#include <functional>
#include <string_view>

namespace tarnik {

namespace FontPolicy {

struct Face {
    const char* Family;
    bool Bold;
};

// The window's face, which the caption uses: Tahoma, else a plain face of the same build.
inline constexpr Face FormFaces[] = {{FormDesign::FormFont, false}, {"DejaVu Sans", false}, {"Liberation Sans", false}};

// The field's face: Impact (every Windows has it), else a narrow heavy face of the same build.
inline constexpr Face EditFaces[] = {
    {FormDesign::EditFont, false},
    {"Arial Narrow", true},
    {"Nimbus Sans Narrow", true},
    {"Liberation Sans Narrow", true},
    {"DejaVu Sans Condensed", true},
    {"Liberation Sans", true},
    {"DejaVu Sans", true},
};

// The digits a HWID is made of.
inline constexpr char HexDigits[] = "0123456789ABCDEF";
inline constexpr int HWIDLength = 32;

// The first face `installed` finds; the first of the list when none is (the system substitutes).
template <class Faces>
Face Choose(const Faces& faces, const std::function<bool(std::string_view family)>& installed)
{
    for (const Face& face : faces)
        if (installed(face.Family))
            return face;
    return faces[0];
}

// The pixel height of the field's font. The designed face keeps its designed height; a stand-in
// takes the largest height, from the designed one down to half of it, at which a HWID of its
// widest digit fits `room` pixels (half when none does): a HWID cut off is of no use.
// `widestDigit(height)` measures the face; it is asked for few heights, most often three.
int EditFontHeight(const Face& face, int room, const std::function<int(int pixelHeight)>& widestDigit);

} // namespace FontPolicy

} // namespace tarnik
