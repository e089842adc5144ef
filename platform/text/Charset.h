#pragma once
// Text in any character set the system's iconv knows, into UTF-8.
#include <string>
#include <string_view>

namespace Text {

// Decodes `bytes` written in `charset` (a name such as "windows-1252", "cp1252", "utf-16le")
// into `out`. False, with `out` untouched, when iconv knows no such character set. A byte
// sequence the set does not define becomes '?'.
bool DecodeCharset(std::string_view bytes, std::string_view charset, std::string& out);

}  // namespace Text
