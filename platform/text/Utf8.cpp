#include "text/Utf8.h"

#include <cstdint>
#include <cstring>

namespace Text {

// The lead byte is read unchecked, so pos must be below s.size(). On failure cp is left as it was,
// and the caller supplies its own replacement.
bool DecodeUtf8(std::string_view s, size_t& pos, char32_t& cp) noexcept {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        cp = lead;
        ++pos;
        return true;
    }
    size_t length;
    char32_t value;
    char32_t minimum;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII, and leads
    // above F4 would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++pos;
        return false;
    }
    if (s.size() - pos < length) {
        ++pos;
        return false;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned char c = byte(pos + i);
        if ((c & 0xC0) != 0x80) {
            // Skipping only the lead lets the byte that broke the sequence be decoded afresh: E2
            // 41 fails once and then gives "A".
            ++pos;
            return false;
        }
        // For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (c & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 is an overlong 0, ED A0 80 is the
    // surrogate D800, and F4 90 80 80 is 0x110000.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++pos;
        return false;
    }
    cp = value;
    pos += length;
    return true;
}

bool ValidUtf8(std::string_view s, size_t* codePoints) noexcept {
    size_t pos = 0;
    size_t count = 0;
    char32_t cp;
    while (pos < s.size()) {
        if (!DecodeUtf8(s, pos, cp)) return false;
        ++count;
    }
    if (codePoints) *codePoints = count;
    return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool IsAscii(std::string_view s) noexcept {
    // Eight bytes at a time: the high bit of any byte makes the word non-ASCII.
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    const char* p = s.data();
    size_t n = s.size();
    while (n >= 32) {
        uint64_t w[4];
        // Copying avoids a misaligned read, as the text may start at any address. Byte order does
        // not matter, since the mask is the same for every byte.
        std::memcpy(w, p, sizeof w);
        if (((w[0] | w[1] | w[2] | w[3]) & kHighBits) != 0) return false;
        p += 32;
        n -= 32;
    }
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        if ((w & kHighBits) != 0) return false;
        p += 8;
        n -= 8;
    }
    for (; n > 0; --n, ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    return true;
}

}  // namespace Text
