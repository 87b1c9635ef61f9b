// tarnik-win32-probe: looks at windows and the clipboard through Win32, for the window tests.
//
//   probe windows [CLASS]   top-level windows (of CLASS only, if given) with their controls, as JSON
//   probe clipboard         the clipboard's formats and its text, as JSON
//   probe hold-clipboard    opens the clipboard, says "held", keeps it open until a line or end
//                           of input arrives (60 s at most), closes it and says "released"
//   probe fonts FACE...     for each face: installed?, line height and the width of 32 digits at 30 px
//   probe text-extent FACE PIXELS TEXT   TEXT drawn on one line in FACE, PIXELS high: its size
//   probe accessible CLASS  the first visible window of CLASS (its window and client objects), its
//                           field and caption through MSAA
//                           (AccessibleObjectFromWindow), as JSON: name, role, value, description, state
//   probe high-contrast on|off   asks the system to switch high contrast (SPI_SETHIGHCONTRAST), says
//                           whether it could, and tells the window tests' stand-in through a global
//                           atom, announcing the change as the system does (WM_SETTINGCHANGE)
//   probe syscolors         the system's colours a window in the default look uses, as 0xRRGGBB
//   probe serve             answers the commands above, one a line (arguments separated by tabs),
//                           one line each, until its input ends: one process for a whole session

#include "support/ScopedWin.h"
#include "support/Text_win.h"
#include "tests/support/JsonQuote.h"

#include <windows.h>
#include <oleacc.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <string>
#include <vector>

using namespace tarnik;

namespace {

std::string Quote(const std::wstring& text)
{
    return JsonQuoted(WideToUtf8(text));
}

// Writes straight to the handle, with no stdio buffer between: the runner sees "held" while the
// probe is still waiting, and line ends are not translated.
void Print(const std::string& text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The text of a window or control, at most 1023 characters. A window that hangs is given up after
// two seconds at most, and the zeroed buffer then gives an empty text.
std::wstring Text(HWND window)
{
    wchar_t buffer[1024] = {};
    // WM_GETTEXT works across processes, unlike GetWindowText for other programs' controls.
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000, nullptr);
    return buffer;
}

std::wstring ClassOf(HWND window)
{
    wchar_t buffer[256] = {};
    GetClassNameW(window, buffer, 256);
    return buffer;
}

// Left, top, width and height, not the right and bottom edges: {10, 20, 110, 50} becomes
// [10,20,100,30].
std::string Rect(const RECT& r)
{
    return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) + ","
        + std::to_string(r.bottom - r.top) + "]";
}

std::string Bool(bool value)
{
    return value ? "true" : "false";
}

// Describes one control as a JSON object. Its place is given twice: "rect" in the client
// coordinates of the parent passed in, "screen" in screen coordinates. Edit controls get their
// selection and scroll position too.
std::string Control(HWND control, HWND parent)
{
    RECT r;
    GetWindowRect(control, &r);
    // A null source window means screen coordinates; the rectangle is converted as its two corner
    // points.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    RECT screen;
    GetWindowRect(control, &screen);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    std::string out = "{\"id\":" + std::to_string(GetDlgCtrlID(control)) + ",\"class\":" + Quote(ClassOf(control))
        + ",\"text\":" + Quote(Text(control)) + ",\"rect\":" + Rect(r) + ",\"screen\":" + Rect(screen)
        + ",\"style\":" + std::to_string(static_cast<unsigned long>(style))
        + ",\"visible\":" + Bool(IsWindowVisible(control));
    if (lstrcmpiW(ClassOf(control).c_str(), L"Edit") == 0) {
        // The message returns both ends packed in one value, start in the low word and end in the
        // high one: 0x00200000 is a selection from 0 to 32.
        DWORD_PTR selection = 0;
        SendMessageTimeoutW(control, EM_GETSEL, 0, 0, SMTO_ABORTIFHUNG, 2000, &selection);
        DWORD_PTR firstVisible = 0;
        SendMessageTimeoutW(control, EM_GETFIRSTVISIBLELINE, 0, 0, SMTO_ABORTIFHUNG, 2000, &firstVisible);
        DWORD_PTR charZero = 0;
        // The low word of the answer is the x of the first character. It is signed, as a field
        // scrolled to the right has that character left of its edge: 0xFFFB is -5, and without the
        // cast to short it would read 65531.
        SendMessageTimeoutW(control, EM_POSFROMCHAR, 0, 0, SMTO_ABORTIFHUNG, 2000, &charZero);
        out += ",\"readonly\":" + Bool(style & ES_READONLY) + ",\"selection\":[" + std::to_string(LOWORD(selection))
            + "," + std::to_string(HIWORD(selection)) + "]" + ",\"char0_x\":" + std::to_string(static_cast<short>(LOWORD(charZero)));
    }
    return out + "}";
}

