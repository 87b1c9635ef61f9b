#include "Console.h"

#include <cstdio>

namespace {

bool Write(std::FILE* stream, std::string_view text)
{
    // Messages from the identifier end their first line with CR LF; a terminal wants LF.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return std::fwrite(out.data(), 1, out.size(), stream) == out.size() && std::fflush(stream) == 0;
}

} // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool WriteOut(std::string_view text) { return Write(stdout, text); }
bool WriteErr(std::string_view text) { return Write(stderr, text); }
