/*
 * Wraps OpenSSL's block functions, which work in whole groups of 4 characters and 3 bytes, and
 * adds what they leave to the caller: exact result lengths and a strict check of the text before
 * decoding.
 */
#include "http/Base64.h"

#include <openssl/evp.h>

namespace Http {

std::string Base64Encode(std::string_view bytes) {
    // One more byte for the NUL that EVP_EncodeBlock writes: 4 input bytes give 8 characters in a
    // buffer of 9.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

bool Base64Decode(std::string_view text, std::string& out) {
    // A failed decode leaves `out` empty.
    out.clear();
    if (text.size() % 4 != 0) return false;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=') {
            // '=' only in the last two places, and nothing but '=' after the first one
            if (i + 2 < text.size()) return false;
            ++padding;
        } else if (!alpha || padding > 0) {
            return false;
        }
    }
    if (text.empty()) return true;
    std::string decoded(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return false;
    // The decoder counts '=' as zero bits, so "QQ==" yields 3 bytes and 2 are cut off, leaving
    // "A".
    decoded.resize(static_cast<std::size_t>(n) - padding);
    out = std::move(decoded);
    return true;
}

}  // namespace Http
