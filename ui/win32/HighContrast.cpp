// Alone in its file: the window tests link a stand-in in its place, because Wine can neither
// switch high contrast on nor report it.
#include "ui/win32/HighContrast.h"

namespace tarnik {

bool SystemHighContrast()
{
    return SystemReportsHighContrast();
}

} // namespace tarnik
