#include "LabelBatch.h"

#include <unistd.h>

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
#include "Kelvoro.Connection.h"
#include "LabelLayouts.h"
#include "LabelPlaces.h"
#include "Messages.h"
#include "PrintListReportData.h"
#include "ServiceSession.h"
#include "ULabelList.h"
#include "report/Report.h"

namespace Labels {

namespace {

// Longer lists show how far the look-ups have got, when someone is watching.
constexpr size_t ProgressThreshold = 20;

// The "looked up i/n" line on a terminal, cleared before any other message.
class TProgress {
public:
    TProgress(std::ostream& err, size_t total)
        : FErr(err),
          FTotal(total),
          FShown(total > ProgressThreshold && ::isatty(STDERR_FILENO) == 1) {}

    void Step(size_t done) {
        if (!FShown) return;
        FErr << "\rlooked up " << done << '/' << FTotal << std::flush;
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
    size_t FTotal;
    bool FShown;
    bool FOnScreen = false;
};

class TBatchError : public Sys::Exception {
public:
    TBatchError(int exitCode, const std::string& message)
        : Sys::Exception(message), FExitCode(exitCode) {}
    int ExitCode() const { return FExitCode; }

private:
    int FExitCode;
};

// The output is checked before any request, so that a long run does not end in a bad argument.
void CheckOutput(const TOptions& options) {
    if (options.output == TOutput::Pdf) {
        const QFileInfo file(QString::fromStdString(options.pdfFile));
        const QFileInfo folder(file.absolutePath());
        if (file.isDir()) throw EUsageError("--pdf " + options.pdfFile + " is a folder");
        if (!folder.isDir() || !folder.isWritable() || (file.exists() && !file.isWritable()))
            throw EUsageError("--pdf " + options.pdfFile + " cannot be written");
    } else if (options.output == TOutput::Print && QPrinterInfo::defaultPrinter().isNull()) {
        throw EUsageError("--print: no default printer is set up");
    }
}

// Why a handshake failed: asks once more with the failure reported, for the message only.
std::string HandshakeFailure(Kelvoro::TKelvoroConnection& connection) {
    Kelvoro::TDB* db = connection.DB();
    if (db == nullptr) return "no client";
    std::string error;
    db->SetOnError([&error](Kelvoro::TDB&, const std::string&, const std::string& message) {
        error = message;
    });
    const std::unique_ptr<Json::TJSONObject> reply = db->Get("/", true);
    db->SetOnError(nullptr);
    if (!error.empty()) return error;
    if (!Kelvoro::TDB::IsEmptyJSON(reply.get())) {
        if (const Json::TJSONValue* message = reply->GetValue("message");
            message != nullptr && !message->Value().empty())
            return "the service answered: " + message->Value();
    }
    return "the service did not accept the handshake";
}

struct TLookUps {
    int notFound = 0;
    bool serviceFailed = false;
};

TLookUps LookUpAll(Quorvel::TLabelList& list, Kelvoro::TKelvoroConnection& connection,
                   const std::string& store, const std::vector<TCodeEntry>& entries,
                   std::ostream& err) {
    // A failed exchange leaves the view empty, like a code the service does not know; the
    // client's error event tells the two apart.
    std::string exchangeError;
    connection.DB()->SetOnError(
        [&exchangeError](Kelvoro::TDB&, const std::string&, const std::string& message) {
            exchangeError = message;
        });

    TLookUps result;
    TProgress progress(err, entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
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
        } catch (const Sys::Exception& e) {
            problem = e.Message();
        }
        if (!problem.empty()) {
            ++result.notFound;
            progress.Message() << entry.code << ": " << Quorvel::Sentence(problem) << std::endl;
        }
        progress.Step(i + 1);
    }
    progress.Finish();
    if (connection.DB() != nullptr) connection.DB()->SetOnError(nullptr);
    return result;
}

QPointF Millimetres(const Quorvel::TPrinterOffset& offset) { return QPointF(offset.X, offset.Y); }

// What leaves a barcode out of a label is said on standard error; the rest of it still prints.
int ReportWarnings(const std::vector<std::string>& warnings, std::ostream& err) {
    for (const std::string& warning : warnings)
        err << "quorvel-labels: " << Quorvel::Sentence(warning) << std::endl;
    return static_cast<int>(warnings.size());
}

// Writes the labels; answers how many warnings it gave. --offset shifts every output; without
// it printing takes the calibration of the printer it prints on, and a PDF none.
int WriteLabels(const TOptions& options, Report::TLayout layout, Data::TFDMemTable& printList,
                std::ostream& out, std::ostream& err) {
    Quorvel::TPrintListReportData data(printList, options.skip);
    if (options.offset) layout.offsetMm = Millimetres(*options.offset);
    switch (options.output) {
        case TOutput::Pdf: {
            const std::vector<std::string> warnings =
                Report::ExportPdf(layout, data, QString::fromStdString(options.pdfFile));
            out << "wrote " << printList.RecordCount() << " labels to " << options.pdfFile
                << std::endl;
            return ReportWarnings(warnings, err);
        }
        case TOutput::Print: {
            QPrinter printer(QPrinter::HighResolution);
            if (!options.offset)
                layout.offsetMm =
                    Millimetres(Quorvel::PrinterOffset(printer.printerName().toStdString()));
            const Report::TPreparedReport report = Report::Prepare(layout, data);
            Report::Print(report, printer);
            out << "sent " << printList.RecordCount() << " labels to "
                << printer.printerName().toStdString() << std::endl;
            return ReportWarnings(report.warnings, err);
        }
        case TOutput::Preview: {
            // Said before the preview opens, once, however often it draws the pages.
            const int warnings = ReportWarnings(Report::Prepare(layout, data).warnings, err);
            Report::TOffsetFor offsetFor;
            if (!options.offset)
                offsetFor = [](const QPrinter& target) {
                    return Millimetres(Quorvel::PrinterOffset(target.printerName().toStdString()));
                };
            Report::ShowPreview(layout, data, nullptr, offsetFor);
            return warnings;
        }
        case TOutput::None: break;
    }
    return 0;
}

int Run(const TOptions& options, std::istream& in, std::ostream& out, std::ostream& err) {
    const std::vector<TCodeEntry> entries =
        options.codesFromInput ? ReadCodeEntries(in) : options.codes;
    if (entries.empty()) throw EUsageError("no product codes on standard input");

    // A layout that fails is reported before anything is asked of the service or printed.
    Report::TLayout layout;
    try {
        layout = Quorvel::LoadLabelLayout(options.layout);
    } catch (const Report::EReportError& e) {
        throw EUsageError(e.Message());
    }
    const int places = FirstPagePlaces(layout);
    if (options.skip >= places)
        throw EUsageError("--skip must be less than the " + std::to_string(places) +
                          " label places of a page");
    CheckOutput(options);

    std::unique_ptr<Quorvel::TServiceSession> session;
    Quorvel::THostConfig host;
    try {
        session = std::make_unique<Quorvel::TServiceSession>();
        host = session->ReadHostConfig();
    } catch (const Sys::Exception& e) {
        throw TBatchError(ExitBadArguments, e.Message());
    }
    if (!session->HasCredentials())
        throw TBatchError(ExitBadArguments, "no service user and password in " +
                                                Quorvel::ModuleIniPath() + " (section [Service])");

    // The handshake as the window makes it.
    Kelvoro::TKelvoroConnection& connection = session->Connection();
    if (!session->Connect(Quorvel::ExtractHost(host.URLBase)))
        throw TBatchError(ExitUnreachable, "cannot reach the data service at " + connection.URL() +
                                               ": " + HandshakeFailure(connection));

    Quorvel::TLabelList list(connection);
    const TLookUps lookUps = LookUpAll(list, connection, host.StoreDefault, entries, err);
    const int exitCode = lookUps.serviceFailed  ? ExitUnreachable
                         : lookUps.notFound > 0 ? ExitSomeNotFound
                                                : ExitAllFound;
    if (list.PrintList().RecordCount() == 0) {
        err << "quorvel-labels: no labels to print" << std::endl;
        return exitCode;
    }
    int warnings = 0;
    try {
        warnings = WriteLabels(options, std::move(layout), list.PrintList(), out, err);
    } catch (const Report::EReportError& e) {
        throw TBatchError(ExitBadArguments, e.Message());
    }
    return exitCode == ExitAllFound && warnings > 0 ? ExitSomeNotFound : exitCode;
}

}  // namespace

int RunBatch(const TOptions& options, std::istream& in, std::ostream& out, std::ostream& err) {
    try {
        return Run(options, in, out, err);
    } catch (const EUsageError& e) {
        err << "quorvel-labels: " << e.Message() << std::endl;
        return ExitBadArguments;
    } catch (const TBatchError& e) {
        err << "quorvel-labels: " << e.Message() << std::endl;
        return e.ExitCode();
    } catch (const Sys::Exception& e) {
        err << "quorvel-labels: " << e.Message() << std::endl;
        return ExitBadArguments;
    }
}

}  // namespace Labels
