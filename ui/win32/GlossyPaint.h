// How the Glossy style paints the identifier window: a vertical gradient with a brighter gloss
// band over its upper part, a light field in a blue frame, and an engraved caption.
#pragma once

#include "support/ScopedWin.h"
#include "ui/GlossyPalette.h"
#include "ui/VisualStyle.h"

#include <windows.h>

namespace tarnik {

// 0xRRGGBB as GDI takes it.
inline COLORREF GdiColor(std::uint32_t rgb)
{
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

class GlossyLook {
public:
    explicit GlossyLook(const VisualStyle& style);

    const GlossyPalette& Palette() const { return palette; }

    // Renders the background for a client area this high.
    void SetClientHeight(int height);
    // Fills `area` of `dc` with the background as it lies at `origin` of the window's client area.
    void FillBackground(HDC dc, const RECT& area, POINT origin) const;

    HBRUSH FieldBrush() const { return fieldBrush.get(); }
    // The field's frame, in its non-client area.
    void PaintFieldFrame(HWND field) const;
    // The caption on its slice of the background, `position` being its place in the client area.
    void PaintCaption(HDC dc, const RECT& area, POINT position, const wchar_t* text, HFONT font) const;

private:
    GlossyPalette palette;
    UniqueBrush fieldBrush;
    UniqueBrush background;
    int backgroundHeight = 0;
};

} // namespace tarnik
