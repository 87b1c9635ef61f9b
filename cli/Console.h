// Output and arguments for the console tool, in UTF-8 whatever the platform speaks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnik {

#ifdef _WIN32
// Windows gives the arguments in UTF-16 to wmain; the narrow ones are in the ANSI code page.
using ArgumentChar = wchar_t;
#else
using ArgumentChar = char;
#endif

// The arguments after the program's name.
std::vector<std::string> CommandLineArguments(int argc, ArgumentChar** argv);

// Writes UTF-8 text to standard output or standard error; "\n" ends a line in the
// platform's own way. Returns false when the text could not be written.
bool WriteOut(std::string_view text);
bool WriteErr(std::string_view text);

} // namespace tarnik
