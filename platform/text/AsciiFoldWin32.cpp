#include "text/Text.h"

#include <windows.h>

#include "text/Utf8.h"

namespace Text {

namespace {

// US-ASCII; the system's conversion into it uses its best-fit table ("ç" -> "c") by default.
constexpr UINT kAsciiCodePage = 20127;
constexpr char32_t FirstSupplementary = 0x10000;
constexpr char16_t Replacement = 0xFFFD;

}  // namespace

std::string FoldToAscii(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    // Malformed bytes become U+FFFD each, which has no fit and so folds to '?'; so does each
    // character beyond the BMP, which has no fit either, so that it gives one '?' and not one
    // for each half of its surrogate pair.
    std::u16string wide;
    wide.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp;
        const bool decoded = DecodeUtf8(utf8, pos, cp);
        wide.push_back(decoded && cp < FirstSupplementary ? static_cast<char16_t>(cp)
                                                          : Replacement);
    }
    const auto* units = reinterpret_cast<const wchar_t*>(wide.data());
    const int count = static_cast<int>(wide.size());
    const int size =
        ::WideCharToMultiByte(kAsciiCodePage, 0, units, count, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(kAsciiCodePage, 0, units, count, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace Text
