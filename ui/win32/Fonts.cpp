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

// Whether `face` is installed: the font mapper, asked for it at this height and character set,
// gives that family and not a stand-in. The font asked for is the one the window then uses or
// measures first, so the asking costs little more; an enumeration of the family would open its
// faces for the asking alone (about a millisecond a family under Wine).
bool Installed(HDC dc, const FontPolicy::Face& face, int pixelHeight, BYTE charset)
{
    const UniqueFont font = MakeFont(face, pixelHeight, charset);
    if (!font)
        return false;
    const SelectedObject selected(dc, font.get());
    wchar_t chosen[LF_FACESIZE] = {};
    return GetTextFaceW(dc, LF_FACESIZE, chosen) > 0 && _wcsicmp(chosen, Utf8ToWide(face.Family).c_str()) == 0;
}

// The first face of `faces` installed, asked for at this height and character set.
template <class Faces>
FontPolicy::Face ChooseFace(HDC dc, const Faces& faces, int pixelHeight, BYTE charset)
{
    return FontPolicy::Choose(faces, [&](std::string_view family) {
        for (const FontPolicy::Face& face : faces)
            if (family == face.Family)
                return Installed(dc, face, pixelHeight, charset);
        return false;
    });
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
    const FontPolicy::Face face = ChooseFace(measuring, FontPolicy::FormFaces, FormDesign::FormFontHeight, DEFAULT_CHARSET);
    return MakeFont(face, FormDesign::FormFontHeight, DEFAULT_CHARSET);
}

int TextRoom(HWND edit)
{
    RECT client;
    GetClientRect(edit, &client);
    const DWORD margins = static_cast<DWORD>(SendMessageW(edit, EM_GETMARGINS, 0, 0));
    return client.right - LOWORD(margins) - HIWORD(margins);
}

int FieldTextRoom(DWORD style, DWORD exStyle, int width)
{
    RECT frame{0, 0, 0, 0};
    if (!AdjustWindowRectEx(&frame, style, FALSE, exStyle))
        return 0;
    return width - (frame.right - frame.left);
}

UniqueFont MakeEdit1Font(HDC measuring, int room)
{
    // Asked for at the designed height, the first the fitting measures.
    const FontPolicy::Face face = ChooseFace(measuring, FontPolicy::EditFaces, FormDesign::EditFontHeight, ANSI_CHARSET);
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
