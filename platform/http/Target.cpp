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

}  // namespace

std::string EncodeTarget(std::string_view route) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(route.size());
    for (const char ch : route) {
        const auto c = static_cast<unsigned char>(ch);
        if (NeedsEncoding(c)) {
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
