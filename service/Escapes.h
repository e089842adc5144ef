#pragma once
// Percent-escape decoding as the HTTP layer applies it ("%XX", "%uXXXX" as UTF-8).
#include <string>
#include <string_view>

namespace Mirdeva {

// `plusAsBlank` also turns "+" into a blank, as query text means it.
std::string PercentDecoded(std::string_view text, bool plusAsBlank);

}  // namespace Mirdeva
