// The identifier window as designed, and the layout it gives itself around the HWID. Shared by
// the Windows and the Linux window.
#pragma once

#include "generated/version.h"

namespace tarnik {

namespace FormDesign {

inline constexpr char AppTitle[] = TARNIK_APP_TITLE;   // captions failure reports
inline constexpr char Caption[] = "Get my TARNIK-ID";   // the window's own caption

// Stored client size, kept when no HWID could be computed.
inline constexpr int ClientWidth = 727;
inline constexpr int ClientHeight = 241;

inline constexpr char FormFont[] = "Tahoma";
inline constexpr int FormFontHeight = 13; // pixels

// Edit1: the HWID field.
inline constexpr int EditLeft = 0;
inline constexpr int EditTop = 0;
inline constexpr int EditWidth = 489;
inline constexpr int EditHeight = 45;
inline constexpr char EditFont[] = "Impact";
inline constexpr int EditFontHeight = 30; // pixels
inline constexpr int EditFrameBorders = 8; // frame allowance, in thin border heights
// Shown only when no HWID could be computed.
inline constexpr char Placeholder[] = "0123456789abcdef0123456789abcdef";

// Label1: the caption under the field.
inline constexpr int LabelLeft = 8;
inline constexpr int LabelTop = 51;
inline constexpr int LabelWidth = 176;
inline constexpr int LabelHeight = 16;
inline constexpr char LabelText[] = "Скопировано в буфер обмена";

// What a screen reader calls the field; the caption under it is the field's description, or,
// without a HWID, NoHWID and why there is none.
inline constexpr char FieldName[] = "HWID";
inline constexpr char NoHWID[] = "No HWID";

inline constexpr char StyleName[] = "Glossy";

// Reported for a failure that carries no message of its own.
inline constexpr char UnexpectedFailure[] = "An unexpected failure occurred.";

} // namespace FormDesign

struct ControlRect {
    int Left;
    int Top;
    int Width;
    int Height;
};

struct FormLayout {
    int ClientWidth;
    int ClientHeight;
    ControlRect Label;
};

// The window shrinks to the field and centres the caption directly under it. The caption's left
// edge truncates toward zero, so it may be negative when the caption is the wider.
constexpr FormLayout LayoutAroundField(int editWidth, int editHeight, int labelWidth, int labelHeight)
{
    return FormLayout{
        editWidth,
        editHeight + labelHeight,
        ControlRect{(editWidth - labelWidth) / 2, editHeight, labelWidth, labelHeight},
    };
}

} // namespace tarnik
