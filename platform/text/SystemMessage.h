#pragma once
// The Windows system's own words for an error code, for the Windows back-ends' messages.
#include <string>

namespace Sys {

// What the system says of `error` (a GetLastError code) in UTF-8, trimmed; "error N" where the
// system has no text for it.
std::string SystemMessage(unsigned long error);

}  // namespace Sys
