// Move-only owners for the Win32 handles this code releases.
#pragma once

#include "support/UniqueHandle.h"

#include <windows.h>

namespace tarnik {

using UniqueModule = UniqueHandle<HMODULE, ReleaseWith<FreeLibrary>>;
// Memory the system allocated with LocalAlloc for us (FormatMessage, CommandLineToArgvW).
template <class Pointer>
using UniqueLocal = UniqueHandle<Pointer, ReleaseWith<LocalFree>>;
using UniqueGlobal = UniqueHandle<HGLOBAL, ReleaseWith<GlobalFree>>;
// Any GDI object: pen, brush, font, bitmap, region.
template <class Object>
using UniqueGdiObject = UniqueHandle<Object, ReleaseWith<DeleteObject>>;
using UniqueBrush = UniqueGdiObject<HBRUSH>;
using UniqueFont = UniqueGdiObject<HFONT>;
using UniqueBitmap = UniqueGdiObject<HBITMAP>;
using UniqueKernelHandle = UniqueHandle<HANDLE, ReleaseWith<CloseHandle>>;
// A window made and destroyed by one thread.
using UniqueWindow = UniqueHandle<HWND, ReleaseWith<DestroyWindow>>;

// A window's device context (or the screen's, for a null window), released with the window it
// was taken from.
class WindowDC {
public:
    explicit WindowDC(HWND of, bool wholeWindow = false) noexcept
        : window(of), dc(wholeWindow ? GetWindowDC(of) : GetDC(of))
    {
    }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    ~WindowDC()
    {
        if (dc)
            ReleaseDC(window, dc);
    }

    HDC get() const noexcept { return dc; }
    explicit operator bool() const noexcept { return dc != nullptr; }

private:
    HWND window;
    HDC dc;
};

// An object selected into a DC for a while; the one it replaced is selected again.
class SelectedObject {
public:
    SelectedObject(HDC into, HGDIOBJ object) noexcept
        : dc(into), old(into && object ? SelectObject(into, object) : nullptr)
    {
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    ~SelectedObject()
    {
        if (old)
            SelectObject(dc, old);
    }

private:
    HDC dc;
    HGDIOBJ old;
};

// The clipboard, open for this thread until the owner goes. Another program holds it open for a
// moment while it puts something there; such a hold is waited out for up to `patienceMs`, trying
// again every `stepMs`.
class OpenedClipboard {
public:
    explicit OpenedClipboard(HWND owner, DWORD patienceMs = 0, DWORD stepMs = 10) noexcept
        : opened(Open(owner, patienceMs, stepMs))
    {
    }
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;
    ~OpenedClipboard()
    {
        if (opened)
            CloseClipboard();
    }

    explicit operator bool() const noexcept { return opened; }

private:
    static bool Open(HWND owner, DWORD patienceMs, DWORD stepMs) noexcept
    {
        for (DWORD waited = 0;; waited += stepMs) {
            if (OpenClipboard(owner))
                return true;
            if (waited >= patienceMs)
                return false;
            Sleep(stepMs);
        }
    }

    bool opened;
};

} // namespace tarnik
