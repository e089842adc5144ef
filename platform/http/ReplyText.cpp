#include "http/ReplyText.h"

#include "text/Ascii.h"
#include "text/Charset.h"
#include "text/CodePage.h"
#include "text/Utf8.h"

namespace Http {

namespace {

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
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

std::string DecodeReplyText(std::string&& body, std::string_view contentType) {
    const std::string charset = CharsetOf(contentType);
    if (charset == "utf-8" || charset == "utf8") return std::move(body);
    // Replies are mostly ASCII (JSON escapes what is not); those need no conversion.
    if (KeepsAscii(charset) && Text::IsAscii(body)) return std::move(body);
    if (charset == "windows-1252" || charset == "cp1252") return Text::AnsiToUtf8(body);
    std::string text;
    if (!IsLatin1(charset) && Text::DecodeCharset(body, charset, text)) return text;
    return Latin1ToUtf8(body);
}

}  // namespace Http
