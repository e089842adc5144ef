#pragma once
// MD5 digests, and bytes in hexadecimal, as the Digest scheme writes them.
#include <string>
#include <string_view>

namespace Http {

// Lower-case hexadecimal MD5 digest of the bytes.
std::string Md5Hex(std::string_view bytes);
// The bytes in lower-case hexadecimal, two digits each.
std::string LowerHex(std::string_view bytes);

}  // namespace Http
