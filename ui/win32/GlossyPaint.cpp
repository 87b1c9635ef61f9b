#include "ui/win32/GlossyPaint.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tarnik {

namespace {

// A 32-bit top-down DIB section `width` by `height`, its rows filled by `rowColor(y)`.
template <class RowColor>
UniqueBitmap MakeRows(int width, int height, RowColor rowColor)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap)
        return bitmap;
    auto* pixels = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < height; ++y) {
        // A 32-bit DIB pixel is 0x00RRGGBB.
        std::fill_n(pixels + static_cast<std::size_t>(y) * width, width, rowColor(y));
    }
    return bitmap;
}

} // namespace

GlossyLook::GlossyLook(const VisualStyle& style)
    : palette(GlossyPalette::From(style)), fieldBrush(CreateSolidBrush(GdiColor(palette.FieldBackground)))
{
}

void GlossyLook::SetClientHeight(int height)
{
    height = std::max(height, 1);
    if (background && height == backgroundHeight)
        return;
    const int band = height * palette.GlossPercent / 100;
    const GlossyPalette& p = palette;
    // One column is enough: the pattern brush repeats it across the width.
    const UniqueBitmap rows = MakeRows(4, height, [&](int y) {
        if (y < band)
            return MixColors(p.GlossTop, p.GlossBottom, y, band - 1);
        return MixColors(p.BackgroundTop, p.BackgroundBottom, y, height - 1);
    });
    if (!rows)
        return; // keeps the previous background, if any
    UniqueBrush brush(CreatePatternBrush(rows.get())); // keeps its own copy of the rows
    if (!brush)
        return;
    background = std::move(brush);
    backgroundHeight = height;
}

void GlossyLook::FillBackground(HDC dc, const RECT& area, POINT origin) const
{
    if (!background) {
        FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
        return;
    }
    POINT old;
    SetBrushOrgEx(dc, -origin.x, -origin.y, &old);
    FillRect(dc, &area, background.get());
    SetBrushOrgEx(dc, old.x, old.y, nullptr);
}

void GlossyLook::PaintFieldFrame(HWND field) const
{
    RECT window, client;
    GetWindowRect(field, &window);
    GetClientRect(field, &client);
    MapWindowPoints(field, nullptr, reinterpret_cast<POINT*>(&client), 2);
    OffsetRect(&client, -window.left, -window.top);
    OffsetRect(&window, -window.left, -window.top);

    const WindowDC dc(field, true);
    if (!dc)
        return;
    ExcludeClipRect(dc.get(), client.left, client.top, client.right, client.bottom);
    // A crisp outer line in the border colour, a soft inner one between it and the field.
    const UniqueBrush outer(CreateSolidBrush(GdiColor(palette.FieldBorder)));
    const UniqueBrush inner(CreateSolidBrush(GdiColor(MixColors(palette.FieldBorder, palette.FieldBackground, 3, 4))));
    if (inner)
        FillRect(dc.get(), &window, inner.get());
    if (outer)
        FrameRect(dc.get(), &window, outer.get());
}

void GlossyLook::PaintCaption(HDC dc, const RECT& area, POINT position, const wchar_t* text, HFONT font) const
{
    FillBackground(dc, area, position);
    const SelectedObject selected(dc, font);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const UINT format = DT_SINGLELINE | DT_NOPREFIX | DT_LEFT | DT_TOP;
    // Engraved: a light copy one pixel lower, then the text.
    RECT shadow = area;
    OffsetRect(&shadow, 0, 1);
    SetTextColor(dc, GdiColor(palette.GlossTop));
    DrawTextW(dc, text, -1, &shadow, format);
    RECT face = area;
    SetTextColor(dc, GdiColor(palette.CaptionText));
    DrawTextW(dc, text, -1, &face, format);
    SetBkMode(dc, oldMode);
}

} // namespace tarnik
