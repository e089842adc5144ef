#pragma once
// Bytes from the system's cryptographic generator: the one place that asks for them, so that
// another platform can supply its own generator in this file's place.
#include <cstddef>
#include <string>

namespace Http {

// `count` unpredictable bytes; EHttpError when the generator cannot give them.
std::string RandomBytes(std::size_t count);

}  // namespace Http
