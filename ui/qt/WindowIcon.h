#pragma once

#include <cstddef>

namespace tarnik::WindowIcon {

// One image of the window icon: `Size` by `Size` pixels, non-premultiplied ARGB (QRgb), row by row.
struct Image {
    int Size;
    const unsigned int* Argb;
};

// The sizes the window hands the window system, smallest first; the desktop entry's icon theme has
// the larger ones. Built from resources/icon/png.
extern const Image Images[];
extern const std::size_t ImageCount;

} // namespace tarnik::WindowIcon
