/*
 * Encodes routes into request targets and decodes escapes, leniently for query text and strictly
 * for a path segment. The functions share no state. Both decoders read digits through HexAt; when
 * it finds no whole escape, PercentDecoded keeps the "%" as text, while PercentDecodedSegment
 * gives up on the whole segment.
 */
#include "http/Target.h"

#include <optional>

#include "text/Utf8.h"

namespace Http {

namespace {

bool NeedsEncoding(unsigned char c) noexcept {
    if (c <= 0x20 || c >= 0x7F) return true;
    switch (c) {
        case '"':
        case '#':  // would end the target: the rest would be taken for a fragment and not sent
        case '<':
        case '>':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}': return true;
        default: return false;
    }
}

int HexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsHexDigit(char c) noexcept { return HexValue(c) >= 0; }

// The value of `digits` hexadecimal digits at `at`, or none when they are not all there.
std::optional<char32_t> HexAt(std::string_view text, std::size_t at, std::size_t digits) {
    // Tested before any digit is read: callers pass a position just past the "%", which may
    // already be the end of the text.
    if (at + digits > text.size()) return std::nullopt;
    char32_t value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        const int d = HexValue(text[i]);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<char32_t>(d);
    }
    return value;
}

bool IsSurrogate(char32_t cp) noexcept { return cp >= 0xD800 && cp <= 0xDFFF; }

// "%" and two hex digits: an escape already made, kept as it is.
bool StartsEscape(std::string_view s) noexcept {
    return s.size() >= 3 && s[0] == '%' && IsHexDigit(s[1]) && IsHexDigit(s[2]);
}

}  // namespace

std::string EncodeTarget(std::string_view route) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(route.size());
    for (size_t i = 0; i < route.size(); ++i) {
        const char ch = route[i];
        // Unsigned, because a negative char would make the shift below index outside kHex. A
        // blank, 0x20, gives digits 2 and 0: "%20".
        const auto c = static_cast<unsigned char>(ch);
        if (NeedsEncoding(c) || (ch == '%' && !StartsEscape(route.substr(i)))) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::string PercentDecoded(std::string_view text, bool plusAsBlank) {
    constexpr std::size_t kByteDigits = 2;
    constexpr std::size_t kUnitDigits = 4;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size() && text[i + 1] == 'u') {
            if (const auto cp = HexAt(text, i + 2, kUnitDigits)) {
                if (!IsSurrogate(*cp)) Text::AppendUtf8(out, *cp);
                // With the loop's own ++i this passes all six characters of "%u0041"; a surrogate
                // is skipped in the same way, adding nothing.
                i += 1 + kUnitDigits;
                continue;
            }
        } else if (c == '%') {
            if (const auto byte = HexAt(text, i + 1, kByteDigits)) {
                out += static_cast<char>(*byte);
                i += kByteDigits;
                continue;
            }
        } else if (c == '+' && plusAsBlank) {
            out += ' ';
            continue;
        }
        // A "%" whose escape failed also lands here: "%4z" yields "%", then "4" and "z" as plain
        // characters.
        out += c;
    }
    return out;
}

// "%2F" becomes "/" in the result, so a path has to be split into segments before decoding, not
// after.
std::optional<std::string> PercentDecodedSegment(std::string_view segment) {
    constexpr std::size_t kByteDigits = 2;
    std::string out;
    out.reserve(segment.size());
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '%') {
            out += segment[i];
            continue;
        }
        const auto byte = HexAt(segment, i + 1, kByteDigits);
        if (!byte || *byte == 0) return std::nullopt;
        out += static_cast<char>(*byte);
        i += kByteDigits;
    }
    return out;
}

}  // namespace Http
