#include "Escapes.h"

#include <optional>

namespace Mirdeva {

namespace {

// The value of `digits` hexadecimal digits at `at`, or none when they are not all there.
std::optional<char32_t> HexAt(std::string_view text, std::size_t at, std::size_t digits) {
    if (at + digits > text.size()) return std::nullopt;
    char32_t value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        const char c = text[i];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<char32_t>(d);
    }
    return value;
}

// UTF-8 of a code point from a "%u" escape; a surrogate half stands for nothing on its own.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0xD800 || (cp >= 0xE000 && cp < 0x10000)) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string PercentDecoded(std::string_view text, bool plusAsBlank) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size() && text[i + 1] == 'u') {
            if (const auto cp = HexAt(text, i + 2, 4)) {
                AppendUtf8(out, *cp);
                i += 5;
                continue;
            }
        } else if (c == '%') {
            if (const auto byte = HexAt(text, i + 1, 2)) {
                out += static_cast<char>(*byte);
                i += 2;
                continue;
            }
        } else if (c == '+' && plusAsBlank) {
            out += ' ';
            continue;
        }
        out += c;  // a "%" without a whole escape stays as it is
    }
    return out;
}

}  // namespace Mirdeva
