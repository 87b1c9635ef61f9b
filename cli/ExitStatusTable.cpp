// Writes the console tool's exit statuses as its man page lists them (scdoc), or with --json as
// {"Done": 0, ...} for the tests: the build runs it, so the numbers are named only in ExitStatus.h.
#include "cli/ExitStatus.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    using namespace tarnik;
    const bool json = argc > 1 && std::strcmp(argv[1], "--json") == 0;
    std::string out = json ? "{" : "";
    for (const Exit::Meaning& m : Exit::Meanings) {
        const std::string code = std::to_string(static_cast<int>(m.Code));
        if (json)
            out += std::string(out.size() > 1 ? ", " : "") + "\"" + m.Name + "\": " + code;
        else
            out += (out.empty() ? "*" : "\n*") + code + "*\n\t" + m.Text + "\n";
    }
    if (json)
        out += "}\n";
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
