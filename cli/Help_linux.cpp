#include "cli/Arguments.h"

namespace tarnik {

const PlatformHelp PlatformHelpText = {
    false,
    "this computer's hardware identifier (HWID): 32 hexadecimal digits.\n",
    "  -h, --help           ",
    "The network adapter is the first physical one on the bus, with the address its\n"
    "hardware carries, so that virtual interfaces and randomised addresses never\n"
    "change the HWID. Only when no physical adapter has an address are all\n"
    "interfaces taken by index, loopback left out.\n",
    "The manual, with the causes of a change and the warnings: man tarnik-hwid\n",
};

} // namespace tarnik
