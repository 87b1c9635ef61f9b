// The visual style every window created afterwards takes on.
#pragma once

#include "ui/VisualStyle.h"

#include <string_view>

namespace tarnik {

class TStyleManager {
public:
    // Makes the style called `name` active: compared without regard to case, first among the
    // styles already loaded, then among the executable's VCLSTYLE resources by the name their
    // data declares. Without a match, and when `showErrorDialog`, says so in a task dialog (error
    // icon, one Close button) and leaves the default look. True when the style was applied.
    static bool TrySetStyle(std::string_view name, bool showErrorDialog);

    // The active style, or null for the system's default look.
    static const VisualStyle* ActiveStyle();
};

} // namespace tarnik
