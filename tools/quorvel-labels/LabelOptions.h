#pragma once
// The batch tool's command line: layout, places to skip, where the labels go, and the codes.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "CodeEntry.h"
#include "Config.h"
#include "text/Exception.h"

namespace Labels {

QUORVEL_EXCEPTION(EUsageError, Sys::Exception);  // a bad argument: the tool exits with 2

enum class TOutput { None, Pdf, Print, Preview };

using Quorvel::TCodeEntry;

struct TOptions {
    std::string layout = "grande";  // "grande", "pequeno", "gondola" or a layout file's path
    int skip = 0;                   // label places of the first page left empty
    // --offset X,Y in mm: shifts everything printed, also into a PDF. Unset, printing takes the
    // printer's calibration from the module's configuration and a PDF none.
    std::optional<Quorvel::TPrinterOffset> offset;
    TOutput output = TOutput::None;
    std::string pdfFile;
    std::string printer;            // the print queue; empty: the system's default
    bool listPrinters = false;      // --list-printers: list the queues and stop
    bool codesFromInput = false;    // the only code was "-": read them from standard input
    std::vector<TCodeEntry> codes;  // as given on the command line
    bool help = false;              // --help or -h: main prints the usage
    bool version = false;           // --version: main prints the version
};

extern const std::string Usage;
extern const char* const Version;  // "quorvel-labels 1.2.3"

// The arguments after the program name. Raises EUsageError naming what is wrong.
TOptions ParseOptions(const std::vector<std::string>& args);

// Quorvel::ParseCodeEntry, raising EUsageError.
TCodeEntry ParseCodeEntry(const std::string& text);

// One code entry a line; blanks around an entry, empty lines and a UTF-8 byte-order mark at the
// start are passed over.
std::vector<TCodeEntry> ReadCodeEntries(std::istream& in);

// "X,Y" in millimetres, each a number with "." as the decimal separator, either negative.
Quorvel::TPrinterOffset ParseOffset(const std::string& text);

}  // namespace Labels
