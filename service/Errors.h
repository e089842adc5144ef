#pragma once
// Failure kinds of the data service.
#include <exception>
#include <iosfwd>
#include <string>

#include "text/Exception.h"

namespace Mirdeva {

QUORVEL_EXCEPTION(EStorageError, Sys::Exception);  // SQLite refused a statement or the file
QUORVEL_EXCEPTION(EUsageError, Sys::Exception);    // bad command line
QUORVEL_EXCEPTION(EImportError, Sys::Exception);   // a catalogue file that cannot be loaded
QUORVEL_EXCEPTION(EStartError, Sys::Exception);    // the server cannot start (certificate, port)

// A request that cannot be carried out; Status() is the envelope and HTTP status.
class EHttpError : public Sys::Exception {
public:
    EHttpError(int status, std::string message)
        : Sys::Exception(std::move(message)), FStatus(status) {}
    std::string ClassName() const override { return "EHttpError"; }
    int Status() const noexcept { return FStatus; }

private:
    int FStatus;
};

// mirdeva's exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;   // a failure of the service's own: start, storage, import
inline constexpr int kExitUsage = 2;     // bad arguments
inline constexpr int kExitInternal = 3;  // anything else: out of memory, a fault in mirdeva

// Writes one line "mirdeva: ..." on `err` for a failure that reached the top of a command or
// of a serving thread, and returns its exit code.
int ReportFailure(const std::exception_ptr& failure, std::ostream& err);

}  // namespace Mirdeva
