#include "http/ReplyText.h"

#include <algorithm>

#include "text/Ascii.h"
#include "text/Charset.h"
#include "text/CodePage.h"
#include "text/Utf8.h"

namespace Http {

namespace {

// Each byte from 0x80 up takes two bytes in UTF-8.
std::size_t Latin1AsUtf8Size(std::string_view bytes) {
    return bytes.size() +
           static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char ch) {
               return static_cast<unsigned char>(ch) >= 0x80;
           }));
}

std::string Latin1ToUtf8(std::string_view bytes, std::size_t size) {
    std::string out;
    out.reserve(size);
    for (const char ch : bytes) Text::AppendUtf8(out, static_cast<unsigned char>(ch));
    return out;
}

bool IsLatin1(std::string_view charset) {
    return charset.empty() || charset == "iso-8859-1" || charset == "latin1" ||
           charset == "iso_8859-1" || charset == "us-ascii" || charset == "ascii";
}

// Character sets that write ASCII as ASCII, byte for byte, so a body of ASCII bytes reads the
// same in all of them.
bool KeepsAscii(std::string_view charset) {
    return IsLatin1(charset) || charset == "utf-8" || charset == "utf8" ||
           charset == "windows-1252" || charset == "cp1252";
}

}  // namespace

std::string CharsetOf(std::string_view contentType) {
    const std::string lower = Text::LowerAscii(contentType);
    const std::size_t at = lower.find("charset=");
    if (at == std::string::npos) return {};
    std::string value = lower.substr(at + 8);
    value = value.substr(0, value.find(';'));
    const auto junk = [](char c) { return c == ' ' || c == '\t' || c == '"' || c == '\''; };
    while (!value.empty() && junk(value.back())) value.pop_back();
    std::size_t start = 0;
    while (start < value.size() && junk(value[start])) ++start;
    return value.substr(start);
}

std::optional<TReplyText> DecodeReplyText(std::string&& body, std::string_view contentType,
                                          std::size_t maxSize, bool bodyAscii) {
    const std::string charset = CharsetOf(contentType);
    // A body that needs no decoding is its own text, within the bound when the body is.
    const auto asItIs = [&](bool ascii) -> std::optional<TReplyText> {
        if (body.size() > maxSize) return std::nullopt;
        return TReplyText{std::move(body), ascii};
    };
    const auto decoded = [](std::string text) -> std::optional<TReplyText> {
        return TReplyText{std::move(text), false};
    };
    if (charset == "utf-8" || charset == "utf8") return asItIs(bodyAscii);
    // Replies are mostly ASCII (JSON escapes what is not); those need no conversion.
    if (KeepsAscii(charset) && (bodyAscii || Text::IsAscii(body))) return asItIs(true);
    if (charset == "windows-1252" || charset == "cp1252") {
        if (Text::AnsiAsUtf8Size(body) > maxSize) return std::nullopt;
        return decoded(Text::AnsiToUtf8(body));
    }
    if (!IsLatin1(charset)) {
        std::string text;
        switch (Text::DecodeCharset(body, charset, text, maxSize)) {
            case Text::TDecodeResult::Decoded: return decoded(std::move(text));
            case Text::TDecodeResult::TooLarge: return std::nullopt;
            case Text::TDecodeResult::UnknownCharset: break;
        }
    }
    const std::size_t size = Latin1AsUtf8Size(body);
    if (size > maxSize) return std::nullopt;
    return decoded(Latin1ToUtf8(body, size));
}

}  // namespace Http
