#include "LabelBatch.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>

#include <istream>
#include <memory>
#include <optional>
#include <utility>
#include <ostream>
#include <string>
#include <vector>

#include "Config.h"
#include "Interrupt.h"
#include "Kelvoro.Connection.h"
#include "LabelLayouts.h"
#include "LabelPlaces.h"
#include "Messages.h"
#include "PrintListReportData.h"
#include "ServiceSession.h"
#include "ULabelList.h"
#include "report/PrintJob.h"
#include "report/Report.h"
#include "text/Text.h"

namespace Labels {

namespace {

// Longer runs show how far they have got, when someone is watching.
constexpr size_t ProgressThreshold = 20;
constexpr int HttpUnauthorized = 401;
constexpr int HttpForbidden = 403;
// The PDF's drawing resolution: fine enough that barcode bars keep their widths exactly.
constexpr int PdfDotsPerInch = 1200;

// One progress line on a terminal (look-ups, then preparing, then writing or spooling pages),
// cleared before any other message.
class TProgress {
public:
    TProgress(std::ostream& err, size_t total)
        : FErr(err), FShown(total > ProgressThreshold && ::isatty(STDERR_FILENO) == 1) {}

    void Show(const std::string& line) {
        if (!FShown) return;
        FErr << "\r\x1b[K" << line << std::flush;
        FOnScreen = true;
    }
    // Takes the progress line off the screen so that a message starts on a line of its own.
    std::ostream& Message() {
        if (FOnScreen) FErr << "\r\x1b[K";
        FOnScreen = false;
        return FErr;
    }
    void Finish() {
        if (FOnScreen) FErr << '\n';
        FOnScreen = false;
    }

private:
    std::ostream& FErr;
    bool FShown;
    bool FOnScreen = false;
};

// "1 label", "6 labels": a count with its noun, singular or plural.
std::string Counted(std::size_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// A message as standard error shows it. The service's texts inside one (its messages, the
// product data a warning quotes) may hold control characters, such as the escape sequences
// that retitle or clear a terminal, or a bell: those are left out.
std::string Said(const std::string& message) { return Text::PrintableText(message); }

class TBatchError : public Sys::Exception {
public:
    TBatchError(int exitCode, const std::string& message)
        : Sys::Exception(message), FExitCode(exitCode) {}
    int ExitCode() const { return FExitCode; }

private:
    int FExitCode;
};

// Ends the run when a signal asked for it; what is being written is then dropped (a print job
// is withdrawn).
void StopWhenInterrupted(const char* dropped = "nothing was written") {
    if (const int signal = InterruptSignal())
        throw TBatchError(ExitSignalBase + signal, std::string("interrupted by ") +
                                                       (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                                       "; " + dropped);
}

// The queue a run prints on: the named one, else the system's default.
QPrinterInfo PrinterFor(const TOptions& options) {
    const QPrinterInfo printer =
        options.printer.empty()
            ? QPrinterInfo::defaultPrinter()
            : QPrinterInfo::printerInfo(QString::fromStdString(options.printer));
    if (!printer.isNull()) return printer;
    // No queue may be the spooler that does not answer: that is then the cause.
    const std::string problem = Report::SpoolerProblem();
    if (options.printer.empty())
        throw EUsageError("--print: no default printer is set up" +
                          (problem.empty() ? "" : " (" + problem + ")"));
    throw EUsageError("--printer: there is no print queue named '" + options.printer + "' (" +
                      (problem.empty() ? "--list-printers shows them" : problem) + ")");
}

// The output is checked before any request, so that a long run does not end in a bad argument.
void CheckOutput(const TOptions& options) {
    if (options.output == TOutput::Pdf) {
        const QFileInfo file(QString::fromStdString(options.pdfFile));
        const QFileInfo folder(file.absolutePath());
        if (file.isDir()) throw EUsageError("--pdf " + options.pdfFile + " is a folder");
        if (!folder.isDir() || !folder.isWritable() || (file.exists() && !file.isWritable()))
            throw EUsageError("--pdf " + options.pdfFile + " cannot be written");
    } else if (options.output == TOutput::Print) {
        PrinterFor(options);
    }
}

// The host configuration file names the service and the store: without it every code would
// look unknown, so its absence is named before any request.
void CheckHostConfig() {
    const std::string path = Quorvel::HostIniPath();
    if (::access(path.c_str(), R_OK) != 0)
        throw TBatchError(ExitBadArguments, "cannot read the host configuration file " + path +
                                                ": " + std::strerror(errno));
}

// The address a connection actually dials: ConnectTo's target when one is set.
std::string DialedAddress(const Kelvoro::TKelvoroConnection& connection) {
    const std::optional<Http::TTransport>& transport = connection.Transport();
    if (!transport || transport->ConnectTo.empty()) return {};
    // HOST:PORT:CONNECT-HOST:CONNECT-PORT
    const std::string& to = transport->ConnectTo;
    size_t colon = to.find(':');
    if (colon != std::string::npos) colon = to.find(':', colon + 1);
    return colon == std::string::npos ? to : to.substr(colon + 1);
}

// What the connection's failed handshake says of why, in words.
std::string HandshakeProblem(const Kelvoro::TKelvoroConnection& connection) {
    const std::optional<Kelvoro::TFailure>& failure = connection.HandshakeFailure();
    if (!failure || (failure->ClassName.empty() && failure->Message.empty()))
        return "the service did not accept the handshake";
    if (failure->ClassName.empty()) return "the service answered: " + failure->Message;
    return failure->Message;
}

// The service answered the handshake with a refusal of the credentials.
bool CredentialsRefused(const Kelvoro::TKelvoroConnection& connection) {
    const std::optional<Kelvoro::TFailure>& failure = connection.HandshakeFailure();
    return failure &&
           (failure->HttpStatus == HttpUnauthorized || failure->HttpStatus == HttpForbidden);
}

struct TLookUps {
    int notFound = 0;
    bool serviceFailed = false;
};

TLookUps LookUpAll(Quorvel::TLabelList& list, Kelvoro::TKelvoroConnection& connection,
                   const std::string& store, const std::vector<TCodeEntry>& entries,
                   TProgress& progress) {
    // A failed exchange leaves the view empty, like a code the service does not know; the
    // client's error event tells the two apart.
    std::string exchangeError;
    connection.DB()->SetOnError(
        [&exchangeError](Kelvoro::TDB&, const std::string&, const std::string& message) {
            exchangeError = message;
        });

    TLookUps result;
    for (size_t i = 0; i < entries.size(); ++i) {
        StopWhenInterrupted();
        const TCodeEntry& entry = entries[i];
        exchangeError.clear();
        std::string problem;
        try {
            if (const std::optional<Quorvel::TProduct> product = list.LookUp(store, entry.code)) {
                for (int n = 0; n < entry.count; ++n) list.Add(*product);
            } else if (!exchangeError.empty()) {
                problem = "the service could not be reached: " + exchangeError;
                result.serviceFailed = true;
            } else {
                problem = Quorvel::CodeNotFoundMessage;
            }
        } catch (const Quorvel::EServiceFailure& e) {
            problem = e.Message();
            result.serviceFailed = true;
        } catch (const Sys::Exception& e) {
            problem = e.Message();
        }
        if (!problem.empty()) {
            ++result.notFound;
            progress.Message() << entry.code << ": " << Quorvel::Sentence(Said(problem))
                               << std::endl;
        }
        progress.Show("looked up " + std::to_string(i + 1) + "/" + Counted(entries.size(), "code") +
                      ", " +
                      Counted(static_cast<std::size_t>(list.PrintList().RecordCount()), "label"));
    }
    if (connection.DB() != nullptr) connection.DB()->SetOnError(nullptr);
    return result;
}

// A printer's calibration offset as the report engine takes it: a point in millimetres.
QPointF OffsetPointMm(const Quorvel::TPrinterOffset& offset) { return QPointF(offset.X, offset.Y); }

// What leaves a barcode out of a label is said on standard error; the rest of it still prints.
int ReportWarnings(const std::vector<std::string>& warnings, std::ostream& err) {
    for (const std::string& warning : warnings)
        err << "quorvel-labels: " << Quorvel::Sentence(Said(warning)) << std::endl;
    return static_cast<int>(warnings.size());
}

// Writes the labels; answers how many warnings it gave. --offset shifts every output; without
// it printing takes the calibration of the printer it prints on, and a PDF none.
int WriteLabels(const TOptions& options, Report::TLayout layout, Data::TFDMemTable& printList,
                TProgress& progress, std::ostream& out, std::ostream& err) {
    Quorvel::TPrintListReportData data(printList, options.skip);
    if (options.offset) layout.offsetMm = OffsetPointMm(*options.offset);
    const int labels = printList.RecordCount();
    const auto pageCount = static_cast<std::size_t>(PageCount(layout, labels + options.skip));
    const std::string pages = std::to_string(pageCount);
    const std::string labelCount = Counted(static_cast<std::size_t>(labels), "label");
    const std::string summary = labelCount + " (" + Counted(pageCount, "page") + ")";
    // Each page written shows, and is the moment a signal stops the run.
    const auto onPage = [&](const char* doing) {
        return [&progress, &pages, &labelCount, doing](int page) {
            progress.Show(std::string(doing) + " page " + std::to_string(page) + "/" + pages +
                          ", " + labelCount);
            StopWhenInterrupted();
        };
    };
    switch (options.output) {
        case TOutput::Pdf: {
            const std::vector<std::string> warnings =
                Report::ExportPdf(layout, data, QString::fromStdString(options.pdfFile),
                                  PdfDotsPerInch, onPage("writing"));
            progress.Finish();
            out << "wrote " << summary << " to " << options.pdfFile << std::endl;
            return ReportWarnings(warnings, err);
        }
        case TOutput::Print: {
            QPrinter printer(PrinterFor(options), QPrinter::HighResolution);
            if (!options.offset) {
                const std::string queue = printer.printerName().toStdString();
                layout.offsetMm = OffsetPointMm(Quorvel::PrinterOffset(queue));
                if (const std::string problem = Report::OffsetProblem(layout, layout.offsetMm);
                    !problem.empty())
                    throw EUsageError("the calibration of '" + queue + "' ([Printer] OffsetX, " +
                                      "OffsetY in " + Quorvel::ModuleIniPath() + "): " + problem);
            }
            // Pages go to the spooler as they are prepared; a signal, even while the queue is
            // being watched, withdraws the job.
            constexpr const char* withdrawn = "the print job was withdrawn";
            const std::vector<std::string> warnings = Report::Print(
                layout, data, printer,
                [&progress, &pages, &labelCount](int page) {
                    progress.Show("spooling page " + std::to_string(page) + "/" + pages + ", " +
                                  labelCount);
                    StopWhenInterrupted(withdrawn);
                },
                [] { StopWhenInterrupted(withdrawn); });
            progress.Finish();
            out << "sent " << summary << " to " << printer.printerName().toStdString()
                << ", which took the job" << std::endl;
            return ReportWarnings(warnings, err);
        }
        case TOutput::Preview: {
            // Said before the preview opens, once, however often it draws the pages.
            const int warnings = ReportWarnings(Report::Prepare(layout, data).warnings, err);
            Report::TOffsetFor offsetFor;
            if (!options.offset)
                offsetFor = [](const QPrinter& target) {
                    return OffsetPointMm(
                        Quorvel::PrinterOffset(target.printerName().toStdString()));
                };
            Report::ShowPreview(layout, data, nullptr, offsetFor);
            return warnings;
        }
        case TOutput::None: break;
    }
    return 0;
}

// The codes on standard input; a signal while it waits for them ends the run.
std::vector<TCodeEntry> ReadInput(std::istream& in) {
    ResumeCallsAfterSignals(false);
    std::vector<TCodeEntry> entries;
    try {
        entries = ReadCodeEntries(in);
    } catch (...) {
        ResumeCallsAfterSignals(true);
        throw;
    }
    ResumeCallsAfterSignals(true);
    StopWhenInterrupted();
    return entries;
}

int Run(const TOptions& options, std::istream& in, std::ostream& out, std::ostream& err) {
    const std::vector<TCodeEntry> entries = options.codesFromInput ? ReadInput(in) : options.codes;
    if (entries.empty()) throw EUsageError("no product codes on standard input");

    // A layout that fails is reported before anything is asked of the service or printed.
    Report::TLayout layout;
    try {
        layout = Quorvel::LoadLabelLayout(options.layout);
    } catch (const Report::EReportError& e) {
        throw EUsageError(e.Message());
    }
    if (options.offset)
        if (const std::string problem =
                Report::OffsetProblem(layout, OffsetPointMm(*options.offset));
            !problem.empty())
            throw EUsageError("--offset: " + problem);
    const int places = FirstPagePlaces(layout);
    if (options.skip >= places)
        throw EUsageError("--skip must be less than the " + std::to_string(places) +
                          " label places of a page");
    CheckOutput(options);
    CheckHostConfig();

    std::unique_ptr<Quorvel::TServiceSession> session;
    Quorvel::THostConfig host;
    try {
        session = std::make_unique<Quorvel::TServiceSession>();
        host = session->ReadHostConfig();
        session->CompleteCredentials(Quorvel::ExtractHost(host.URLBase));
    } catch (const Sys::Exception& e) {
        throw TBatchError(ExitBadArguments, e.Message());
    }
    // Without a store every code would look unknown.
    if (host.StoreDefault.empty())
        throw TBatchError(ExitBadArguments, "the host configuration file " +
                                                Quorvel::HostIniPath() +
                                                " names no store ([General] StoreDefault)");
    if (!session->HasCredentials())
        throw TBatchError(ExitBadArguments, "no service user and password in " +
                                                Quorvel::ModuleIniPath() + " (section [Service])");

    // The handshake as the window makes it.
    Kelvoro::TKelvoroConnection& connection = session->Connection();
    if (!session->Connect(Quorvel::ExtractHost(host.URLBase))) {
        const std::string dialed = DialedAddress(connection);
        const std::string where =
            connection.URL() + (dialed.empty() ? "" : " (connecting to " + dialed + ")");
        const std::string problem = HandshakeProblem(connection);
        if (CredentialsRefused(connection))
            throw TBatchError(ExitCredentialsRefused, "the data service at " + where +
                                                          " refused the credentials of user '" +
                                                          connection.AuthUser() + "': " + problem);
        throw TBatchError(ExitUnreachable,
                          "cannot reach the data service at " + where + ": " + problem);
    }

    Quorvel::TLabelList list(connection);
    size_t labels = 0;
    for (const TCodeEntry& entry : entries) labels += static_cast<size_t>(entry.count);
    TProgress progress(err, std::max(entries.size(), labels));
    const TLookUps lookUps = LookUpAll(list, connection, host.StoreDefault, entries, progress);
    if (list.PrintList().RecordCount() == 0) {
        progress.Finish();
        if (lookUps.serviceFailed) return ExitUnreachable;
        err << "quorvel-labels: no code was found; nothing was written" << std::endl;
        return ExitNothingFound;
    }
    int warnings = 0;
    try {
        warnings = WriteLabels(options, std::move(layout), list.PrintList(), progress, out, err);
    } catch (const Report::EReportError& e) {
        progress.Finish();
        throw TBatchError(ExitBadArguments, e.Message());
    } catch (...) {
        progress.Finish();
        throw;
    }
    const int exitCode = lookUps.serviceFailed  ? ExitUnreachable
                         : lookUps.notFound > 0 ? ExitSomeNotFound
                                                : ExitAllFound;
    return exitCode == ExitAllFound && warnings > 0 ? ExitSomeNotFound : exitCode;
}

}  // namespace

int ListPrinters(std::ostream& out, std::ostream& err) {
    const QString fallback = QPrinterInfo::defaultPrinterName();
    const QStringList names = QPrinterInfo::availablePrinterNames();
    for (const QString& name : names)
        out << name.toStdString() << (name == fallback ? " (default)" : "") << '\n';
    out << std::flush;
    if (names.isEmpty()) {
        if (const std::string problem = Report::SpoolerProblem(); !problem.empty()) {
            err << "quorvel-labels: --list-printers: " << problem << std::endl;
            return ExitBadArguments;
        }
        err << "quorvel-labels: no print queue is set up" << std::endl;
    }
    return ExitAllFound;
}

int RunBatch(const TOptions& options, std::istream& in, std::ostream& out, std::ostream& err) {
    try {
        return Run(options, in, out, err);
    } catch (const EUsageError& e) {
        err << "quorvel-labels: " << Said(e.Message()) << std::endl;
        return ExitBadArguments;
    } catch (const TBatchError& e) {
        err << "quorvel-labels: " << Said(e.Message()) << std::endl;
        return e.ExitCode();
    } catch (const Sys::Exception& e) {
        err << "quorvel-labels: " << Said(e.Message()) << std::endl;
        return ExitBadArguments;
    }
}

}  // namespace Labels
