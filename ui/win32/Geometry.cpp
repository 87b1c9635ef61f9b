#include "ui/win32/Geometry.h"

namespace tarnik {

SIZE WindowSize(HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}

POINT PositionInParent(HWND control)
{
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top};
}

std::wstring WindowText(HWND window)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// A control already in place or of the size is left alone: every SetWindowPos is sent its
// messages and redraws what it covers.
void MoveControl(HWND control, int left, int top)
{
    if (const POINT at = PositionInParent(control); at.x == left && at.y == top)
        return;
    SetWindowPos(control, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ResizeControl(HWND control, int width, int height)
{
    if (const SIZE size = WindowSize(control); size.cx == width && size.cy == height)
        return;
    SetWindowPos(control, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetClientSize(HWND window, int width, int height)
{
    RECT outer, client;
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    const int frameWidth = (outer.right - outer.left) - client.right;
    const int frameHeight = (outer.bottom - outer.top) - client.bottom;
    // A top-level window set to the size it has still gets its messages (and, under Wine, the X
    // server a request).
    if (client.right == width && client.bottom == height)
        return;
    SetWindowPos(window, nullptr, 0, 0, width + frameWidth, height + frameHeight,
        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace tarnik
