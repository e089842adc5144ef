#pragma once
// The report engine's one failure type, apart from the Qt-bound parts so that data sets can
// raise it without them.
#include "text/Exception.h"

namespace Sys {
QUORVEL_EXCEPTION(EReportError, Exception);  // a bad layout file, data binding or output failure
}

namespace Report {
using Sys::EReportError;
}  // namespace Report
