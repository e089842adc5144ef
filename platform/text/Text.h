#pragma once
// Text rules shared by the client and the module. All text is UTF-8 std::string unless said.
#include <cstdint>
#include <string>
#include <string_view>

#include "text/CodePage.h"

#include "text/Ascii.h"

namespace Text {

// ASCII best-fit folding: one byte per character (code point). 0..127 unchanged; a Latin
// letter with a diacritic loses it (ç ã é Ó -> c a e O); anything else without a fit -> '?'.
// Malformed UTF-8 bytes fold to '?' each. Text that is already ASCII is returned as is.
std::string FoldToAscii(std::string_view utf8);

// UTF-16 for the strings that cross the module boundary. Malformed input -> U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// First byte upper-cased if it is a..z, every other A..Z lowered ("PRODUTOS" -> "Produtos").
std::string CapitalizeAscii(std::string_view s);

// Overwrites a secret's characters before its storage is released or reused, and empties it.
void WipeSecret(std::string& secret) noexcept;

// Removes leading and trailing blanks and control characters (bytes <= 0x20).
std::string_view Trim(std::string_view s);
bool IsBlank(std::string_view s);

// Text as it prints on one label line: tabs, line breaks (CR, LF, CR LF, VT) and form feeds
// become one space each, and the other control characters (NUL..US, DEL and the C1 controls)
// are left out, rather than printing as boxes or joining two words.
std::string PrintableText(std::string_view utf8);

// Replaces every occurrence of `from` (compared ignoring A..Z case) with `to`, left to right,
// the replaced text not being searched again.
std::string ReplaceAllIgnoreCase(std::string_view s, std::string_view from, std::string_view to);

// A 32-bit signed decimal integer: optional sign, digits, nothing else (no blanks).
bool TryStrToInt(std::string_view s, int32_t& out);
// A floating-point number with '.' as the decimal separator, whatever the locale.
bool TryStrToFloat(std::string_view s, double& out);
// As the two above, throwing EConvertError with the usual text when `s` is not such a number.
int32_t StrToInt(std::string_view s);
double StrToFloat(std::string_view s);

}  // namespace Text
