#include "identifier/Converter.h"

#include <md5.h>

namespace tarnik {

// libmd's MD5, a few kilobytes with nothing to initialise; OpenSSL's libcrypto cost megabytes of
// memory at start-up for the same 16 bytes.
MD5Digest HashMD5(std::string_view bytes)
{
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    MD5Digest digest;
    MD5Final(digest.data(), &context);
    return digest;
}

} // namespace tarnik
