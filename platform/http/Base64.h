#pragma once
// Base64 (the standard alphabet, '=' padding) for Basic credentials.
#include <string>
#include <string_view>

namespace Http {

// Base64 with '=' padding, on one line.
std::string Base64Encode(std::string_view bytes);
// Strict decode; false on any character outside the alphabet or bad padding.
bool Base64Decode(std::string_view text, std::string& out);

}  // namespace Http
