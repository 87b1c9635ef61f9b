#include "ui/win32/GetmyHWID.h"

#include "identifier/Errors.h"
#include "support/Text_win.h"
#include "ui/FormDesign.h"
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

TForm4* Form4 = nullptr;

namespace {

constexpr wchar_t ClassName[] = L"TForm4";
// A single border with a close box only: no sizing frame, no minimize or maximize box.
constexpr DWORD FormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD FormExStyle = 0;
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

// The field is as high as its font's line plus a frame allowance.
int Edit1HeightFor(int lineHeight)
{
    return lineHeight + FormDesign::EditFrameBorders * GetSystemMetrics(SM_CYBORDER);
}

// A read-only field composes no text: without an input method context, giving it the focus sets
// up no composition window (under Wine, requests to the X input method). imm32, which user32 has
// loaded already, is taken from System32 for the one call, like every DLL the program does not
// import.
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

    SetWindowSubclass(Edit1, ControlProc, ControlSubclass, 0);
    SetWindowSubclass(Label1, ControlProc, ControlSubclass, 0);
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

} // namespace tarnik
