#pragma once
// One run of the batch tool: configuration, the handshake, the look-ups, the labels' output.
#include <iosfwd>

#include "LabelOptions.h"

namespace Labels {

// The tool's exit codes.
enum TExitCode : int {
    ExitAllFound = 0,
    ExitSomeNotFound = 1,        // the labels of the codes found are still written; also when
                                 // a barcode was left out of a label
    ExitBadArguments = 2,        // bad arguments or configuration, or output that cannot be made
    ExitUnreachable = 3,         // the service could not be reached
    ExitNothingFound = 4,        // no code was found: nothing is written, an existing file stays
    ExitCredentialsRefused = 5,  // the service refused the user and password
    ExitSignalBase = 128,        // interrupted: 128 + the signal, nothing written
};

// Lists the print queues on `out`, the default one marked; exit code.
int ListPrinters(std::ostream& out, std::ostream& err);

// Runs with the application object already made (a widget application for the preview).
// Codes come from `in` when the options say so. Messages go to `out` and `err`.
int RunBatch(const TOptions& options, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace Labels
