#pragma once
// The path under which the data service answers, on any host: the client's default address, the
// module's service address and the service's own routes all start with it.

namespace Http {

inline constexpr const char* ServicePath = "/kelvoro/v2/mirdeva";

}  // namespace Http
