#include "ui/win32/Fonts.h"

#include "support/Text_win.h"

#include <algorithm>
#include <cwchar>
#include <string_view>

namespace tarnik {

namespace {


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

bool Installed(HDC dc, std::string_view family)
{
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(wanted.lfFaceName, Utf8ToWide(family).c_str(), LF_FACESIZE - 1);
    bool found = false;
    EnumFontFamiliesExW(dc, &wanted, NoteFontFound, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

// The digits and capitals run 0-9, seven signs, A-F: one request for the whole run, in place of
// one a digit (the fitting below asks this for each height it tries).
int WidestDigit(HDC dc, HFONT font)
{
    constexpr wchar_t First = L'0', Last = L'F';
    INT widths[Last - First + 1] = {};
    const SelectedObject selected(dc, font);
    if (!GetCharWidth32W(dc, First, Last, widths))
        return 0;
    int widest = 0;
    for (const char digit : std::string_view(FontPolicy::HexDigits))
        widest = std::max(widest, static_cast<int>(widths[digit - First]));
    return widest;
}

} // namespace

UniqueFont MakeFormFont(HDC measuring)
{
    const auto installed = [&](std::string_view family) { return Installed(measuring, family); };
    return MakeFont(FontPolicy::Choose(FontPolicy::FormFaces, installed), FormDesign::FormFontHeight, DEFAULT_CHARSET);
}

int TextRoom(HWND edit)
{
    RECT client;
    GetClientRect(edit, &client);
    const DWORD margins = static_cast<DWORD>(SendMessageW(edit, EM_GETMARGINS, 0, 0));
    return client.right - LOWORD(margins) - HIWORD(margins);
}

UniqueFont MakeEdit1Font(HDC measuring, int room)
{
    const auto installed = [&](std::string_view family) { return Installed(measuring, family); };
    const FontPolicy::Face face = FontPolicy::Choose(FontPolicy::EditFaces, installed);
    const int height = FontPolicy::EditFontHeight(face, room, [&](int pixelHeight) {
        const UniqueFont candidate = MakeFont(face, pixelHeight, ANSI_CHARSET);
        return WidestDigit(measuring, candidate.get());
    });
    return MakeFont(face, height, ANSI_CHARSET);
}

int LineHeight(HDC dc, HFONT font)
{
    const SelectedObject selected(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    return metrics.tmHeight;
}

int LineHeight(HWND window, HFONT font)
{
    return LineHeight(WindowDC(window).get(), font);
}

SIZE TextSize(HDC dc, HFONT font, const std::wstring& text)
{
    const SelectedObject selected(dc, font);
    RECT bounds{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &bounds, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    return {bounds.right - bounds.left, bounds.bottom - bounds.top};
}

SIZE TextSize(HWND window, HFONT font, const std::wstring& text)
{
    return TextSize(WindowDC(window).get(), font, text);
}

} // namespace tarnik