// What the EnumWindows callback needs and gathers, passed to it by address through its LPARAM.
struct Listing {
    std::wstring wantedClass;
    std::vector<std::string> windows;
};

// Only collects the handles; they are described once the enumeration is over. EnumChildWindows
// goes down to nested children too, so the list is flat.
BOOL CALLBACK AddChild(HWND child, LPARAM param)
{
    auto& children = *reinterpret_cast<std::vector<HWND>*>(param);
    children.push_back(child);
    return TRUE;
}

// Adds one top-level window to the listing as a JSON object. With a class asked for, hidden
// windows of it are listed too and "visible" tells them apart; without one, only visible windows
// are. It returns TRUE also for windows it skips, because FALSE would end the enumeration.
BOOL CALLBACK AddWindow(HWND window, LPARAM param)
{
    auto& listing = *reinterpret_cast<Listing*>(param);
    const std::wstring cls = ClassOf(window);
    if (!listing.wantedClass.empty() && cls != listing.wantedClass)
        return TRUE;
    if (listing.wantedClass.empty() && !IsWindowVisible(window))
        return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    RECT outer, client;
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    // A client rectangle starts at 0,0, so its right and bottom are the size; the place on the
    // screen has to be worked out from the origin.
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
    // WS_CAPTION is made of two bits, one of them WS_BORDER, so both must be set for a caption
    // bar; a test for non-zero would take a plain border for one.
    std::string out = "{\"pid\":" + std::to_string(pid) + ",\"class\":" + Quote(cls) + ",\"caption\":" + Quote(Text(window))
        + ",\"visible\":" + Bool(IsWindowVisible(window)) + ",\"rect\":" + Rect(outer) + ",\"client\":["
        + std::to_string(origin.x) + "," + std::to_string(origin.y) + "," + std::to_string(client.right) + ","
        + std::to_string(client.bottom) + "]" + ",\"owner\":" + Bool(GetWindow(window, GW_OWNER) != nullptr)
        + ",\"caption_bar\":" + Bool((style & WS_CAPTION) == WS_CAPTION) + ",\"sysmenu\":" + Bool(style & WS_SYSMENU)
        + ",\"minimizebox\":" + Bool(style & WS_MINIMIZEBOX) + ",\"maximizebox\":" + Bool(style & WS_MAXIMIZEBOX)
        + ",\"sizing\":" + Bool(style & WS_THICKFRAME) + ",\"toolwindow\":" + Bool(exStyle & WS_EX_TOOLWINDOW)
        + ",\"icon\":" + Bool(GetClassLongPtrW(window, GCLP_HICON) != 0) + ",\"children\":[";
    std::vector<HWND> children;
    EnumChildWindows(window, AddChild, reinterpret_cast<LPARAM>(&children));
    for (std::size_t i = 0; i < children.size(); ++i)
        out += (i ? "," : "") + Control(children[i], window);
    listing.windows.push_back(out + "]}");
    return TRUE;
}

// A null class and an empty one both mean every visible window. No match prints an empty array and
// still returns 0.
int Windows(const wchar_t* wantedClass)
{
    Listing listing{wantedClass ? wantedClass : L"", {}};
    EnumWindows(AddWindow, reinterpret_cast<LPARAM>(&listing));
    std::string out = "[";
    for (std::size_t i = 0; i < listing.windows.size(); ++i)
        out += (i ? "," : "") + listing.windows[i];
    Print(out + "]\n");
    return 0;
}

// Predefined formats have no registered name for GetClipboardFormatNameW to find, so the text ones
// are named here and others are given by number: CF_DIB is #8.
std::wstring FormatName(UINT format)
{
    switch (format) {
    case CF_TEXT: return L"CF_TEXT";
    case CF_OEMTEXT: return L"CF_OEMTEXT";
    case CF_UNICODETEXT: return L"CF_UNICODETEXT";
    case CF_LOCALE: return L"CF_LOCALE";
    }
    wchar_t name[256] = {};
    if (GetClipboardFormatNameW(format, name, 256))
        return name;
    return L"#" + std::to_wstring(format);
}

