#include "http/Target.h"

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

bool IsHexDigit(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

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

}  // namespace Http
