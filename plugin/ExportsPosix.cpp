// The module's six exports on Linux: C functions with default visibility (everything else in
// the library is hidden); texts are libbstr strings that the host frees.
#include <cstdint>

#include "Boundary.h"
#include "host/Host.h"

#define QUORVEL_EXPORT extern "C" __attribute__((visibility("default")))

QUORVEL_EXPORT char16_t* Description() { return Host::ToBSTR(Quorvel::DescriptionText()); }

QUORVEL_EXPORT char16_t* Category() { return Host::ToBSTR(Quorvel::CategoryText()); }

QUORVEL_EXPORT int32_t SelectIcon() { return Quorvel::SelectIconNumber(); }

QUORVEL_EXPORT int32_t CategoryIcon() { return Quorvel::CategoryIconNumber(); }

QUORVEL_EXPORT void NewPosition() { Quorvel::Reposition(); }

QUORVEL_EXPORT void CallProc(const char16_t* caption, uintptr_t parentWindow, int32_t hostValue,
                             int32_t /*unused*/, const char16_t* /*s1*/, const char16_t* /*s2*/,
                             const char16_t* /*s3*/, const char16_t* /*s4*/) {
    Quorvel::OpenWindow(caption, parentWindow, hostValue);
}
