#include "text/Text.h"

#include <atomic>

#include <utf8proc.h>

#include "text/Utf8.h"

namespace Text {

namespace {

constexpr char kNoFit = '?';

// Best fits that have no Unicode decomposition to a single ASCII letter.
char SpecialFit(char32_t cp) noexcept {
    switch (cp) {
        case 0x00D8: return 'O';  // Ø
        case 0x00F8: return 'o';  // ø
        case 0x0110: return 'D';  // Đ
        case 0x0111: return 'd';  // đ
        case 0x0141: return 'L';  // Ł
        case 0x0142: return 'l';  // ł
        case 0x2018:
        case 0x2019:
        case 0x201A:
        case 0x2032: return '\'';
        case 0x201C:
        case 0x201D:
        case 0x201E:
        case 0x2033: return '"';
        case 0x2010:
        case 0x2011:
        case 0x2012:
        case 0x2013:
        case 0x2014:
        case 0x2212: return '-';
        default: return 0;
    }
}

char ComputeFit(char32_t cp) noexcept {
    if (const char special = SpecialFit(cp)) return special;
    // Compatibility decomposition with the marks stripped: "ç" -> "c", "²" -> "2", NBSP -> " ".
    utf8proc_int32_t parts[8];
    const utf8proc_ssize_t n = utf8proc_decompose_char(
        static_cast<utf8proc_int32_t>(cp), parts, 8,
        static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_STRIPMARK),
        nullptr);
    if (n == 1 && parts[0] >= 0x20 && parts[0] < 0x7F) return static_cast<char>(parts[0]);
    return kNoFit;
}

// Fits of the Basic Multilingual Plane, computed on first use; 0 means not computed yet.
char FitOf(char32_t cp) noexcept {
    static std::atomic<unsigned char> cache[0x10000];
    if (cp >= 0x10000) return ComputeFit(cp);
    unsigned char fit = cache[cp].load(std::memory_order_relaxed);
    if (fit == 0) {
        fit = static_cast<unsigned char>(ComputeFit(cp));
        cache[cp].store(fit, std::memory_order_relaxed);
    }
    return static_cast<char>(fit);
}

}  // namespace

std::string FoldToAscii(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        const unsigned char c = static_cast<unsigned char>(utf8[pos]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++pos;
            continue;
        }
        char32_t cp;
        out.push_back(DecodeUtf8(utf8, pos, cp) ? FitOf(cp) : kNoFit);
    }
    return out;
}

}  // namespace Text