int Clipboard()
{
    std::string formats;
    std::wstring text;
    bool hasText = false;
    {
        // The inner block ends the clipboard's use before anything is printed, so a runner slow to
        // read its pipe does not keep other programs from the clipboard.
        const OpenedClipboard clipboard(nullptr, 2000, 20);
        if (!clipboard) {
            Print("{\"error\":\"cannot open the clipboard\"}\n");
            return 1;
        }
        // Zero asks for the first format, each format for the one after it, and zero comes back at
        // the end. Formats the system can convert to are listed as well.
        for (UINT format = EnumClipboardFormats(0); format; format = EnumClipboardFormats(format))
            formats += (formats.empty() ? "" : ",") + Quote(FormatName(format));
        // The handle stays the clipboard's: it is locked, copied from and unlocked, but not freed.
        // The flag keeps an empty text ("") apart from no text at all (null).
        if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
                hasText = true;
                text = units;
                GlobalUnlock(data);
            }
        }
    }
    Print("{\"formats\":[" + formats + "],\"text\":" + (hasText ? Quote(text) : std::string("null")) + "}\n");
    return 0;
}

// Until the runner says so (a line, or its end of the pipe), never longer than a minute.
void WaitForTheRunner()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // A blocking read of a pipe has no timeout, so a thread does the reading and the caller waits
    // for the thread. It ends at a line end, at the end of the input or on a failed read.
    struct Reader {
        static DWORD WINAPI Run(LPVOID handle)
        {
            char c;
            DWORD read = 0;
            while (ReadFile(static_cast<HANDLE>(handle), &c, 1, &read, nullptr) && read == 1 && c != '\n') {
            }
            return 0;
        }
    };
    const UniqueKernelHandle reader(CreateThread(nullptr, 0, Reader::Run, input, 0, nullptr));
    WaitForSingleObject(reader.get(), 60000);
}

int HoldClipboard()
{
    {
        // "held" is printed only once the clipboard is open, and the block closes it before
        // "released" is, so the runner can rely on either word as soon as it reads it.
        const OpenedClipboard held(nullptr);
        if (!held) {
            Print("failed\n");
            return 1;
        }
        Print("held\n");
        WaitForTheRunner();
    }
    Print("released\n");
    return 0;
}

// Measures each face in bold. "chosen" is the face the font mapper really took: where it differs
// from "face", the one asked for was substituted and the sizes are the substitute's.
int Fonts(int count, wchar_t** faces)
{
    const WindowDC screen(nullptr);
    const HDC dc = screen.get();
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        LOGFONTW font{};
        // A negative height is that of the characters without internal leading, so the reported
        // line height can be more than 30.
        font.lfHeight = -30;
        font.lfWeight = FW_BOLD;
        lstrcpynW(font.lfFaceName, faces[i], LF_FACESIZE);
        const UniqueFont handle(CreateFontIndirectW(&font));
        // Declared after the font and so destroyed before it: a font must not be deleted while a
        // device context has it selected.
        const SelectedObject selected(dc, handle.get());
        wchar_t chosen[LF_FACESIZE] = {};
        GetTextFaceW(dc, LF_FACESIZE, chosen);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SIZE size{};
        GetTextExtentPoint32W(dc, L"0123456789ABCDEF0123456789ABCDEF", 32, &size);
        out += std::string(i ? "," : "") + "{\"face\":" + Quote(faces[i]) + ",\"chosen\":" + Quote(chosen)
            + ",\"height\":" + std::to_string(metrics.tmHeight) + ",\"width32\":" + std::to_string(size.cx) + "}";
    }
    Print(out + "]\n");
    return 0;
}

