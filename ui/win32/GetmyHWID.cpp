#include "ui/win32/GetmyHWID.h"

#include "identifier/Errors.h"
#include "support/Text_win.h"
#include "ui/FormDesign.h"
#include "ui/win32/AccessibleField.h"
#include "ui/win32/Clipboard.h"
#include "ui/win32/Fonts.h"
#include "ui/win32/Geometry.h"
#include "ui/win32/HighContrast.h"
#include "ui/win32/StyleManager.h"
#include "ui/win32/resource.h"

#include <commctrl.h>
#include <imm.h>

#include <string>

namespace tarnik {

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

TForm4* Form4 = nullptr;

namespace {

constexpr wchar_t ClassName[] = L"TForm4";
// A single border with a close box only: no sizing frame, no minimize or maximize box.
constexpr DWORD FormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD FormExStyle = 0;
constexpr UINT_PTR SubclassId = 1;
constexpr DWORD Edit1Style = ES_LEFT | ES_AUTOHSCROLL | ES_READONLY;
constexpr DWORD Edit1ExStyle = WS_EX_CLIENTEDGE;

HICON LoadMainIcon(HINSTANCE instance, int sizeMetric)
{
    const int size = GetSystemMetrics(sizeMetric);
    return static_cast<HICON>(LoadImageW(instance, TEXT(IDR_MAINICON), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

void RegisterFormClass(HINSTANCE instance, WNDPROC procedure)
{
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = procedure;
    form.hInstance = instance;
    form.hIcon = LoadMainIcon(instance, SM_CXICON);
    form.hIconSm = LoadMainIcon(instance, SM_CXSMICON);
    form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = ClassName;
    if (!RegisterClassExW(&form) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        RaiseLastOSError(GetLastError());
}

// A read-only field composes no text: without an input method context, giving it the focus sets
// up no composition window (under Wine, requests to the X input method). imm32, which user32 has
// loaded already, is taken from System32 for the one call, like every DLL the program does not
// import.
// The field is as high as its font's line plus a frame allowance.
int Edit1HeightFor(int lineHeight)
{
    return lineHeight + FormDesign::EditFrameBorders * GetSystemMetrics(SM_CYBORDER);
}

void TakeNoInputMethod(HWND field)
{
    using AssociateContext = HIMC(WINAPI*)(HWND, HIMC);
    const HMODULE imm = LoadLibraryExW(L"imm32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!imm)
        return;
    if (const auto associate = reinterpret_cast<AssociateContext>(reinterpret_cast<void*>(GetProcAddress(imm, "ImmAssociateContext"))))
        associate(field, nullptr);
    FreeLibrary(imm);
}

} // namespace

void TForm4::Construct()
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterFormClass(instance, WindowProc);
    if (const VisualStyle* style = TStyleManager::ActiveStyle())
        Look = std::make_unique<GlossyLook>(*style);
    HighContrast = SystemHighContrast();

    // The layout comes from the fonts and the texts, and is worked out before the window exists.
    // The field's room is checked again on the field itself (CreateControls), the layout in
    // FormCreate: a difference costs a resize, never a different window.
    SIZE client{FormDesign::ClientWidth, FormDesign::ClientHeight};
    {
        const WindowDC screen(nullptr);
        Font = MakeFormFont(screen.get());
        // Worked out before the field exists, so that the window is created at its final size:
        // a resize of a top-level window is, under Wine, a round-trip to the X server.
        Edit1Room = FieldTextRoom(WS_CHILD | Edit1Style, Edit1ExStyle, FormDesign::EditWidth);
        if (Edit1Room > 0)
            Edit1Font = MakeEdit1Font(screen.get(), Edit1Room);
        if (Edit1Font) {
            // The controls are created at these sizes, measured once here.
            Label1Size = TextSize(screen.get(), Font.get(), Utf8ToWide(FormDesign::LabelText));
            Edit1Height = Edit1HeightFor(LineHeight(screen.get(), Edit1Font.get()));
        }
    }
    if (Edit1Height > 0) {
        const FormLayout layout = LayoutAroundField(FormDesign::EditWidth, Edit1Height, Label1Size.cx, Label1Size.cy);
        client = {layout.ClientWidth, layout.ClientHeight};
        Label1Place = {layout.Label.Left, layout.Label.Top};
    }

    // Placed by the system; only the size is set.
    RECT frame{0, 0, client.cx, client.cy};
    AdjustWindowRectEx(&frame, FormStyle, FALSE, FormExStyle);
    CreateWindowExW(FormExStyle, ClassName, Utf8ToWide(FormDesign::Caption).c_str(), FormStyle, CW_USEDEFAULT,
        CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, this);
    if (!Handle())
        RaiseLastOSError(GetLastError());
    SetClientSize(Handle(), client.cx, client.cy);
    CreateControls();

    RunHandler(Handle(), [this] { FormCreate(); });
}

void TForm4::CreateControls()
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);

    // The caption first, then the field, as the form lists them.
    const DWORD labelStyle = WS_CHILD | WS_VISIBLE | SS_NOTIFY | SS_NOPREFIX | (ActiveLook() ? SS_OWNERDRAW : SS_LEFTNOWORDWRAP);
    // Each is created at its place and size as Construct measured them; without such a measure at
    // its designed place, sized as its font and text set it.
    const bool measured = Edit1Height > 0;
    Label1 = CreateWindowExW(0, WC_STATICW, Utf8ToWide(FormDesign::LabelText).c_str(), labelStyle,
        measured ? Label1Place.x : FormDesign::LabelLeft, measured ? Label1Place.y : FormDesign::LabelTop,
        measured ? Label1Size.cx : FormDesign::LabelWidth,
        measured ? Label1Size.cy : FormDesign::LabelHeight, Handle(), reinterpret_cast<HMENU>(IDC_LABEL1), instance,
        nullptr);
    if (!Label1)
        RaiseLastOSError(GetLastError());
    SendMessageW(Label1, WM_SETFONT, reinterpret_cast<WPARAM>(Font.get()), FALSE);
    if (!measured)
        AutoSizeLabel1();

    Edit1 = CreateWindowExW(Edit1ExStyle, WC_EDITW, Utf8ToWide(FormDesign::Placeholder).c_str(),
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | Edit1Style, FormDesign::EditLeft, FormDesign::EditTop,
        FormDesign::EditWidth, measured ? Edit1Height : FormDesign::EditHeight, Handle(),
        reinterpret_cast<HMENU>(IDC_EDIT1), instance, nullptr);
    if (!Edit1)
        RaiseLastOSError(GetLastError());
    TakeNoInputMethod(Edit1);
    bool refitted = false;
    if (const int room = TextRoom(Edit1); !Edit1Font || room != Edit1Room) {
        Edit1Room = room;
        Edit1Font = MakeEdit1Font(WindowDC(Edit1).get(), room);
        refitted = true;
    }
    SendMessageW(Edit1, WM_SETFONT, reinterpret_cast<WPARAM>(Edit1Font.get()), FALSE);
    if (!measured || refitted)
        AutoSizeEdit1();

    SetWindowSubclass(Edit1, ControlProc, SubclassId, 0);
    SetWindowSubclass(Label1, ControlProc, SubclassId, 0);
    FocusedControl = Edit1;
}

// The field's height follows its font; its width stays.
void TForm4::AutoSizeEdit1()
{
    ResizeControl(Edit1, WindowSize(Edit1).cx, Edit1HeightFor(LineHeight(Edit1, Edit1Font.get())));
}

// The caption is as large as its text drawn on one line in its font; its left edge stays.
void TForm4::AutoSizeLabel1()
{
    const SIZE text = TextSize(Label1, Font.get(), WindowText(Label1));
    ResizeControl(Label1, text.cx, text.cy);
}

void TForm4::FormCreate()
{
    std::wstring hwid;
    try {
        hwid = Utf8ToWide(HWID.Compute());
    } catch (...) {
        // Without a HWID the window keeps its stored size around the placeholder, and the caption
        // its designed place.
        SetClientSize(Handle(), FormDesign::ClientWidth, FormDesign::ClientHeight);
        MoveControl(Label1, FormDesign::LabelLeft, FormDesign::LabelTop);
        throw;
    }
    SetWindowTextW(Edit1, hwid.c_str());
    MoveControl(Edit1, 0, 0);

    // From the controls' sizes as their fonts and texts have set them.
    const SIZE edit = WindowSize(Edit1);
    const SIZE label = WindowSize(Label1);
    const FormLayout layout = LayoutAroundField(edit.cx, edit.cy, label.cx, label.cy);
    SetClientSize(Handle(), layout.ClientWidth, layout.ClientHeight);
    MoveControl(Label1, layout.Label.Left, layout.Label.Top);

    PutEdit1TextOnClipboard();
}

void TForm4::Edit1Click()
{
    PutEdit1TextOnClipboard();
}

void TForm4::Label1Click()
{
    PutEdit1TextOnClipboard();
}

void TForm4::Edit1Copy()
{
    HWID.Require();
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(Edit1, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const std::wstring text = WindowText(Edit1);
    if (start < end && end <= text.size())
        PutClipboardText(Handle(), std::wstring_view(text).substr(start, end - start));
}

void TForm4::PutEdit1TextOnClipboard()
{
    // Without a HWID the clipboard keeps what it has and the failure is shown again.
    HWID.Require();
    PutClipboardText(Handle(), WindowText(Edit1));
}

// The Glossy caption is drawn by us; in high contrast the static control draws its text in the
// system's colours, as in the default look.
void TForm4::StyleLabel1()
{
    const LONG_PTR style = GetWindowLongPtrW(Label1, GWL_STYLE);
    const LONG_PTR type = ActiveLook() ? SS_OWNERDRAW : SS_LEFTNOWORDWRAP;
    if ((style & SS_TYPEMASK) != type)
        SetWindowLongPtrW(Label1, GWL_STYLE, (style & ~static_cast<LONG_PTR>(SS_TYPEMASK)) | type);
}

void TForm4::FollowContrast()
{
    const bool on = SystemHighContrast();
    if (on == HighContrast || !Look)
        return;
    HighContrast = on;
    StyleLabel1();
    // The field's frame is non-client area: only a frame change repaints it.
    SetWindowPos(Edit1, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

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

// The form is found through the parent window, so that a form being destroyed no longer gets its
// controls' messages.
LRESULT CALLBACK TForm4::ControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(control, ControlProc, SubclassId);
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
