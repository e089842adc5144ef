#pragma once
// The module's exports: C names with default visibility. Everything else in the library is
// hidden, so these are the only names of its own that a host can find.
#define QUORVEL_EXPORT extern "C" __attribute__((visibility("default")))
