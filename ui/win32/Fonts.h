// The identifier window's fonts in GDI: the shared font policy, measured here.
#pragma once

#include "support/ScopedWin.h"
#include "ui/FontPolicy.h"

#include <windows.h>

#include <string>

namespace tarnik {

// The fonts are found and measured on `measuring`, a DC of the screen (one for all the measuring
// before the window exists: a window's DC gives the same widths) or of a window.

// The window's font, which the caption uses.
UniqueFont MakeFormFont(HDC measuring);
// The width a field gives its text: its client area less its margins.
int TextRoom(HWND edit);
// The same for a field of this style and width that does not exist yet and has no font (a field
// without a font has no margins); 0 if it cannot be worked out. Its frame must be of extended
// edges or none: an edit draws WS_BORDER inside its client area.
int FieldTextRoom(DWORD style, DWORD exStyle, int width);
// The field's font, fitted to `room` pixels for a HWID.
UniqueFont MakeEdit1Font(HDC measuring, int room);

// The line height (ascent plus descent) of `font`.
int LineHeight(HDC dc, HFONT font);
int LineHeight(HWND window, HFONT font);
// `text` drawn on one line in `font`.
SIZE TextSize(HDC dc, HFONT font, const std::wstring& text);
SIZE TextSize(HWND window, HFONT font, const std::wstring& text);

} // namespace tarnik
