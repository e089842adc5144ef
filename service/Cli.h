#pragma once
// The mirdeva command line: serve, user add, seed, import.
#include <iosfwd>

namespace Mirdeva {

// Runs one command; returns the process exit code (0 success, 1 failure, 2 bad arguments).
// Failures are reported on Err as one line.
int RunMain(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace Mirdeva
