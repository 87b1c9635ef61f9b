// Linked into the window tests' build in place of ui/win32/HighContrast.cpp. Wine 8 neither
// switches high contrast on (SPI_SETHIGHCONTRAST is not implemented) nor reports it (the flags
// of SPI_GETHIGHCONTRAST are always 0), so after the system the global atom that the probe sets
// with `high-contrast on` is asked.
#include "ui/win32/HighContrast.h"

bool tarnik::SystemHighContrast()
{
    return SystemReportsHighContrast() || GlobalFindAtomW(L"TarnikTestHighContrast") != 0;
}
