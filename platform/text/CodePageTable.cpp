// Windows-1252 by table: the ANSI code page of the systems the module is written for.
#include "text/CodePageForm.h"

#include "text/CodePage.h"
#include "text/Utf8.h"

namespace Text {

namespace {

// Stands in both ways: for a character the table lacks and for a byte it leaves undefined. As
// ASCII it takes one byte in either encoding.
constexpr char kNoFit = '?';

// 0x80..0x9F of Windows-1252; 0 where the code page defines no character.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

std::size_t AnsiFormOf(char32_t cp, char (&form)[MaxAnsiForm]) noexcept {
    form[0] = kNoFit;
    // In these two ranges the byte equals the code point, so no lookup is needed.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        form[0] = static_cast<char>(cp);
    } else {
        // The index gives the byte: U+20AC at 0 becomes 0x80, U+0178 at 31 becomes 0x9F. Without a
        // match, as for U+0080..U+009F themselves, the '?' set above stays.
        for (unsigned i = 0; i < 32; ++i)
            if (kHigh[i] != 0 && kHigh[i] == cp) form[0] = static_cast<char>(0x80 + i);
    }
    return 1;
}

// Must take the same branches as AppendAnsiAsUtf8, since AnsiToUtf8 reserves this size before
// appending.
std::size_t AnsiAsUtf8Size(std::string_view ansi) noexcept {
    constexpr char32_t kTwoByteLimit = 0x800;
    std::size_t size = 0;
    for (const char ch : ansi) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            size += 1;
        } else if (c < 0xA0) {
            const char16_t cp = kHigh[c - 0x80];
            // Undefined 0x81 counts 1 for its '?', 0x83 (U+0192) counts 2, 0x80 (U+20AC) counts 3.
            size += cp == 0 ? 1 : cp < kTwoByteLimit ? 2 : 3;
        } else {
            size += 2;
        }
    }
    return size;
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
            // 0xA0..0xFF are their own code points: 0xE9 is U+00E9, written as C3 A9.
            AppendUtf8(out, c);
        }
    }
}

}  // namespace Text
