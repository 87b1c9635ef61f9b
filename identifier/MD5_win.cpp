#include "identifier/Converter.h"

#include <windows.h>

#include <cstring>

namespace tarnik {

// advapi32's own MD5, there since Windows 2000. CryptoAPI would load a whole provider (rsaenh
// with crypt32 and bcrypt) for the same 16 bytes, which costs more than the rest of start-up.
namespace {
struct MD5Context {
    ULONG i[2];
    ULONG buf[4];
    unsigned char in[64];
    unsigned char digest[16];
};
} // namespace

extern "C" {
VOID WINAPI MD5Init(MD5Context* context);
VOID WINAPI MD5Update(MD5Context* context, const unsigned char* input, unsigned int length);
VOID WINAPI MD5Final(MD5Context* context);
}

MD5Digest HashMD5(std::string_view bytes)
{
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size()));
    MD5Final(&context);
    MD5Digest digest;
    std::memcpy(digest.data(), context.digest, digest.size());
    return digest;
}

} // namespace tarnik
