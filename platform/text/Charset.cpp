#include "text/Charset.h"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace Text {

namespace {

constexpr char kNoFit = '?';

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
// conversion. Each use starts from the initial shift state. nullptr for an unknown set (which
// is remembered too, so that it is not looked up again).
iconv_t CachedIconv(const char* to, const char* from) {
    struct Entry {
        std::string To;
        std::string From;
        IconvHandle Handle;
    };
    thread_local std::vector<Entry> cache;
    for (Entry& e : cache) {
        if (e.To == to && e.From == from) {
            iconv_t cd = static_cast<iconv_t>(e.Handle.get());
            if (cd != nullptr) iconv(cd, nullptr, nullptr, nullptr, nullptr);
            return cd;
        }
    }
    cache.push_back(Entry{to, from, OpenIconv(to, from)});
    return static_cast<iconv_t>(cache.back().Handle.get());
}

// Converts through iconv; each input byte it refuses becomes '?'.
std::string Convert(iconv_t cd, std::string_view input) {
    std::string out;
    out.resize(input.size() * 3 + 16);  // enough for any single-byte set; grows for others
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            const size_t used = out.size() - dstLeft;
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
            continue;
        }
        // EILSEQ or EINVAL: a unit the target has no form for, or a malformed one.
        if (dstLeft == 0) {
            const size_t used = out.size();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
        }
        *dst++ = kNoFit;
        --dstLeft;
        ++in;
        --inLeft;
    }
    out.resize(out.size() - dstLeft);
    return out;
}

}  // namespace

bool DecodeCharset(std::string_view bytes, std::string_view charset, std::string& out) {
    const std::string name(charset);
    iconv_t cd = CachedIconv("UTF-8", name.c_str());
    if (cd == nullptr) return false;
    out = Convert(cd, bytes);
    return true;
}

}  // namespace Text
