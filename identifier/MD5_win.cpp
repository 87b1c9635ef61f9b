#include "Converter.h"
#include "Errors.h"

#include <windows.h>
#include <wincrypt.h>

namespace {

// Owners for the CryptoAPI handles; release never throws.
struct CryptProvider {
    HCRYPTPROV handle = 0;
    ~CryptProvider() { if (handle) CryptReleaseContext(handle, 0); }
};
struct CryptHash {
    HCRYPTHASH handle = 0;
    ~CryptHash() { if (handle) CryptDestroyHash(handle); }
};

} // namespace

MD5Digest HashMD5(std::string_view bytes)
{
    // CryptoAPI lives in advapi32, which every Windows loads from System32.
    CryptProvider provider;
    CryptHash hash;
    MD5Digest digest{};
    DWORD length = static_cast<DWORD>(digest.size());
    if (!CryptAcquireContextW(&provider.handle, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)
        || !CryptCreateHash(provider.handle, CALG_MD5, 0, 0, &hash.handle)
        || !CryptHashData(hash.handle, reinterpret_cast<const BYTE*>(bytes.data()),
            static_cast<DWORD>(bytes.size()), 0)
        || !CryptGetHashParam(hash.handle, HP_HASHVAL, digest.data(), &length, 0)
        || length != digest.size())
        RaiseLastOSError(GetLastError());
    return digest;
}
