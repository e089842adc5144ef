#pragma once
// Request targets: the bytes of a route that cannot stand in one as they are.
#include <optional>
#include <string>
#include <string_view>

namespace Http {

// Percent-encodes (upper-case hex, UTF-8 bytes one by one) every byte that may not appear in a
// request target: controls, the blank, DEL, bytes of non-ASCII characters and " # < > \ ^ ` { | }
// ("#" would start a fragment, which is never sent), and a "%" that does not start an escape
// ("50%"). Everything else stays, "/", "?" and escapes included, so an already encoded route
// passes unchanged.
std::string EncodeTarget(std::string_view route);

// Decodes the escapes of query text as a server reads it: "%XX" as that byte, "%uXXXX" as the
// UTF-8 of that character (a surrogate half stands for nothing on its own), and with
// `plusAsBlank` "+" as a blank. A "%" without a whole escape stays as it is.
std::string PercentDecoded(std::string_view text, bool plusAsBlank);

// Decodes one path segment as a server reads it, strictly: every "%" starts "%XX", which stands
// for that byte; none when an escape is malformed or stands for the NUL byte, which no name
// holds. "+" is itself.
std::optional<std::string> PercentDecodedSegment(std::string_view segment);

}  // namespace Http
