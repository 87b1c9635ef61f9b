// A program of a vendor's own that happens to define functions by the names of the library's core
// (the same C++ names, so the same symbols): linked with the static archive, each must keep its
// own function, and the library its HWID. Prints the HWID (or the failure), then each own
// function's answer. TARNIK_CLASH_CPUID_ONLY: GetCPUID1 alone, whose object in an archive that is
// not sealed nothing else pulls in.
#include <tarnik_hwid.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace tarnik {
// Its own meanings; a return type is no part of a C++ symbol's name, only the arguments are.
int GetCPUID1() { return 42; }
#ifndef TARNIK_CLASH_CPUID_ONLY
std::string GetHWID() { return "the program's own GetHWID"; }
std::string StrToHex(std::string_view source) { return "the program's own StrToHex(" + std::string(source) + ")"; }
std::string GetStrHashMD5(std::string_view) { return "the program's own GetStrHashMD5"; }
#endif
} // namespace tarnik

int main()
{
    char hwid[TARNIK_HWID_BUFFER_SIZE];
    tarnik_hwid_error error;
    if (tarnik_hwid_get(hwid, sizeof hwid, &error) == TARNIK_HWID_OK)
        std::printf("%s\n", hwid);
    else
        std::printf("failed %d %s\n", error.code, error.message);
    std::printf("%d\n", tarnik::GetCPUID1());
#ifndef TARNIK_CLASH_CPUID_ONLY
    std::printf("%s\n%s\n%s\n", tarnik::GetHWID().c_str(), tarnik::StrToHex("ab").c_str(),
        tarnik::GetStrHashMD5("x").c_str());
#endif
    return 0;
}
