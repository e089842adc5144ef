#pragma once
// The mirdeva command line: serve, user add, seed, import.
#include <iosfwd>

namespace Mirdeva {

// Runs one command; returns the process exit code (kExit* in Errors.h). Every failure, of
// whatever type, is reported on Err as one line.
int RunMain(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err);

// The process's terminate handler: what escapes a thread of its own or a noexcept function
// is still reported as one line and ends the process with its exit code, never an abort.
[[noreturn]] void OnTerminate() noexcept;

}  // namespace Mirdeva
