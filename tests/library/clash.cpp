// A program of a vendor's own that happens to define functions by the names of the library's core
// (the same C++ names, so the same symbols): linked with the static archive, each must keep its
// own function, and the library its HWID. Prints the HWID (or the failure), then each own
// function's answer. TARNIK_CLASH_CPUID_ONLY: GetCPUID1 alone, whose object in an archive that is
// not sealed nothing else pulls in. TARNIK_CLASH_MD5: an MD5 of its own under the names of
// libmd's, which the library uses, in the place of the core's names.
#include <tarnik_hwid.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#ifdef TARNIK_CLASH_MD5
// A do-nothing stand-in with the classic signature: were it taken for the library's calls, the
// HWID would be the MD5 of nothing.
extern "C" void MD5Update(void* context, const unsigned char* data, std::size_t length)
{
    (void)context, (void)data, (void)length;
}
#else
namespace tarnik {
// Its own meanings; a return type is no part of a C++ symbol's name, only the arguments are.
int GetCPUID1() { return 42; }
#ifndef TARNIK_CLASH_CPUID_ONLY
std::string GetHWID() { return "the program's own GetHWID"; }
std::string StrToHex(std::string_view source) { return "the program's own StrToHex(" + std::string(source) + ")"; }
std::string GetStrHashMD5(std::string_view) { return "the program's own GetStrHashMD5"; }
#endif
} // namespace tarnik
#endif

int main()
{
    char hwid[TARNIK_HWID_BUFFER_SIZE];
    tarnik_hwid_error error;
    if (tarnik_hwid_get(hwid, sizeof hwid, &error) == TARNIK_HWID_OK)
        std::printf("%s\n", hwid);
    else
        std::printf("failed %d %s\n", error.code, error.message);
#ifndef TARNIK_CLASH_MD5
    std::printf("%d\n", tarnik::GetCPUID1());
#endif
#if !defined(TARNIK_CLASH_CPUID_ONLY) && !defined(TARNIK_CLASH_MD5)
    std::printf("%s\n%s\n%s\n", tarnik::GetHWID().c_str(), tarnik::StrToHex("ab").c_str(),
        tarnik::GetStrHashMD5("x").c_str());
#endif
    return 0;
}
