#include "text/CodePage.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "text/CodePageForm.h"
#include "text/Utf8.h"

namespace Text {

namespace {

constexpr char kNoFit = '?';
constexpr char32_t FirstC1 = 0x80, LastC1 = 0x9F, NextLine = 0x85;
constexpr char32_t LineSeparator = 0x2028, ParagraphSeparator = 0x2029;

struct TFree {
    void operator()(utf8proc_uint8_t* p) const noexcept { std::free(p); }
};

// Writes the code page form of text already composed.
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
        char form[MaxAnsiForm];
        const std::size_t n = AnsiFormOf(cp, form);
        if (written + n > capacity) break;  // a cut keeps whole characters
        for (std::size_t i = 0; i < n; ++i) out[written++] = form[i];
    }
    return written;
}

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

std::string Utf8ToAnsi(std::string_view utf8) {
    // No character takes more bytes in an ANSI code page than in UTF-8.
    std::string out(utf8.size(), '\0');
    out.resize(Utf8ToAnsiInto(utf8, out.data(), out.size()));
    return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(AnsiAsUtf8Size(ansi));
    AppendAnsiAsUtf8(out, ansi);
    return out;
}

}  // namespace Text
