// Putting text on the system clipboard.
#pragma once

#include <windows.h>

#include <string_view>

namespace tarnik {

// Replaces the clipboard's content with `text` in the Unicode text format, the only format
// stored. `owner` becomes the clipboard's owner. Throws Exception when the clipboard cannot be
// opened (another program holds it open) or refuses the data.
void PutClipboardText(HWND owner, std::wstring_view text);

} // namespace tarnik
