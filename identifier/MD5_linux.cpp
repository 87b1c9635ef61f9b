#include "Converter.h"
#include "Errors.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

MD5Digest HashMD5(std::string_view bytes)
{
    // Fetched once: an implicit fetch on every call would cost more than the digest itself.
    static EVP_MD* const md5 = [] {
        // The system's openssl.cnf is not ours to follow: one that enables only FIPS providers
        // would take MD5, and with it the HWID, away. Skipping it also saves memory at start-up.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
        return EVP_MD_fetch(nullptr, "MD5", nullptr);
    }();
    MD5Digest digest{};
    unsigned int length = 0;
    if (!md5 || !EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, md5, nullptr)
        || length != digest.size())
        throw Exception("MD5 is not available from the system's crypto library (OpenSSL).");
    return digest;
}