// Measures in normal weight, unlike the fonts command, so the widths of the two are not
// comparable.
int TextExtent(const std::wstring& face, int pixels, const std::wstring& text)
{
    LOGFONTW font{};
    font.lfHeight = -pixels;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(font.lfFaceName, face.c_str(), LF_FACESIZE);
    const WindowDC screen(nullptr);
    const UniqueFont handle(CreateFontIndirectW(&font));
    const SelectedObject selected(screen.get(), handle.get());
    RECT bounds{0, 0, 0, 0};
    // DT_CALCRECT draws nothing and only sizes the rectangle; DT_NOPREFIX measures an ampersand as
    // a character instead of taking it for a mnemonic mark.
    DrawTextW(screen.get(), text.c_str(), static_cast<int>(text.size()), &bounds, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    Print("[" + std::to_string(bounds.right - bounds.left) + "," + std::to_string(bounds.bottom - bounds.top) + "]\n");
    return 0;
}

// One object's MSAA properties: {"name":..,"role":..,"value":..,"description":..,"state":..}.
std::string Properties(IAccessible* object)
{
    // Asks for the properties of the object itself, not of one of its child elements.
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    // Takes the getter as a member pointer, so one body serves name, value and description. An
    // object without the property answers S_FALSE, which is a success code, hence the comparison
    // with S_OK. The string belongs to the caller and is freed after it is copied.
    auto text = [&](HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*)) {
        BSTR value = nullptr;
        if ((object->*get)(self, &value) != S_OK || !value)
            return std::string("null");
        const std::string quoted = Quote(value);
        SysFreeString(value);
        return quoted;
    };
    // A role or state may also come as a string; only an integer is reported, anything else as
    // null. VariantClear frees what such a string holds.
    auto number = [&](HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, VARIANT*)) {
        VARIANT value;
        VariantInit(&value);
        const bool ok = (object->*get)(self, &value) == S_OK && value.vt == VT_I4;
        const std::string out = ok ? std::to_string(value.lVal) : "null";
        VariantClear(&value);
        return out;
    };
    return "{\"name\":" + text(&IAccessible::get_accName) + ",\"role\":" + number(&IAccessible::get_accRole)
        + ",\"value\":" + text(&IAccessible::get_accValue) + ",\"description\":"
        + text(&IAccessible::get_accDescription) + ",\"state\":" + number(&IAccessible::get_accState) + "}";
}

// A failure becomes an error object in place of the properties, so the other objects are still
// reported. The object is released here, before Accessible closes COM.
std::string ObjectOf(HWND window, LONG id)
{
    IAccessible* object = nullptr;
    const HRESULT result = AccessibleObjectFromWindow(window, static_cast<DWORD>(id), __uuidof(IAccessible),
        reinterpret_cast<void**>(&object));
    if (FAILED(result) || !object)
        return "{\"error\":" + std::to_string(static_cast<long>(result)) + "}";
    const std::string out = Properties(object);
    object->Release();
    return out;
}

int Accessible(const std::wstring& wantedClass)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HWND window = nullptr;
    // Each search goes on after the window found last, so hidden windows of the class are passed
    // over until a visible one or the end.
    for (HWND found = nullptr; (found = FindWindowExW(nullptr, found, wantedClass.c_str(), nullptr));) {
        if (IsWindowVisible(found)) {
            window = found;
            break;
        }
    }
    if (!window) {
        Print("null\n");
        CoUninitialize();
        return 0;
    }
    // Only direct children are searched, and the first of each class is taken.
    const HWND field = FindWindowExW(window, nullptr, L"Edit", nullptr);
    const HWND caption = FindWindowExW(window, nullptr, L"Static", nullptr);
    Print("{\"window\":" + ObjectOf(window, OBJID_WINDOW) + ",\"client\":" + ObjectOf(window, OBJID_CLIENT)
        + ",\"field\":" + ObjectOf(field, OBJID_CLIENT)
        + ",\"caption\":" + ObjectOf(caption, OBJID_CLIENT) + "}\n");
    CoUninitialize();
    return 0;
}

// The window tests' stand-in for the high-contrast query reads this atom (tests/win32/HighContrastStandIn.cpp).
constexpr wchar_t HighContrastAtom[] = L"TarnikTestHighContrast";

