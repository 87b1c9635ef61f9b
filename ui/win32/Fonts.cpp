#include "ui/win32/Fonts.h"

#include "support/Text_win.h"

#include <algorithm>
#include <cwchar>
#include <string_view>

namespace tarnik {

namespace {

// A window's DC with a font selected, for measuring; restored and released on every way out.
struct FontDC {
    FontDC(HWND window, HFONT font) : dc(window), selected(dc.get(), font) {}
    operator HDC() const { return dc.get(); }

    WindowDC dc;
    SelectedObject selected;
};

UniqueFont MakeFont(const FontPolicy::Face& face, int pixelHeight, BYTE charset)
{
    LOGFONTW font{};
    font.lfHeight = -pixelHeight; // negative: the character height, not the cell height
    font.lfWeight = face.Bold ? FW_BOLD : FW_NORMAL;
    font.lfCharSet = charset;
    font.lfOutPrecision = OUT_TT_PRECIS;
    font.lfQuality = DEFAULT_QUALITY;
    wcsncpy(font.lfFaceName, Utf8ToWide(face.Family).c_str(), LF_FACESIZE - 1);
    return UniqueFont(CreateFontIndirectW(&font));
}

int CALLBACK NoteFontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0; // one is enough
}

bool Installed(std::string_view family)
{
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(wanted.lfFaceName, Utf8ToWide(family).c_str(), LF_FACESIZE - 1);
    bool found = false;
    const WindowDC screen(nullptr);
    EnumFontFamiliesExW(screen.get(), &wanted, NoteFontFound, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

// The digits and capitals run 0-9, seven signs, A-F: one request for the whole run, in place of
// one a digit (the fitting below asks this for each height it tries).
int WidestDigit(HWND window, HFONT font)
{
    constexpr wchar_t First = L'0', Last = L'F';
    INT widths[Last - First + 1] = {};
    const FontDC dc(window, font);
    if (!GetCharWidth32W(dc, First, Last, widths))
        return 0;
    int widest = 0;
    for (const char digit : std::string_view(FontPolicy::HexDigits))
        widest = std::max(widest, static_cast<int>(widths[digit - First]));
    return widest;
}

} // namespace

UniqueFont MakeFormFont()
{
    return MakeFont(FontPolicy::Choose(FontPolicy::FormFaces, Installed), FormDesign::FormFontHeight, DEFAULT_CHARSET);
}

int TextRoom(HWND edit)
{
    RECT client;
    GetClientRect(edit, &client);
    const DWORD margins = static_cast<DWORD>(SendMessageW(edit, EM_GETMARGINS, 0, 0));
    return client.right - LOWORD(margins) - HIWORD(margins);
}

// Measured on the screen's DC: a window's DC gives the same widths and needs the window first.
UniqueFont MakeEdit1Font(int room)
{
    const FontPolicy::Face face = FontPolicy::Choose(FontPolicy::EditFaces, Installed);
    const int height = FontPolicy::EditFontHeight(face, room, [&](int pixelHeight) {
        const UniqueFont candidate = MakeFont(face, pixelHeight, ANSI_CHARSET);
        return WidestDigit(nullptr, candidate.get());
    });
    return MakeFont(face, height, ANSI_CHARSET);
}

int LineHeight(HWND window, HFONT font)
{
    TEXTMETRICW metrics{};
    GetTextMetricsW(FontDC(window, font), &metrics);
    return metrics.tmHeight;
}

SIZE TextSize(HWND window, HFONT font, const std::wstring& text)
{
    RECT bounds{0, 0, 0, 0};
    DrawTextW(FontDC(window, font), text.c_str(), static_cast<int>(text.size()), &bounds,
        DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    return {bounds.right - bounds.left, bounds.bottom - bounds.top};
}

} // namespace tarnik
