// The yardstick for start-up: the least a Win32 program does to show a window and put 32
// characters on the clipboard. Built with BENCH_COMMON_CONTROLS it also loads common controls,
// as a program with standard controls must.
#include "support/ScopedWin.h"

#include <windows.h>
#ifdef BENCH_COMMON_CONTROLS
#include <commctrl.h>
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

    static const wchar_t text[] = L"0123456789ABCDEF0123456789ABCDEF";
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
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
