#pragma once
// The Digest realm under which the data service keeps its users and the client signs in.

namespace Http {

inline constexpr const char* ServiceRealm = "Kelvoro";

}  // namespace Http
