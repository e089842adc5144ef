#include "text/CodePage.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "text/Utf8.h"

namespace Text {

namespace {

constexpr char kNoFit = '?';
constexpr char32_t FirstC1 = 0x80, LastC1 = 0x9F, NextLine = 0x85;
constexpr char32_t LineSeparator = 0x2028, ParagraphSeparator = 0x2029;

// 0x80..0x9F of Windows-1252; 0 where the code page defines no character.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The 1252 byte of a code point, or 0 when there is none (U+0000 itself maps to 0 as well).
char AnsiOf(char32_t cp) noexcept {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (unsigned i = 0; i < 32; ++i)
        if (kHigh[i] != 0 && kHigh[i] == cp) return static_cast<char>(0x80 + i);
    return 0;
}

struct TFree {
    void operator()(utf8proc_uint8_t* p) const noexcept { std::free(p); }
};

// Writes the code page form of text already composed.
std::size_t ComposedToAnsi(std::string_view utf8, char* out, std::size_t capacity) noexcept;

}  // namespace

// A letter and its combining accent (A + U+0301) are composed first (NFC), so that the pair
// becomes the one character the code page has (Á) rather than a letter and a '?'.
std::size_t Utf8ToAnsiInto(std::string_view utf8, char* out, std::size_t capacity) noexcept {
    // Lead bytes below 0xCC start code points below U+0300, where no character combines and
    // each is its own composed form: such text (all the Latin-1 range) is composed already.
    constexpr unsigned char kFirstCombiningLead = 0xCC;
    const bool nfc = std::all_of(utf8.begin(), utf8.end(), [](char c) {
        return static_cast<unsigned char>(c) < kFirstCombiningLead;
    });
    if (nfc) return ComposedToAnsi(utf8, out, capacity);
    utf8proc_uint8_t* composed = nullptr;
    const utf8proc_ssize_t n =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
                     static_cast<utf8proc_ssize_t>(utf8.size()), &composed,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    const std::unique_ptr<utf8proc_uint8_t, TFree> owned(composed);
    // Malformed UTF-8 is converted as it is: its bad bytes become '?'.
    if (n < 0 || composed == nullptr) return ComposedToAnsi(utf8, out, capacity);
    return ComposedToAnsi(
        std::string_view(reinterpret_cast<const char*>(composed), static_cast<std::size_t>(n)), out,
        capacity);
}

namespace {

std::size_t ComposedToAnsi(std::string_view utf8, char* out, std::size_t capacity) noexcept {
    std::size_t written = 0;
    std::size_t pos = 0;
    while (pos < utf8.size() && written < capacity) {
        const unsigned char c = static_cast<unsigned char>(utf8[pos]);
        if (c < 0x80) {
            out[written++] = static_cast<char>(c);
            ++pos;
            continue;
        }
        char32_t cp;
        if (!DecodeUtf8(utf8, pos, cp)) {
            out[written++] = kNoFit;
            continue;
        }
        // Line and paragraph separators part words like a space; the other C1 controls are no
        // character at all and are left out.
        if (cp == NextLine || cp == LineSeparator || cp == ParagraphSeparator) {
            out[written++] = ' ';
            continue;
        }
        if (cp >= FirstC1 && cp <= LastC1) continue;
        const char fit = AnsiOf(cp);
        out[written++] = fit != 0 ? fit : kNoFit;
    }
    return written;
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) {
    std::string out(utf8.size(), '\0');
    out.resize(Utf8ToAnsiInto(utf8, out.data(), out.size()));
    return out;
}

std::size_t AnsiAsUtf8Size(std::string_view ansi) noexcept {
    constexpr char32_t kTwoByteLimit = 0x800;
    std::size_t size = 0;
    for (const char ch : ansi) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            size += 1;
        } else if (c < 0xA0) {
            const char16_t cp = kHigh[c - 0x80];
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
            AppendUtf8(out, c);
        }
    }
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(AnsiAsUtf8Size(ansi));
    AppendAnsiAsUtf8(out, ansi);
    return out;
}

}  // namespace Text
