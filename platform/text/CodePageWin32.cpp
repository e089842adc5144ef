// The system's ANSI code page through the system's converter, with its best fit.
#include "text/CodePageForm.h"

#include <windows.h>

#include <algorithm>

#include "text/CodePage.h"
#include "text/Text.h"
#include "text/Utf8.h"

namespace Text {

namespace {

constexpr char kNoFit = '?';
constexpr char32_t FirstSupplementary = 0x10000;

}  // namespace

std::size_t AnsiFormOf(char32_t cp, char (&form)[MaxAnsiForm]) noexcept {
    // No ANSI code page holds a character beyond the BMP: one '?', not one for each half of its
    // surrogate pair.
    const wchar_t unit = static_cast<wchar_t>(cp);
    const int n = cp < FirstSupplementary
                      ? ::WideCharToMultiByte(CP_ACP, 0, &unit, 1, form,
                                              static_cast<int>(MaxAnsiForm), nullptr, nullptr)
                      : 0;
    if (n == 1 || n == 2) return static_cast<std::size_t>(n);
    form[0] = kNoFit;
    return 1;
}

// Converted a piece at a time into a buffer of its own, so that nothing is allocated; a piece
// never ends on the first byte of a double-byte character.
std::size_t AnsiAsUtf8Size(std::string_view ansi) noexcept {
    constexpr std::size_t kPiece = 256;
    constexpr char32_t kOneByteLimit = 0x80, kTwoByteLimit = 0x800;
    wchar_t units[kPiece];
    std::size_t size = 0;
    for (std::size_t pos = 0; pos < ansi.size();) {
        std::size_t n = std::min(kPiece, ansi.size() - pos);
        if (pos + n < ansi.size() && n > 1 &&
            ::IsDBCSLeadByte(static_cast<BYTE>(ansi[pos + n - 1])))
            --n;
        const int count = ::MultiByteToWideChar(CP_ACP, 0, ansi.data() + pos, static_cast<int>(n),
                                                units, static_cast<int>(kPiece));
        for (int i = 0; i < count; ++i) {
            const char32_t u = static_cast<char32_t>(units[i]);
            // A surrogate half is half of a four-byte form.
            size += u < kOneByteLimit              ? 1
                    : u < kTwoByteLimit            ? 2
                    : (u >= 0xD800 && u <= 0xDFFF) ? 2
                                                   : 3;
        }
        pos += n;
    }
    return size;
}

void AppendAnsiAsUtf8(std::string& out, std::string_view ansi) {
    if (IsAscii(ansi)) {
        out.append(ansi);
        return;
    }
    const int count = static_cast<int>(ansi.size());
    const int size = ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), count, nullptr, 0);
    std::u16string wide(static_cast<std::size_t>(size), u'\0');
    ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), count, reinterpret_cast<wchar_t*>(wide.data()),
                          size);
    out += Utf16ToUtf8(wide);
}

}  // namespace Text
