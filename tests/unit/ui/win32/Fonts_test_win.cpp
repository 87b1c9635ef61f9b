#include "ui/win32/Fonts.h"

#include "support/ScopedWin.h"
#include "support/Text_win.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <string>

using namespace tarnik;

namespace {

int CALLBACK NoteListed(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

// The family the system lists under `family`: the way of asking a font's presence that the
// window's own (the font mapper's choice) must agree with.
bool Listed(std::string_view family)
{
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(wanted.lfFaceName, Utf8ToWide(family).c_str(), LF_FACESIZE - 1);
    bool found = false;
    const WindowDC screen(nullptr);
    EnumFontFamiliesExW(screen.get(), &wanted, NoteListed, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

std::string FaceOf(HFONT font)
{
    LOGFONTW logical{};
    if (!font || !GetObjectW(font, sizeof logical, &logical))
        return "(no font)";
    return WideToUtf8(logical.lfFaceName);
}

TEST(Fonts, ChooseTheFacesTheSystemLists)
{
    const WindowDC screen(nullptr);
    ASSERT_TRUE(screen);
    EXPECT_EQ(FaceOf(MakeFormFont(screen.get()).get()), FontPolicy::Choose(FontPolicy::FormFaces, Listed).Family);
    // A room for the designed height: only the face is compared here.
    EXPECT_EQ(FaceOf(MakeEdit1Font(screen.get(), 10000).get()), FontPolicy::Choose(FontPolicy::EditFaces, Listed).Family);
}

// The room worked out for a field before it exists is the one the field then reports, for the
// window's field and fields framed otherwise.
TEST(Fonts, FieldTextRoomIsTheFieldsOwn)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    const struct {
        DWORD Style, ExStyle;
        int Width;
    } fields[] = {
        {ES_LEFT | ES_AUTOHSCROLL | ES_READONLY, WS_EX_CLIENTEDGE, 489},
        {ES_LEFT | ES_AUTOHSCROLL | ES_READONLY, WS_EX_CLIENTEDGE, 100},
        {ES_LEFT | ES_AUTOHSCROLL | ES_READONLY, 0, 489},
        {ES_CENTER | ES_READONLY, WS_EX_STATICEDGE, 300},
        {ES_LEFT | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE | WS_EX_STATICEDGE, 250},
    };
    for (const auto& f : fields) {
        const UniqueWindow field(CreateWindowExW(f.ExStyle, WC_EDITW, L"", WS_CHILD | f.Style, 0, 0, f.Width, 45,
            HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr));
        ASSERT_TRUE(field);
        EXPECT_EQ(FieldTextRoom(WS_CHILD | f.Style, f.ExStyle, f.Width), TextRoom(field.get()))
            << "style " << std::hex << f.Style << ", extended " << f.ExStyle << std::dec << ", width " << f.Width;
    }
}

} // namespace
