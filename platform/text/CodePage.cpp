/*
 * Converts text between UTF-8 and Windows-1252, one character at a time, and puts '?' where a
 * character has no counterpart. Both directions share the kHigh table: AnsiOf searches it for a
 * code point, AppendAnsiAsUtf8 indexes it by byte. The string-returning functions only size a
 * buffer around the two that do the work.
 */
#include "text/CodePage.h"

#include <array>
#include <cstdint>

#include "text/Utf8.h"

namespace Text {

namespace {

constexpr char kNoFit = '?';

// 0x80..0x9F of Windows-1252; 0 where the code page defines no character.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The 1252 byte of a code point, or 0 when there is none (U+0000 itself maps to 0 as well).
char AnsiOf(char32_t cp) noexcept {
    // Here byte and code point are the same number. Others are searched for: U+201C sits at index
    // 19, which gives 0x93.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (unsigned i = 0; i < 32; ++i)
        if (kHigh[i] != 0 && kHigh[i] == cp) return static_cast<char>(0x80 + i);
    return 0;
}

}  // namespace

std::size_t Utf8ToAnsiInto(std::string_view utf8, char* out, std::size_t capacity) noexcept {
    std::size_t written = 0;
    std::size_t pos = 0;
    while (pos < utf8.size() && written < capacity) {
        const unsigned char c = static_cast<unsigned char>(utf8[pos]);
        // ASCII skips AnsiOf, whose 0 means no match, so a NUL byte is copied and not turned into
        // '?'.
        if (c < 0x80) {
            out[written++] = static_cast<char>(c);
            ++pos;
            continue;
        }
        char32_t cp;
        // The loop relies on DecodeUtf8 moving pos forward even over malformed bytes.
        const char fit = DecodeUtf8(utf8, pos, cp) ? AnsiOf(cp) : 0;
        out[written++] = fit != 0 ? fit : kNoFit;
    }
    return written;
}

std::string Utf8ToAnsi(std::string_view utf8) {
    // Large enough, as a character takes at least one UTF-8 byte and gives exactly one here.
    std::string out(utf8.size(), '\0');
    out.resize(Utf8ToAnsiInto(utf8, out.data(), out.size()));
    return out;
}

void AppendAnsiAsUtf8(std::string& out, std::string_view ansi) {
    for (const char ch : ansi) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else if (c < 0xA0) {
            const char16_t cp = kHigh[c - 0x80];
            if (cp == 0)
                out.push_back(kNoFit);
            else
                AppendUtf8(out, cp);
        } else {
            AppendUtf8(out, c);
        }
    }
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size() + ansi.size() / 2);
    AppendAnsiAsUtf8(out, ansi);
    return out;
}

}  // namespace Text
