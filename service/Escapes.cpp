#include "Escapes.h"

#include <httplib.h>

namespace Mirdeva {

std::string PercentDecoded(std::string_view text, bool plusAsBlank) {
    // The library's own decoder, so what it did to a header can be done to the raw route too.
    return httplib::detail::decode_url(std::string(text), plusAsBlank);
}

}  // namespace Mirdeva
