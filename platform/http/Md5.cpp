/*
 * Hashes a block of bytes with OpenSSL's one-shot digest call and spells the result as two hex
 * characters per byte.
 */
#include "http/Md5.h"

#include <openssl/evp.h>

#include "http/Http.h"

namespace Http {

std::string Md5Hex(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_md5(), nullptr) != 1)
        throw EHttpError("MD5 digest failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        // High nibble first: byte 0x3F becomes "3f".
        hex += kHex[md[i] >> 4];
        hex += kHex[md[i] & 0x0F];
    }
    return hex;
}

}  // namespace Http
