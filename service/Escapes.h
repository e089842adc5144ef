#pragma once
// Percent-escape decoding of query text ("%XX", and "%uXXXX" as UTF-8).
#include <string>
#include <string_view>

namespace Mirdeva {

// `plusAsBlank` also turns "+" into a blank, as query text means it.
std::string PercentDecoded(std::string_view text, bool plusAsBlank);

}  // namespace Mirdeva
