#pragma once
// Strict UTF-8 decoding and encoding shared by the text and JSON layers.
#include <cstddef>
#include <string>
#include <string_view>

namespace Text {

// Decodes the code point that starts at `pos`. On success stores it in `cp`, advances `pos`
// past it and returns true. On a malformed sequence (bad lead or continuation byte, overlong
// form, surrogate, beyond U+10FFFF, truncated) returns false and advances `pos` by one byte.
bool DecodeUtf8(std::string_view s, size_t& pos, char32_t& cp) noexcept;

// True when the whole text is well-formed UTF-8 (as DecodeUtf8 reads it); `codePoints`, when
// given, receives the number of code points of a well-formed text.
bool ValidUtf8(std::string_view s, size_t* codePoints = nullptr) noexcept;

// Appends the UTF-8 form of `cp` (which must be a scalar value: no surrogate, <= U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);

// True when every byte is below 0x80.
bool IsAscii(std::string_view s) noexcept;

// The number of bytes AppendUtf8 writes for `cp`.
constexpr size_t Utf8Length(char32_t cp) noexcept {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Hands each code point of the UTF-16 units to `visit`: a surrogate pair as one, a lone
// surrogate as U+FFFD.
template <class TVisit>
void ForEachUtf16CodePoint(std::u16string_view units, TVisit&& visit) {
    constexpr char32_t kReplacement = 0xFFFD;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        visit(cp);
    }
}

}  // namespace Text
