/*
 * Turns the command line, or the lines of standard input, into checked options and code entries,
 * and reports bad input as EUsageError. ParseOptions lets CLI11 split the arguments, checks single
 * values in callbacks while it does, then applies the rules that tie several options together. A
 * lone "-" only sets a flag there; the caller reads the codes afterwards with ReadCodeEntries.
 * Both routes end in ParseCodeEntry, so an entry follows the same rules typed or piped.
 */
#include "LabelOptions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <functional>
#include <istream>
#include <utility>

#include <CLI/CLI.hpp>

#include "LabelLayouts.h"
#include "text/Text.h"

namespace Labels {

// The upper limit is joined in from MaxLabelsPerCode, but the layout names and exit codes are
// plain text, to be kept in step with CheckLayout and TExitCode by hand. 130 and 143 are
// ExitSignalBase (128) plus SIGINT (2) and SIGTERM (15).
const std::string Usage =
    "usage: quorvel-labels [--layout grande|pequeno|gondola|FILE] [--skip N] [--offset X,Y]\n"
    "                      (--pdf FILE | --print [--printer QUEUE] | --preview) CODE...\n"
    "       quorvel-labels --list-printers\n"
    "  CODE*N prints N labels of CODE (N from 1 to " +
    std::to_string(Quorvel::MaxLabelsPerCode) +
    "); a single - reads the codes from\n"
    "  standard input, one a line.\n"
    "  --layout FILE     print with a layout file (a path holding a / or ending in .json)\n"
    "  --offset X,Y      shift everything printed by X mm to the right and Y mm down (negative:\n"
    "                    left and up); unset, printing takes the printer's offset from the\n"
    "                    module's configuration\n"
    "  --pdf FILE        write a PDF; FILE is replaced only once it is complete\n"
    "  --print           print on the system's default print queue\n"
    "  --printer QUEUE   print on the named queue (--list-printers shows them)\n"
    "  --preview         show the labels in a print preview (needs a display)\n"
    "  --skip N          leave the first N label places of the first page empty\n"
    "  --help shows this, --version the version.\n"
    "exit codes: 0 every code printed; 1 some codes not found (or a barcode left out), the others\n"
    "  printed; 2 usage, configuration or output error; 3 the data service cannot be reached or\n"
    "  failed; 4 no code found, nothing written; 5 the service refused the credentials;\n"
    "  130 or 143 interrupted (SIGINT, SIGTERM), nothing written.";

const char* const Version = "quorvel-labels " QUORVEL_LABELS_VERSION;

namespace {

// With "--skip 99999999999" the text is all digits but does not fit, so the answer is 2147483647
// and Run rejects it against the places of a page. "-1" is not all digits and fails the check
// against `min`. The test for empty text is needed because all_of holds for an empty string, which
// would otherwise pass as a huge number.
int WholeNumber(const std::string& text, const std::string& what, int min) {
    int32_t value = 0;
    // Digits beyond the range of a number are a number above every bound the callers check.
    if (!text.empty() &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        !Text::TryStrToInt(text, value))
        return std::numeric_limits<int32_t>::max();
    if (!Text::TryStrToInt(text, value) || value < min)
        throw EUsageError(what + " must be a whole number of at least " + std::to_string(min) +
                          ", not '" + text + "'");
    return value;
}

// Each output option once: a second --pdf is as much a mistake as --pdf with --print.
void SetOutput(TOptions& options, TOutput output) {
    if (options.output != TOutput::None)
        throw EUsageError("give only one of --pdf, --print and --preview, once");
    options.output = output;
}

// Judges only the form of the value: a built-in name or something that looks like a path. Whether
// a layout file can be loaded shows later, in Run.
void CheckLayout(const std::string& layout) {
    if (Quorvel::BuiltInLayoutResource(layout).empty() && !Quorvel::IsLayoutPath(layout))
        throw EUsageError(
            "--layout must be grande or pequeno or gondola, or a layout file (a path "
            "holding a / or ending in .json), not '" +
            layout + "'");
}

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

Quorvel::TPrinterOffset ParseOffset(const std::string& text) {
    const size_t comma = text.find(',');
    Quorvel::TPrinterOffset offset;
    // The text is split at its first comma, so "1.5,-0.75" gives X 1.5 and Y -0.75. Infinities and
    // NaN are refused even if the conversion takes them; whether the shift suits the layout is
    // checked in Run, once the layout is loaded.
    if (comma == std::string::npos || !Text::TryStrToFloat(text.substr(0, comma), offset.X) ||
        !Text::TryStrToFloat(text.substr(comma + 1), offset.Y) || !std::isfinite(offset.X) ||
        !std::isfinite(offset.Y))
        throw EUsageError("--offset must be X,Y in millimetres (such as 1.5,-0.75), not '" + text +
                          "'");
    return offset;
}

TCodeEntry ParseCodeEntry(const std::string& text) {
    try {
        // The namespace must stay: without it this function would call itself without end.
        return Quorvel::ParseCodeEntry(text);
    } catch (const Quorvel::ECodeEntryError& e) {
        throw EUsageError(e.Message());
    }
}

namespace {

// A code line is short; an input without line ends (/dev/zero) must not fill the memory.
constexpr size_t MaxLineLength = 4096;

// Reads one line into `line`, without its line end; false at the end of the input.
bool ReadLine(std::istream& in, std::string& line) {
    line.clear();
    // Reading by character lets the length be checked as the line grows; std::getline would store
    // the whole line first.
    for (int c = in.get(); c != std::istream::traits_type::eof(); c = in.get()) {
        if (c == '\n') return true;
        // Tested before the character is added: a line of exactly 4096 characters passes, and the
        // 4097th throws.
        if (line.size() == MaxLineLength)
            throw EUsageError("a line of standard input is longer than " +
                              std::to_string(MaxLineLength) + " characters");
        line.push_back(static_cast<char>(c));
    }
    // A last line without a line end still counts. An empty line in the middle has already
    // answered true above, so blank lines do not end the input.
    return !line.empty();
}

}  // namespace

// Entries keep the order of the lines, and a repeated code stays a separate entry. Blank lines are
// skipped, so the result may be empty, which Run reports. One bad line throws and the entries read
// so far are lost.
std::vector<TCodeEntry> ReadCodeEntries(std::istream& in) {
    std::vector<TCodeEntry> entries;
    std::string line;
    for (bool first = true; ReadLine(in, line); first = false) {
        // Left in place, the mark would become part of the first code.
        if (first && line.starts_with(ByteOrderMark)) line.erase(0, ByteOrderMark.size());
        const std::string_view entry = Text::Trim(line);
        if (!entry.empty()) entries.push_back(ParseCodeEntry(std::string(entry)));
    }
    return entries;
}

TOptions ParseOptions(const std::vector<std::string>& args) {
    TOptions options;
    std::vector<std::string> codes;
    CLI::App app(Usage, "quorvel-labels");
    // Help and the version are the tool's own flags: main prints them, the usage in its words.
    app.set_help_flag();
    app.add_flag("-h,--help", options.help);
    app.add_flag("--version", options.version);
    // Unknown options are reported below, in the tool's words.
    app.allow_extras();

    // Each option is checked as it is read, so that the first bad argument is the one named.
    const auto option = [&app](const char* name, std::function<void(const std::string&)> take) {
        // The callback runs each time the option is met, so a later --skip replaces an earlier
        // one, while a second --pdf is stopped by SetOutput.
        app.add_option_function<std::string>(name, std::move(take))
            ->trigger_on_parse()
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    };
    const auto flag = [&app](const char* name, std::function<void()> take) {
        app.add_flag_callback(name, std::move(take))->trigger_on_parse();
    };
    option("--layout", [&](const std::string& value) {
        CheckLayout(value);
        options.layout = value;
    });
    option("--offset", [&](const std::string& value) { options.offset = ParseOffset(value); });
    option("--skip",
           [&](const std::string& value) { options.skip = WholeNumber(value, "--skip", 0); });
    option("--pdf", [&](const std::string& value) {
        SetOutput(options, TOutput::Pdf);
        if (value.empty()) throw EUsageError("--pdf needs a file name");
        options.pdfFile = value;
    });
    flag("--print", [&] { SetOutput(options, TOutput::Print); });
    option("--printer", [&](const std::string& value) {
        if (value.empty()) throw EUsageError("--printer needs a queue name");
        options.printer = value;
    });
    app.add_flag("--list-printers", options.listPrinters);
    flag("--preview", [&] { SetOutput(options, TOutput::Preview); });
    // Everything else is a code, including a lone "-", negative numbers and all after "--".
    app.add_option("codes", codes);

    // The vector form of parse takes arguments from the back, so "--skip 3 A" is handed over as A,
    // 3, --skip.
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // the order CLI11 reads
    try {
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch& e) {
        // An option given last without its value: "--pdf: 1 required TEXT missing".
        const std::string text = e.what();
        // The example becomes "--pdf needs a value"; a text without a colon would be kept whole.
        // ArgumentMismatch derives from ParseError, so its handler has to come first.
        throw EUsageError(text.substr(0, text.find(':')) + " needs a value");
    } catch (const CLI::ParseError& e) {
        throw EUsageError(e.what());
    }
    // Since extras are allowed, parse does not fail on an unknown option; without this loop a
    // mistyped one would be ignored.
    for (const std::string& unknown : app.remaining()) {
        if (unknown != "--") throw EUsageError("unknown option " + unknown);  // "--" is kept too
    }

    // These requests need neither an output nor codes, so they leave before those rules. A bad
    // value or an unknown option beside them has already been reported.
    if (options.help || options.version || options.listPrinters) return options;
    // --printer alone prints on that queue.
    if (!options.printer.empty() && options.output == TOutput::None)
        options.output = TOutput::Print;
    // Has to follow the default above: --printer alone counts as Print by now, and only a PDF or a
    // preview is turned away.
    if (!options.printer.empty() && options.output != TOutput::Print)
        throw EUsageError("--printer goes with --print, not with --pdf or --preview");
    if (options.output == TOutput::None)
        throw EUsageError("give one of --pdf FILE, --print, --printer QUEUE and --preview");
    if (codes.empty()) throw EUsageError("no product codes given");
    // options.codes stays empty here; Run fills its entries from the input when it sees the flag.
    if (codes.size() == 1 && codes.front() == "-") {
        options.codesFromInput = true;
        return options;
    }
    for (const std::string& code : codes) {
        if (code == "-") throw EUsageError("- (codes from standard input) must be the only code");
        options.codes.push_back(ParseCodeEntry(code));
    }
    return options;
}

}  // namespace Labels
