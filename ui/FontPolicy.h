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
    // The widest of the HWID's digits in the face's design, in ems; 0 when not known. Only a
    // first guess for the fitting, which measures what it uses.
    double WidestDigit = 0;
};

// The window's face, which the caption uses: Tahoma, else a plain face of the same build.
inline constexpr Face FormFaces[] = {{FormDesign::FormFont, false}, {"DejaVu Sans", false}, {"Liberation Sans", false}};

// The field's face: Impact (every Windows has it), else a narrow heavy face of the same build.
// The stand-ins' widest digit is their D (the narrow faces are metric-compatible with each other,
// Liberation Sans Bold with Arial Bold).
inline constexpr Face EditFaces[] = {
    {FormDesign::EditFont, false},
    {"Arial Narrow", true, 0.592},
    {"Nimbus Sans Narrow", true, 0.592},
    {"Liberation Sans Narrow", true, 0.592},
    {"DejaVu Sans Condensed", true, 0.747},
    {"Liberation Sans", true, 0.722},
    {"DejaVu Sans", true, 0.830},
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
// `widestDigit(height)` measures the face; it is asked for few heights: two when the face's
// design width is known and right, three or four from the width at the top height otherwise.
int EditFontHeight(const Face& face, int room, const std::function<int(int pixelHeight)>& widestDigit);

} // namespace FontPolicy

} // namespace tarnik
