#include "Converter.h"
#include "Errors.h"

#include <openssl/evp.h>

#include <cerrno>

MD5Digest HashMD5(std::string_view bytes)
{
    // Fetched once: an implicit fetch on every call would cost more than the digest itself.
    static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    MD5Digest digest{};
    unsigned int length = 0;
    if (!md5 || !EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, md5, nullptr)
        || length != digest.size())
        throw Exception("MD5 is not available from the system's crypto library (OpenSSL).");
    return digest;
}
