// Sizes and places of windows and controls, in pixels.
#pragma once

#include <windows.h>

#include <string>

namespace tarnik {

SIZE WindowSize(HWND window);
// Where a control's top-left corner lies in its parent's client area.
POINT PositionInParent(HWND control);
std::wstring WindowText(HWND window);
void MoveControl(HWND control, int left, int top);
void ResizeControl(HWND control, int width, int height);
// Sets the client area; the outer size follows from the frame as it is now.
void SetClientSize(HWND window, int width, int height);

} // namespace tarnik
