#pragma once
// The failure raised by misuse of a table, a field or a parameter collection.
#include "text/Exception.h"

namespace Data {

QUORVEL_EXCEPTION(EDatabaseError, Sys::Exception);

}  // namespace Data
