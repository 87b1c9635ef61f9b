// Whether Windows runs in high contrast, when our own colours give way to the system's.
#pragma once

#include <windows.h>

namespace tarnik {

// What the system says now.
inline bool SystemReportsHighContrast()
{
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0)
        && (contrast.dwFlags & HCF_HIGHCONTRASTON);
}

// The window's question, asked again whenever the system says its settings or colours changed.
bool SystemHighContrast();

} // namespace tarnik
