// The print job's fate through the CUPS client library.
#include "report/PrintJob.h"

#include <cups/cups.h>

#include <QPrintEngine>
#include <QPrinter>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "report/ReportError.h"

namespace Report {
namespace {

// How long a job may take to leave the queue before it counts as taken and waiting.
constexpr std::chrono::milliseconds SettleTime{3000};
constexpr std::chrono::milliseconds PollInterval{100};
// How long asking whether the spooler answers may wait for it to accept the connection.
constexpr std::chrono::milliseconds SpoolerConnectTimeout{5000};

struct TJobsDeleter {
    int count;
    void operator()(cups_job_t* jobs) const { cupsFreeJobs(count, jobs); }
};

// This user's jobs on the queue, all of them: the newest one, or none.
struct TJob {
    int id = 0;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
};
TJob NewestJob(const std::string& queue) {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 1, CUPS_WHICHJOBS_ALL);
    const std::unique_ptr<cups_job_t, TJobsDeleter> owned(jobs,
                                                          TJobsDeleter{count < 0 ? 0 : count});
    TJob newest;
    for (int i = 0; i < count; ++i)
        if (jobs[i].id > newest.id) newest = {jobs[i].id, jobs[i].state};
    return newest;
}

// The queue's state, "stopped" with its reason when it no longer prints.
std::string StoppedReason(const std::string& queue) {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr);
    if (dest == nullptr) return "it is gone";
    std::string reason;
    const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
    if (state != nullptr && std::atoi(state) == IPP_PSTATE_STOPPED) {
        const char* message =
            cupsGetOption("printer-state-message", dest->num_options, dest->options);
        reason = message != nullptr && *message != '\0' ? message : "it is stopped";
    }
    cupsFreeDests(1, dest);
    return reason;
}

// Options of a destination that describe the queue rather than a job: they are not sent.
bool DescribesTheQueue(std::string_view name) {
    return name.starts_with("printer-") || name.starts_with("marker-") || name == "device-uri" ||
           name == "auth-info-required";
}

// Options Qt sets on every job itself, from the document: the instance's would be a second value.
bool SetByTheDocument(std::string_view name) {
    for (const char* own : {"media", "copies", "Collate", "sides", "landscape"})
        if (name == own) return true;
    return false;
}

// Qt's key for the options it passes to the spooler with a job, in pairs of name and value.
const auto CupsOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);

}  // namespace

TPrintJobCheck::TPrintJobCheck(QPrinter& printer) {
    if (printer.outputFormat() != QPrinter::NativeFormat || printer.printerName().isEmpty()) return;
    const QString destination = printer.printerName();
    const qsizetype slash = destination.indexOf(QLatin1Char('/'));
    FQueue = slash < 0 ? destination : destination.left(slash);
    if (slash >= 0 && printer.printEngine() != nullptr) {
        const std::string queue = FQueue.toStdString();
        const std::string instance = destination.mid(slash + 1).toStdString();
        if (cups_dest_t* dest =
                cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), instance.c_str())) {
            QStringList options = printer.printEngine()->property(CupsOptionsKey).toStringList();
            for (int i = 0; i < dest->num_options; ++i) {
                const std::string_view name = dest->options[i].name;
                if (DescribesTheQueue(name) || SetByTheDocument(name)) continue;
                if (options.contains(
                        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))))
                    continue;
                options << QString::fromUtf8(dest->options[i].name)
                        << QString::fromUtf8(dest->options[i].value);
            }
            cupsFreeDests(1, dest);
            printer.printEngine()->setProperty(CupsOptionsKey, options);
        }
    }
    FLastJob = NewestJob(FQueue.toStdString()).id;
}

void TPrintJobCheck::Fail(const std::string& what) const {
    Cancel();
    throw EReportError("print queue '" + FQueue.toStdString() + "' " + what);
}

void TPrintJobCheck::Check(const TJobWatch& onWait) const {
    if (FQueue.isEmpty()) return;
    const std::string queue = FQueue.toStdString();
    // What the spooler answered to the document Qt just sent, before any other request.
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        Fail(std::string("refused the job: ") + cupsLastErrorString());

    const auto until = std::chrono::steady_clock::now() + SettleTime;
    for (;;) {
        if (onWait) onWait();
        const TJob job = NewestJob(queue);
        if (job.id <= FLastJob) {
            const char* error = cupsLastErrorString();
            Fail(std::string("did not take the job") +
                 (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE && error != nullptr
                      ? std::string(": ") + error
                      : std::string()));
        }
        const std::string id = std::to_string(job.id);
        if (job.state == IPP_JSTATE_COMPLETED) return;
        if (job.state == IPP_JSTATE_ABORTED || job.state == IPP_JSTATE_CANCELED)
            Fail("ended job " + id + " without printing it");
        // A job held (to be retried later, or until released) or stopped is no job printed.
        if (job.state == IPP_JSTATE_HELD) Fail("held job " + id + " instead of printing it");
        if (job.state == IPP_JSTATE_STOPPED) Fail("stopped job " + id);
        if (const std::string reason = StoppedReason(queue); !reason.empty())
            Fail("holds job " + id + ": " + reason);
        if (std::chrono::steady_clock::now() >= until) return;  // waiting or printing: taken
        std::this_thread::sleep_for(PollInterval);
    }
}

void TPrintJobCheck::Cancel() const {
    if (FQueue.isEmpty()) return;
    const std::string queue = FQueue.toStdString();
    // One print run makes one job; one already printed cannot be withdrawn, and is left be.
    if (const TJob job = NewestJob(queue); job.id > FLastJob)
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), job.id, 0);
}

std::string SpoolerProblem() {
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                static_cast<int>(SpoolerConnectTimeout.count()), nullptr);
    if (http != nullptr) {
        httpClose(http);
        return {};
    }
    const std::string server = cupsServer();
    return "the print spooler at " + server +
           (server.starts_with('/') ? "" : ":" + std::to_string(ippPort())) + " does not answer";
}

}  // namespace Report
