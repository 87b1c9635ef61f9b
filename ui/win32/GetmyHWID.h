// The identifier window: the HWID in a large read-only field, a caption under it saying it was
// copied, and the HWID on the clipboard at creation and on every click.
#pragma once

#include "support/ScopedWin.h"
#include "ui/ShownHWID.h"
#include "ui/win32/Application.h"
#include "ui/win32/GlossyPaint.h"

#include <windows.h>

#include <memory>
#include <string>

namespace tarnik {

class TForm4 : public TForm {
public:
    HWND Edit1 = nullptr;
    HWND Label1 = nullptr;

    void Construct() override;

    // The window's creation handler: the HWID in the field, the window shrunk around the field
    // and the caption, the HWID on the clipboard. A failure stops it at that step.
    void FormCreate();
    // Put the HWID on the clipboard again; without one, show why there is none. Enter and Space
    // in the field run Edit1Click too.
    void Edit1Click();
    void Label1Click();
    // Ctrl+C, Ctrl+Insert and the field's Copy command: the selection, put the way a click puts
    // the HWID, so that a busy clipboard is reported and the placeholder is never copied.
    void Edit1Copy();

private:
    // The field's and the caption's messages come to ControlProc through this subclass
    // (ControlMessages.cpp); the form's own to HandleMessage (FormMessages.cpp).
    static constexpr UINT_PTR ControlSubclass = 1;
    static LRESULT CALLBACK ControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
        UINT_PTR id, DWORD_PTR);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT HandleControlMessage(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

    void CreateControls();
    void AutoSizeEdit1();
    void AutoSizeLabel1();
    void PutEdit1TextOnClipboard();
    // The Glossy look, or null in the default look and while Windows runs in high contrast.
    GlossyLook* ActiveLook() const { return HighContrast ? nullptr : Look.get(); }
    // Takes the system's high-contrast setting and repaints when it changed.
    void FollowContrast();
    void StyleLabel1();
    LRESULT HandleEdit1Key(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);

    UniqueFont Font;      // the window's, which the caption uses
    UniqueFont Edit1Font; // the field's own
    int Edit1Room = 0;    // the width Edit1Font was fitted to
    SIZE Label1Size{};    // the caption's text in Font, as measured before the window exists
    POINT Label1Place{};  // where the layout of those measures puts the caption
    int Edit1Height = 0;  // the field's height for Edit1Font so measured; 0 when not measured
    int BackgroundHeight = -1; // the client height the Glossy background was made for
    std::unique_ptr<GlossyLook> Look; // null in the default look
    bool HighContrast = false;        // system colours instead of Look's
    HWND FocusedControl = nullptr;     // given back when the window is activated again
    bool MousePressOnEdit1 = false;    // a focus gained inside it is no reason to select all
    HWND PressedControl = nullptr;     // where the left button went down, for clicks
    ShownHWID HWID;                    // or why there is none
};

extern TForm4* Form4;

} // namespace tarnik
