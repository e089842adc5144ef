#include "LabelOptions.h"

#include <istream>

#include "text/Text.h"

namespace Labels {

const char* const Usage =
    "usage: quorvel-labels [--layout grande|pequeno] [--skip N] (--pdf FILE | --print | --preview) "
    "CODE...\n"
    "  CODE*N prints N labels of CODE; a single - reads the codes from standard input, one a line.";

namespace {

int WholeNumber(const std::string& text, const std::string& what, int min) {
    int32_t value = 0;
    if (!Text::TryStrToInt(text, value) || value < min)
        throw EUsageError(what + " must be a whole number of at least " + std::to_string(min) +
                          ", not '" + text + "'");
    return value;
}

void SetOutput(TOptions& options, TOutput output) {
    if (options.output != TOutput::None && options.output != output)
        throw EUsageError("give only one of --pdf, --print and --preview");
    options.output = output;
}

}  // namespace

std::string LayoutResource(const std::string& layout) {
    if (layout == "grande") return ":/reports/frGrande.json";
    if (layout == "pequeno") return ":/reports/frPequeno.json";
    throw EUsageError("--layout must be grande or pequeno, not '" + layout + "'");
}

TCodeEntry ParseCodeEntry(const std::string& text) {
    TCodeEntry entry;
    const size_t star = text.rfind('*');
    if (star == std::string::npos) {
        entry.code = text;
        return entry;
    }
    entry.code = text.substr(0, star);
    entry.count = WholeNumber(text.substr(star + 1), "the label count in '" + text + "'", 1);
    return entry;
}

std::vector<TCodeEntry> ReadCodeEntries(std::istream& in) {
    std::vector<TCodeEntry> entries;
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view entry = Text::Trim(line);
        if (!entry.empty()) entries.push_back(ParseCodeEntry(std::string(entry)));
    }
    return entries;
}

TOptions ParseOptions(const std::vector<std::string>& args) {
    TOptions options;
    std::vector<std::string> codes;
    bool onlyCodes = false;  // after "--" every argument is a code
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw EUsageError(arg + " needs a value");
            return args[++i];
        };
        // A lone "-" and a negative number are codes, not options.
        const bool looksLikeOption =
            arg.size() >= 2 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
        if (onlyCodes || !looksLikeOption) {
            codes.push_back(arg);
        } else if (arg == "--") {
            onlyCodes = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--layout") {
            options.layout = value();
            LayoutResource(options.layout);
        } else if (arg == "--skip") {
            options.skip = WholeNumber(value(), "--skip", 0);
        } else if (arg == "--pdf") {
            SetOutput(options, TOutput::Pdf);
            options.pdfFile = value();
            if (options.pdfFile.empty()) throw EUsageError("--pdf needs a file name");
        } else if (arg == "--print") {
            SetOutput(options, TOutput::Print);
        } else if (arg == "--preview") {
            SetOutput(options, TOutput::Preview);
        } else {
            throw EUsageError("unknown option " + arg);
        }
    }
    if (options.help) return options;
    if (options.output == TOutput::None)
        throw EUsageError("give one of --pdf FILE, --print and --preview");
    if (codes.empty()) throw EUsageError("no product codes given");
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
