// The yardsticks for start-up: the least a Win32 program does to show a window and put 32
// characters on the clipboard. Built with BENCH_COMMON_CONTROLS it also loads common controls,
// as a program with standard controls must; with BENCH_SAME_WORK it does the identifier window's
// work the plain way: the four facts asked of the system, a field and a caption in the window's
// faces, and the text put on the clipboard.
#include "support/ScopedWin.h"

#include <windows.h>
#ifdef BENCH_COMMON_CONTROLS
#include <commctrl.h>
#endif
#ifdef BENCH_SAME_WORK
#include <cpuid.h>
#include <iphlpapi.h>

#include <cstdio>
#include <vector>
#endif

using namespace tarnik;

namespace {

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

#ifdef BENCH_SAME_WORK
using GetAdaptersInfoFn = ULONG(WINAPI*)(PIP_ADAPTER_INFO, PULONG);

// The four facts, asked as a plain program would, written as 32 hexadecimal digits.
void AskTheFacts(wchar_t (&text)[33])
{
    wchar_t name[256] = {};
    DWORD size = 256;
    GetComputerNameW(name, &size);
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    unsigned char address[8] = {};
    if (const HMODULE iphlpapi = LoadLibraryExW(L"iphlpapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        if (const auto get = reinterpret_cast<GetAdaptersInfoFn>(
                reinterpret_cast<void*>(GetProcAddress(iphlpapi, "GetAdaptersInfo")))) {
            ULONG length = 0;
            get(nullptr, &length);
            std::vector<unsigned char> buffer(length ? length : 1);
            auto* list = reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data());
            if (length && get(list, &length) == ERROR_SUCCESS)
                CopyMemory(address, list->Address, 8);
        }
        FreeLibrary(iphlpapi);
    }
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    windows[3] = 0;
    DWORD serial = 0;
    GetVolumeInformationW(windows, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0);
    swprintf(text, 33, L"%04X%08X%08X%02X%02X%02X%02X%04X", name[0] ^ (name[1] << 8), eax, edx, address[0],
        address[1], address[2], address[3], serial & 0xFFFF);
}

HFONT Face(const wchar_t* family, int pixelHeight, bool bold)
{
    return CreateFontW(-pixelHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
        OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, family);
}
#endif

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
#ifdef BENCH_COMMON_CONTROLS
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
#endif
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"Minimal";
    RegisterClassW(&windowClass);
    const HWND window = CreateWindowW(L"Minimal", L"Minimal", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 495,
        90, nullptr, nullptr, instance, nullptr);

#ifdef BENCH_SAME_WORK
    wchar_t text[33] = {};
    AskTheFacts(text);
    const HWND field = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", text, WS_CHILD | WS_VISIBLE | ES_READONLY, 0, 0, 489,
        43, window, nullptr, instance, nullptr);
    SendMessageW(field, WM_SETFONT, reinterpret_cast<WPARAM>(Face(L"Impact", 30, false)), FALSE);
    const HWND caption = CreateWindowExW(0, L"STATIC", L"\u0421\u043a\u043e\u043f\u0438\u0440\u043e\u0432\u0430\u043d\u043e "
        L"\u0432 \u0431\u0443\u0444\u0435\u0440 \u043e\u0431\u043c\u0435\u043d\u0430", WS_CHILD | WS_VISIBLE | SS_NOTIFY,
        143, 43, 200, 16, window, nullptr, instance, nullptr);
    SendMessageW(caption, WM_SETFONT, reinterpret_cast<WPARAM>(Face(L"Tahoma", 13, false)), FALSE);
#else
    static const wchar_t text[] = L"0123456789ABCDEF0123456789ABCDEF";
#endif
    if (UniqueGlobal memory(GlobalAlloc(GMEM_MOVEABLE, sizeof text)); memory) {
        CopyMemory(GlobalLock(memory.get()), text, sizeof text);
        GlobalUnlock(memory.get());
        if (const OpenedClipboard clipboard(window); clipboard) {
            EmptyClipboard();
            if (SetClipboardData(CF_UNICODETEXT, memory.get()))
                memory.release(); // the clipboard owns it now
        }
    }
    ShowWindow(window, show);
    UpdateWindow(window);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
