// The form's own messages: its background and colours, the caption drawn, the focus kept across
// activations, the system's settings followed, the end of the message loop.
#include "ui/win32/GetmyHWID.h"

#include "ui/win32/Geometry.h"
#include "ui/win32/resource.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace tarnik {

LRESULT TForm4::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        // The background's gradient follows the height only: a new width alone leaves what is
        // painted right, and the system invalidates what a wider window uncovers.
        if (Look && HIWORD(lParam) != BackgroundHeight) {
            BackgroundHeight = HIWORD(lParam);
            Look->SetClientHeight(BackgroundHeight);
            InvalidateRect(Handle(), nullptr, TRUE);
        }
        break;
    case WM_ERASEBKGND:
        if (GlossyLook* look = ActiveLook()) {
            RECT client;
            GetClientRect(Handle(), &client);
            look->FillBackground(reinterpret_cast<HDC>(wParam), client, POINT{0, 0});
            return 1;
        }
        break;
    case WM_CTLCOLORSTATIC: {
        // A read-only edit asks as a static would; the field stays a field all the same.
        const HDC dc = reinterpret_cast<HDC>(wParam);
        const HWND control = reinterpret_cast<HWND>(lParam);
        const GlossyLook* look = ActiveLook();
        if (control == Edit1) {
            SetTextColor(dc, look ? GdiColor(look->Palette().FieldText) : GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, look ? GdiColor(look->Palette().FieldBackground) : GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(look ? look->FieldBrush() : GetSysColorBrush(COLOR_WINDOW));
        }
        if (control == Label1 && look) {
            SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        }
        break;
    }
    case WM_DRAWITEM:
        if (wParam == IDC_LABEL1 && ActiveLook()) {
            const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            ActiveLook()->PaintCaption(item.hDC, item.rcItem, PositionInParent(Label1), WindowText(Label1).c_str(), Font.get());
            return TRUE;
        }
        break;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focused = GetFocus();
            if (focused && IsChild(Handle(), focused))
                FocusedControl = focused;
        } else if (!HIWORD(wParam) && FocusedControl) {
            SetFocus(FocusedControl);
        }
        return 0;
    case WM_SETFOCUS:
        if (FocusedControl)
            SetFocus(FocusedControl);
        return 0;
    case WM_SETTINGCHANGE:
    case WM_SYSCOLORCHANGE:
        FollowContrast();
        break;
    case WM_DPICHANGED: {
        // Sizes are pixels on every monitor: take the suggested place, keep the client area.
        RECT client;
        GetClientRect(Handle(), &client);
        const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
            suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
        SetClientSize(Handle(), client.right, client.bottom);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        Edit1 = Label1 = FocusedControl = nullptr;
        break;
    }
    return DefWindowProcW(Handle(), message, wParam, lParam);
}

} // namespace tarnik
