#include "text/Text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <memory>
#include <system_error>

#include <vector>

#include "text/ConvertErrors.h"
#include "text/Exception.h"
#include "text/Utf8.h"

namespace Text {

void WipeSecret(std::string& secret) noexcept {
    // Through a volatile pointer, so the stores are not dropped as dead.
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    // Clearing must come last: the loop above is bounded by size(), which is 0 after this.
    secret.clear();
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for the whole result: no code point takes more UTF-16 units than it has UTF-8 bytes,
    // and a bad byte gives one unit.
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp;
        if (!DecodeUtf8(utf8, pos, cp)) cp = 0xFFFD;
        if (cp >= 0x10000) {
            // The 20 bits left after the subtraction are split in two halves of ten. U+1F600
            // leaves 0xF600, which gives D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    ForEachUtf16CodePoint(utf16, [&](char32_t cp) { AppendUtf8(out, cp); });
    return out;
}

std::string CapitalizeAscii(std::string_view s) {
    std::string out = LowerAscii(s);
    if (!out.empty()) out[0] = UpperAscii(s[0]);
    return out;
}

// The result points into the caller's storage and must not outlive it. The casts matter where char
// is signed: bytes from 0x80 up would be negative and non-ASCII letters would be trimmed as
// blanks.
std::string_view Trim(std::string_view s) {
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && static_cast<unsigned char>(s[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 0x20) --end;
    return s.substr(begin, end - begin);
}

bool IsBlank(std::string_view s) { return Trim(s).empty(); }

std::string ReplaceAllIgnoreCase(std::string_view s, std::string_view from, std::string_view to) {
    // An empty match would not move pos forward, and the loop would not end.
    if (from.empty()) return std::string(s);
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    while (pos < s.size()) {
        if (s.size() - pos >= from.size() && SameTextAscii(s.substr(pos, from.size()), from)) {
            out.append(to);
            pos += from.size();
        } else {
            out.push_back(s[pos++]);
        }
    }
    return out;
}

bool TryStrToInt(std::string_view s, int32_t& out) {
    size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) i = 1;
    // Refuses both the empty text and a sign with no digits after it.
    if (i == s.size()) return false;
    int64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        magnitude = magnitude * 10 + (s[i] - '0');
        // The limit is one above INT32_MAX so that "-2147483648" gets through. Testing after each
        // digit also keeps the 64-bit value from overflowing, however long the text is.
        if (magnitude > int64_t{INT32_MAX} + 1) return false;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    // Catches "2147483648" without a minus, which the loop's limit lets pass.
    if (value > INT32_MAX) return false;
    out = static_cast<int32_t>(value);
    return true;
}

bool TryStrToFloat(std::string_view s, double& out) {
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // One optional sign; the reader takes a minus itself and no plus.
    if (first != last && *first == '+') ++first;
    // A minus is accepted only as the very first character, so "+-5" fails the digit test below.
    const char* mantissa =
        (first != last && *first == '-' && first == s.data()) ? first + 1 : first;
    // The mantissa begins with a digit, or with the point and a digit (".5"): no second sign,
    // no "inf", "nan" nor hex forms.
    const auto isDigit = [&](const char* p) { return p != last && *p >= '0' && *p <= '9'; };
    if (!isDigit(mantissa) && !(mantissa != last && *mantissa == '.' && isDigit(mantissa + 1)))
        return false;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // The end check refuses trailing text such as "1.5x", and a value too large for a double, such
    // as "1e999", comes back as an error code.
    if (ec != std::errc() || end != last || !std::isfinite(value)) return false;
    out = value;
    return true;
}

int32_t StrToInt(std::string_view s) {
    int32_t out = 0;
    if (!TryStrToInt(s, out)) throw Sys::InvalidInteger(s);
    return out;
}

// Blanks are not trimmed, so " 1.5" throws just as "1,5" does.
double StrToFloat(std::string_view s) {
    double out = 0;
    if (!TryStrToFloat(s, out)) throw Sys::InvalidFloat(s);
    return out;
}

std::string PrintableText(std::string_view utf8) {
    constexpr unsigned char Delete = 0x7F, C1Lead = 0xC2, C1First = 0x80, C1Last = 0x9F;
    constexpr unsigned char NextLine = 0x85;
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;  // CR LF: one
        if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            out.push_back(' ');
        } else if (c < 0x20 || c == Delete) {
            continue;
        } else if (c == C1Lead && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) >= C1First &&
                   static_cast<unsigned char>(utf8[i + 1]) <= C1Last) {
            if (static_cast<unsigned char>(utf8[i + 1]) == NextLine) out.push_back(' ');
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace Text