// Sets both the system's own switch, as far as it can be set, and the atom. Global atoms outlive
// the process that added them, so the state remains after the probe has ended.
int HighContrast(bool on)
{
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    contrast.dwFlags = on ? HCF_HIGHCONTRASTON : 0;
    // A call that fails without setting an error is then reported with 0, not with a leftover
    // code.
    SetLastError(0);
    const BOOL system = SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof contrast, &contrast, SPIF_SENDCHANGE);
    const DWORD error = system ? 0 : GetLastError();
    if (on && !GlobalFindAtomW(HighContrastAtom))
        GlobalAddAtomW(HighContrastAtom);
    // Global atoms are counted, and each deletion takes off one, so it is repeated until the name
    // is no longer found.
    for (ATOM atom; !on && (atom = GlobalFindAtomW(HighContrastAtom));)
        GlobalDeleteAtom(atom);
    DWORD_PTR ignored = 0;
    // Comes after the atom has changed: a window that asks again on this message must already find
    // the new state.
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
    Print("{\"system\":" + Bool(system) + ",\"error\":" + std::to_string(error) + "}\n");
    return 0;
}

// A COLORREF has red in its lowest byte, so it is taken apart and put in the usual order:
// 0x000000FF prints as #FF0000.
int SysColors()
{
    auto hex = [](int index) {
        const COLORREF c = GetSysColor(index);
        char out[16];
        std::snprintf(out, sizeof out, "\"#%02X%02X%02X\"", GetRValue(c), GetGValue(c), GetBValue(c));
        return std::string(out);
    };
    Print("{\"btnface\":" + hex(COLOR_BTNFACE) + ",\"btnshadow\":" + hex(COLOR_BTNSHADOW) + ",\"window\":" + hex(COLOR_WINDOW) + ",\"windowtext\":"
        + hex(COLOR_WINDOWTEXT) + ",\"btntext\":" + hex(COLOR_BTNTEXT) + "}\n");
    return 0;
}

// Declared ahead because Serve and Dispatch call each other.
int Dispatch(const std::vector<std::wstring>& args);

// Reads a byte at a time so that nothing past the line end is taken from the pipe: hold-clipboard
// reads its own line from the same input while it runs. A last line without a line end is not run.
int Serve()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::string line;
    char c;
    DWORD read = 0;
    while (ReadFile(input, &c, 1, &read, nullptr) && read == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        // Stands where the program's name is on a command line, so Dispatch finds the command at
        // index 1 either way.
        std::vector<std::wstring> args{L"probe"};
        std::size_t start = 0;
        // Splits at tabs, so arguments may contain spaces and may be empty.
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            args.push_back(Utf8ToWide(line.substr(start, tab - start)));
        args.push_back(Utf8ToWide(line.substr(start)));
        if (Dispatch(args) == 2)
            Print("{\"error\":\"unknown command\"}\n");
        line.clear();
    }
    return 0;
}

// Runs one command, from the command line or from Serve, and returns the exit code: 2 when the
// command is unknown or lacks arguments, otherwise the command's own.
int Dispatch(const std::vector<std::wstring>& args)
{
    const std::wstring command = args.size() > 1 ? args[1] : L"";
    if (command == L"windows")
        return Windows(args.size() > 2 ? args[2].c_str() : nullptr);
    if (command == L"clipboard")
        return Clipboard();
    if (command == L"hold-clipboard")
        return HoldClipboard();
    if (command == L"text-extent" && args.size() > 4)
        return TextExtent(args[2], _wtoi(args[3].c_str()), args[4]);
    if (command == L"fonts") {
        // These point into the strings of args, which outlive the call; Fonts only reads them.
        std::vector<wchar_t*> faces;
        for (std::size_t i = 2; i < args.size(); ++i)
            faces.push_back(const_cast<wchar_t*>(args[i].c_str()));
        return Fonts(static_cast<int>(faces.size()), faces.data());
    }
    if (command == L"accessible" && args.size() > 2)
        return Accessible(args[2]);
    if (command == L"high-contrast" && args.size() > 2)
        return HighContrast(args[2] == L"on");
    if (command == L"syscolors")
        return SysColors();
    if (command == L"serve")
        return Serve();
    Print("usage: tarnik-win32-probe windows [CLASS] | clipboard | hold-clipboard | fonts FACE... | text-extent FACE PIXELS TEXT"
          " | accessible CLASS | high-contrast on|off | syscolors | serve\n");
    return 2;
}

} // namespace

int main()
{
    int argc = 0;
    // The wide command line is split here because main's own arguments come in the ANSI code page,
    // which cannot hold every face name or text.
    const UniqueLocal<wchar_t**> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
    if (!argv)
        return 2;
    // The arguments are copied into strings, so the commands do not depend on the system's array.
    return Dispatch(std::vector<std::wstring>(argv.get(), argv.get() + argc));
}
