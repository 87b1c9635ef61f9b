// The messages of the field and the caption, which the form subclasses: clicks, the keys of the
// field, its copy and what assistive technology asks of it.
#include "ui/win32/GetmyHWID.h"

#include "support/Text_win.h"
#include "ui/FormDesign.h"
#include "ui/win32/AccessibleField.h"

#include <commctrl.h>

namespace tarnik {

// The form is found through the parent window, so that a form being destroyed no longer gets its
// controls' messages.
LRESULT CALLBACK TForm4::ControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(control, ControlProc, ControlSubclass);
    else if (auto* form = static_cast<TForm4*>(FromWindow(GetParent(control))))
        return form->HandleControlMessage(control, message, wParam, lParam);
    return DefSubclassProc(control, message, wParam, lParam);
}

// Clicks are a press and a release of the left button on the same control; the field selects its
// whole text when it gets the focus other than by a press on it.
LRESULT TForm4::HandleControlMessage(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (control == Edit1) {
        bool handled = false;
        const LRESULT result = HandleEdit1Key(message, wParam, lParam, handled);
        if (handled)
            return result;
    }
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        PressedControl = control;
        if (control == Edit1)
            MousePressOnEdit1 = true;
        const LRESULT result = DefSubclassProc(control, message, wParam, lParam);
        MousePressOnEdit1 = false;
        // The field captures the mouse by itself while selecting; the caption does not.
        if (control == Label1)
            SetCapture(Label1);
        return result;
    }
    case WM_LBUTTONUP: {
        const bool pressedHere = PressedControl == control;
        PressedControl = nullptr;
        if (GetCapture() == Label1)
            ReleaseCapture();
        const LRESULT result = DefSubclassProc(control, message, wParam, lParam);
        RECT client;
        GetClientRect(control, &client);
        const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (pressedHere && PtInRect(&client, at))
            RunHandler(Handle(), [&] { control == Edit1 ? Edit1Click() : Label1Click(); });
        return result;
    }
    case WM_CAPTURECHANGED:
        if (control == Label1 && PressedControl == Label1)
            PressedControl = nullptr;
        break;
    case WM_SETFOCUS:
        if (control == Edit1) {
            const LRESULT result = DefSubclassProc(control, message, wParam, lParam);
            if (!MousePressOnEdit1)
                SendMessageW(Edit1, EM_SETSEL, 0, -1);
            return result;
        }
        break;
    case WM_NCPAINT:
        if (control == Edit1 && ActiveLook()) {
            ActiveLook()->PaintFieldFrame(Edit1);
            return 0;
        }
        break;
    }
    return DefSubclassProc(control, message, wParam, lParam);
}

// The field without the mouse: Enter and Space copy as a click does, Ctrl+A selects all, every
// copy goes through Edit1Copy; and what assistive technology asks of it.
LRESULT TForm4::HandleEdit1Key(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    handled = true;
    switch (message) {
    case WM_GETDLGCODE: {
        // The dialog navigation of the message loop would take Enter for a default button.
        const LRESULT code = DefSubclassProc(Edit1, message, wParam, lParam);
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN)
            return code | DLGC_WANTALLKEYS;
        return code;
    }
    case WM_KEYDOWN: {
        const bool repeated = lParam & (1 << 30);
        const bool control = GetKeyState(VK_CONTROL) < 0;
        const bool plain = !control && GetKeyState(VK_MENU) >= 0;
        if ((wParam == VK_RETURN || wParam == VK_SPACE) && plain) {
            if (!repeated)
                RunHandler(Handle(), [this] { Edit1Click(); });
            return 0;
        }
        // Some edit controls copy on Ctrl+Insert without a WM_COPY (Wine's does).
        if (wParam == VK_INSERT && control && GetKeyState(VK_SHIFT) >= 0) {
            RunHandler(Handle(), [this] { Edit1Copy(); });
            return 0;
        }
        break;
    }
    case WM_CHAR:
        // Enter and Space were handled as keys; a read-only field would only beep at them.
        if (wParam == '\r' || wParam == ' ')
            return 0;
        if (wParam == 1) { // Ctrl+A, which not every edit control knows
            SendMessageW(Edit1, EM_SETSEL, 0, -1);
            return 0;
        }
        break;
    case WM_COPY:
        RunHandler(Handle(), [this] { Edit1Copy(); });
        return 0;
    case WM_GETOBJECT:
        if (const LRESULT answer = AnswerFieldObject(Edit1, wParam, lParam, Utf8ToWide(FormDesign::FieldName),
                Utf8ToWide(WindowsLineBreaks(HWID.FieldDescription()))))
            return answer;
        break;
    }
    handled = false;
    return 0;
}

} // namespace tarnik
