#pragma once
// A reply body as text: decoded through the charset its Content-Type names.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Http {

// The charset parameter of a Content-Type value, in lower case, without quotes; "" for none.
std::string CharsetOf(std::string_view contentType);

// The body as UTF-8: UTF-8 as it is; Windows-1252 (also named cp1252) by its table; any other
// charset the system's iconv knows through iconv; none, or one iconv does not know, as
// ISO-8859-1 (each byte the character of the same code). Text that needs no decoding is moved,
// not copied. None when the text would be larger than `maxSize` bytes: a decoding may make
// several bytes of one, and the bound on a reply holds for its text too.
std::optional<std::string> DecodeReplyText(std::string&& body, std::string_view contentType,
                                           std::size_t maxSize);

}  // namespace Http
