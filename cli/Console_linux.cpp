/*
 * Hands the arguments on unchanged and writes text byte for byte to the C streams.
 */
#include "cli/Console.h"

#include <cstdio>

namespace tarnik {

namespace {

bool Write(std::FILE* stream, std::string_view text)
{
    // fwrite may only fill a buffer; the flush brings a full disk or closed pipe to light.
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

} // namespace

std::vector<std::string> CommandLineArguments(int argc, ArgumentChar** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool WriteOut(std::string_view text) { return Write(stdout, text); }
bool WriteErr(std::string_view text) { return Write(stderr, text); }

} // namespace tarnik
