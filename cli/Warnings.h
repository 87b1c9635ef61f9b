// What may change the HWID before it happens, from the facts already read.
#pragma once

#include "identifier/HWIDInformation.h"

#include <string>
#include <vector>

namespace tarnik {

struct Warning {
    std::string Code; // stable, for scripts
    std::string Text;
};

// `containerMarker` names what shows that this runs in a container; empty when nothing does.
std::vector<Warning> WarningsFor(const MachineFacts& facts, const std::string& containerMarker);

// The virtualisation vendor whose block of addresses `address` (hexadecimal) is in; empty if none.
std::string HypervisorVendor(const std::string& address);

} // namespace tarnik
