// What assistive technology (MSAA, and UI Automation through it) finds for the HWID field: the
// system's own object for an edit control, which gives the role, the text as value, the state
// (read-only, focused), the place and the navigation, with the name and the description the
// window gives the field. The system would otherwise name the field after the static text
// created before it, the caption.
#pragma once

#include <windows.h>

#include <string>

namespace tarnik {

// Answers WM_GETOBJECT sent to `field`: for its client object, the annotated object marshalled
// for the asker; for anything else, or when the accessibility libraries cannot be loaded, 0, and
// the control answers as usual. Everything it loads is loaded at the first request, so that a
// start without assistive technology pays nothing.
LRESULT AnswerFieldObject(HWND field, WPARAM wParam, LPARAM lParam, const std::wstring& name,
    const std::wstring& description);

} // namespace tarnik
