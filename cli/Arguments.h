// What the console tool's command line asks for, or the one mistake in it, in GNU's manner:
// long options with their value after a space or an '=', one line that names the mistake.
#pragma once

#include <string>
#include <vector>

namespace tarnik {

struct CommandLine {
    enum class Action { HWID, Explain, Json, Help, Version, Against, Compare };
    Action Asked = Action::HWID;
    bool Json = false; // with Against and Compare
    std::string Record, NewRecord;
};

struct ParsedCommandLine {
    CommandLine Line;
    std::string Mistake; // empty when the command line is right; the user's words escaped
};

// `slashHelp`: "/?" asks for the help too, as Windows programs take it.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args, bool slashHelp);

// What the help says on this platform alone (Help_linux.cpp, Help_win.cpp).
struct PlatformHelp {
    bool SlashHelp;           // "/?" asks for the help too
    const char* What;         // what the tool prints, after "Prints "
    const char* HelpOptions;  // the help's options, as listed
    const char* Adapter;      // which adapter the HWID takes
    const char* More;         // where to read more
};
extern const PlatformHelp PlatformHelpText;

// The help of this platform's tool, within 80 columns.
std::string HelpText();

} // namespace tarnik
