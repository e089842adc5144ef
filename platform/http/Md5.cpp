#include "http/Md5.h"

#include <openssl/evp.h>

#include <memory>

#include "http/Http.h"

namespace Http {

namespace {

// MD5 as the default provider implements it, fetched once: EVP_md5() names the algorithm only,
// and EVP_Digest looks its implementation up again each time it is given that.
const EVP_MD* Md5() {
    static const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(
        EVP_MD_fetch(nullptr, "MD5", nullptr), &EVP_MD_free);
    return md.get();
}

}  // namespace

std::string Md5Hex(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &len, Md5(), nullptr) != 1)
        throw EHttpError("MD5 digest failed");
    return LowerHex(std::string_view(reinterpret_cast<const char*>(md), len));
}

std::string LowerHex(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0F];
    }
    return hex;
}

}  // namespace Http
