// The identifier window's fonts in GDI: the shared font policy, measured here.
#pragma once

#include "support/ScopedWin.h"
#include "ui/FontPolicy.h"

#include <windows.h>

#include <string>

namespace tarnik {

// The window's font, which the caption uses.
UniqueFont MakeFormFont();
// The width a field gives its text: its client area less its margins.
int TextRoom(HWND edit);
// The field's font, fitted to `room` pixels for a HWID.
UniqueFont MakeEdit1Font(int room);

// The line height (ascent plus descent) of `font`.
int LineHeight(HWND window, HFONT font);
// `text` drawn on one line in `font`.
SIZE TextSize(HWND window, HFONT font, const std::wstring& text);

} // namespace tarnik
