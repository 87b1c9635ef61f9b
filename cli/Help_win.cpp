#include "cli/Arguments.h"

namespace tarnik {

// A command prompt's programs answer "/?" with their help.
const PlatformHelp PlatformHelpText = {
    true,
    "this computer's hardware identifier (HWID): 32 hexadecimal digits, the\n"
    "HWID GetMyTARNIK_ID.exe shows.\n",
    "  -h, /?, --help       ",
    "The network adapter is the first adapter Windows lists that has an address.\n",
    "A command prompt shows the exit status with: echo %ERRORLEVEL%\n"
    "More in README.txt, in the folder the zip unpacks into.\n",
};

} // namespace tarnik
