#include "text/Charset.h"

#include <windows.h>

#include <string>
#include <utility>

#include "text/Ascii.h"
#include "text/Text.h"
#include "text/Utf8.h"

namespace Text {

namespace {

constexpr UINT kUtf16Le = 1200;
constexpr UINT kUtf16Be = 1201;

struct TCharsetName {
    const char* Name;
    UINT CodePage;
};

// The character set names a reply may carry, and the code page of each: the system converts by
// number, not by name.
constexpr TCharsetName kCharsets[] = {
    {"utf-8", 65001},       {"utf8", 65001},        {"utf-16le", 1200},     {"utf-16be", 1201},
    {"us-ascii", 20127},    {"ascii", 20127},       {"iso-8859-1", 28591},  {"latin1", 28591},
    {"iso-8859-2", 28592},  {"iso-8859-3", 28593},  {"iso-8859-4", 28594},  {"iso-8859-5", 28595},
    {"iso-8859-6", 28596},  {"iso-8859-7", 28597},  {"iso-8859-8", 28598},  {"iso-8859-9", 28599},
    {"iso-8859-13", 28603}, {"iso-8859-15", 28605}, {"windows-1250", 1250}, {"windows-1251", 1251},
    {"windows-1252", 1252}, {"windows-1253", 1253}, {"windows-1254", 1254}, {"windows-1255", 1255},
    {"windows-1256", 1256}, {"windows-1257", 1257}, {"windows-1258", 1258}, {"cp1250", 1250},
    {"cp1251", 1251},       {"cp1252", 1252},       {"cp1253", 1253},       {"cp1254", 1254},
    {"cp1255", 1255},       {"cp1256", 1256},       {"cp1257", 1257},       {"cp1258", 1258},
    {"ibm437", 437},        {"cp437", 437},         {"ibm850", 850},        {"cp850", 850},
    {"ibm866", 866},        {"cp866", 866},         {"koi8-r", 20866},      {"koi8-u", 21866},
    {"macintosh", 10000},   {"shift_jis", 932},     {"euc-jp", 20932},      {"gb2312", 936},
    {"gbk", 936},           {"gb18030", 54936},     {"big5", 950},          {"euc-kr", 949},
};

// 0 when the name is none of the above or the system lacks the code page.
UINT CodePageOf(std::string_view charset) noexcept {
    for (const TCharsetName& c : kCharsets)
        if (SameTextAscii(charset, c.Name))
            return c.CodePage == kUtf16Le || c.CodePage == kUtf16Be || IsValidCodePage(c.CodePage)
                       ? c.CodePage
                       : 0;
    return 0;
}

}  // namespace

TDecodeResult DecodeCharset(std::string_view bytes, std::string_view charset, std::string& out,
                            std::size_t maxSize) {
    const UINT codePage = CodePageOf(charset);
    if (codePage == 0) return TDecodeResult::UnknownCharset;
    std::u16string wide;
    if (codePage == kUtf16Le || codePage == kUtf16Be) {
        // UTF-16 is no code page MultiByteToWideChar converts from: the units are read here.
        wide.reserve(bytes.size() / 2);
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const auto lo = static_cast<unsigned char>(bytes[i + (codePage == kUtf16Be ? 1 : 0)]);
            const auto hi = static_cast<unsigned char>(bytes[i + (codePage == kUtf16Be ? 0 : 1)]);
            wide.push_back(static_cast<char16_t>(lo | hi << 8));
        }
        if (bytes.size() % 2 != 0) wide.push_back(u'?');  // a lone last byte
    } else {
        const int count = static_cast<int>(bytes.size());
        const int size = ::MultiByteToWideChar(codePage, 0, bytes.data(), count, nullptr, 0);
        wide.assign(static_cast<std::size_t>(size), u'\0');
        ::MultiByteToWideChar(codePage, 0, bytes.data(), count,
                              reinterpret_cast<wchar_t*>(wide.data()), size);
    }
    // Measured first, made at its exact size: a lone surrogate reads as U+FFFD.
    std::size_t size = 0;
    ForEachUtf16CodePoint(wide, [&](char32_t cp) { size += Utf8Length(cp); });
    if (size > maxSize) return TDecodeResult::TooLarge;
    std::string text;
    text.reserve(size);
    ForEachUtf16CodePoint(wide, [&](char32_t cp) { AppendUtf8(text, cp); });
    out = std::move(text);
    return TDecodeResult::Decoded;
}

}  // namespace Text
