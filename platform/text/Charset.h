#pragma once
// Text in any character set the system's iconv knows, into UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Text {

enum class TDecodeResult {
    Decoded,
    UnknownCharset,  // iconv knows no such character set
    TooLarge,        // the text would be larger than the bound
};

// Decodes `bytes` written in `charset` (a name such as "windows-1252", "cp1252", "utf-16le")
// into `out`, which is left untouched unless the result is Decoded. A byte sequence the set
// does not define becomes '?'. The text is measured before it is made and never holds more than
// `maxSize` bytes: a set that writes one byte as many (a TSCII syllable, a cp437 box drawing)
// cannot turn a bounded input into an unbounded text.
TDecodeResult DecodeCharset(std::string_view bytes, std::string_view charset, std::string& out,
                            std::size_t maxSize = SIZE_MAX);

}  // namespace Text
