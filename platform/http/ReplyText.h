#pragma once
// A reply body as text: decoded through the charset its Content-Type names.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Http {

// The charset parameter of a Content-Type value, in lower case, without quotes; "" for none.
std::string CharsetOf(std::string_view contentType);

// A reply's text, and whether it is known to hold ASCII bytes only (false: not known).
struct TReplyText {
    std::string Text;
    bool Ascii = false;
};

// The body as UTF-8: UTF-8 as it is; Windows-1252 (also named cp1252) by its table; any other
// charset the system's iconv knows through iconv; none, or one iconv does not know, as
// ISO-8859-1 (each byte the character of the same code). Text that needs no decoding is moved,
// not copied. None when the text would be larger than `maxSize` bytes: a decoding may make
// several bytes of one, and the bound on a reply holds for its text too. `bodyAscii`: the
// caller has seen every byte of the body below 0x80, so the body is not scanned again for it.
std::optional<TReplyText> DecodeReplyText(std::string&& body, std::string_view contentType,
                                          std::size_t maxSize, bool bodyAscii = false);

}  // namespace Http
