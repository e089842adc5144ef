#include "text/Charset.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace Text {

namespace {

constexpr char kNoFit = '?';
// What iconv converts into at a time before the text takes it over.
constexpr size_t kPieceSize = size_t{16} << 10;
// The most UTF-8 bytes one input byte becomes: a TSCII byte can be a syllable of four letters
// of three bytes each. Giving iconv no more input than a piece takes whole keeps it from
// stopping for room inside one byte's letters, which glibc's TSCII converter gets wrong (it
// repeats a letter and loses others).
constexpr size_t kMostBytesPerInputByte = 16;
constexpr size_t kInputPerCall = kPieceSize / kMostBytesPerInputByte;
const size_t kIconvFailed = static_cast<size_t>(-1);

struct IconvCloser {
    void operator()(void* cd) const noexcept { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

// nullptr when iconv knows no such conversion.
IconvHandle OpenIconv(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    return IconvHandle(cd);
}

// One open converter per thread and direction: opening one costs far more than a short
// conversion. nullptr for an unknown set (which is remembered too, so that it is not looked up
// again).
iconv_t CachedIconv(const char* to, const char* from) {
    struct Entry {
        std::string To;
        std::string From;
        IconvHandle Handle;
    };
    thread_local std::vector<Entry> cache;
    for (Entry& e : cache) {
        if (e.To == to && e.From == from) return static_cast<iconv_t>(e.Handle.get());
    }
    cache.push_back(Entry{to, from, OpenIconv(to, from)});
    return static_cast<iconv_t>(cache.back().Handle.get());
}

// Runs the conversion a piece at a time and hands each piece to `take`, which answers whether
// to go on; false when it refused one. Each input byte iconv refuses becomes '?'.
template <typename Take>
bool ConvertPieces(iconv_t cd, std::string_view input, Take&& take) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // from the initial shift state
    std::array<char, kPieceSize> piece;
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    bool flushed = false;
    while (!flushed) {
        char* dst = piece.data();
        size_t dstLeft = piece.size();
        // With the input used up, one more call writes what a stateful set still holds.
        flushed = inLeft == 0;
        int error = 0;
        if (flushed) {
            if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == kIconvFailed) error = errno;
        } else {
            size_t chunk = std::min(inLeft, kInputPerCall);
            const size_t rest = inLeft - chunk;
            if (iconv(cd, &in, &chunk, &dst, &dstLeft) == kIconvFailed) error = errno;
            inLeft = rest + chunk;
            // A sequence cut by the end of the chunk is completed by the next one.
            if (error == EINVAL && rest > 0) error = 0;
        }
        if (!take(std::string_view(piece.data(), piece.size() - dstLeft))) return false;
        if (error == E2BIG) {
            flushed = false;
        } else if (error != 0 && !flushed) {
            // EILSEQ or EINVAL: a unit the target has no form for, or a malformed one.
            if (!take(std::string_view(&kNoFit, 1))) return false;
            ++in;
            --inLeft;
        }
    }
    return true;
}

// Converts twice: once to learn the text's size, stopping at the bound without holding any of
// it, then into a text of exactly that size. Nothing is allocated beyond what the text needs.
TDecodeResult Convert(iconv_t cd, std::string_view input, size_t maxSize, std::string& out) {
    size_t size = 0;
    const bool fits = ConvertPieces(cd, input, [&](std::string_view piece) {
        if (piece.size() > maxSize - size) return false;
        size += piece.size();
        return true;
    });
    if (!fits) return TDecodeResult::TooLarge;
    std::string text;
    text.reserve(size);
    ConvertPieces(cd, input, [&](std::string_view piece) {
        text.append(piece);
        return true;
    });
    out = std::move(text);
    return TDecodeResult::Decoded;
}

}  // namespace

TDecodeResult DecodeCharset(std::string_view bytes, std::string_view charset, std::string& out,
                            std::size_t maxSize) {
    const std::string name(charset);
    iconv_t cd = CachedIconv("UTF-8", name.c_str());
    if (cd == nullptr) return TDecodeResult::UnknownCharset;
    return Convert(cd, bytes, maxSize, out);
}

}  // namespace Text
