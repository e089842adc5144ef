// The print job's fate through the Windows print spooler.
#include "report/PrintJob.h"

#include <windows.h>
#include <lmcons.h>
#include <winspool.h>

#include <QPrinter>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "report/ReportError.h"
#include "text/SystemMessage.h"

namespace Report {
namespace {

// How long a job may take to leave the queue before it counts as taken and waiting.
constexpr std::chrono::milliseconds SettleTime{3000};
constexpr std::chrono::milliseconds PollInterval{100};
// EnumJobs lists the jobs from the first position on, at most this many.
constexpr DWORD MaxJobsListed = 0xFFFFFFFF;

std::string Utf8(const wchar_t* text) {
    return text == nullptr ? std::string() : QString::fromWCharArray(text).toStdString();
}

// A printer opened for its jobs and state, closed when it goes; a null handle when it cannot be.
class TOpenPrinter {
public:
    explicit TOpenPrinter(const QString& name) {
        std::wstring wide = name.toStdWString();
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
        if (!::OpenPrinterW(wide.data(), &FHandle, &defaults)) {
            FError = ::GetLastError();
            FHandle = nullptr;
        }
    }
    ~TOpenPrinter() {
        if (FHandle != nullptr) ::ClosePrinter(FHandle);
    }
    TOpenPrinter(const TOpenPrinter&) = delete;
    TOpenPrinter& operator=(const TOpenPrinter&) = delete;

    HANDLE Handle() const { return FHandle; }
    DWORD Error() const { return FError; }

private:
    HANDLE FHandle = nullptr;
    DWORD FError = ERROR_SUCCESS;
};

// Calls a spooler function of the two-step kind (the size it needs, then the data) into a buffer
// that fits; empty when the call fails.
template <typename TCall>
std::vector<BYTE> Fetch(const TCall& call) {
    std::vector<BYTE> buffer;
    DWORD needed = 0;
    for (;;) {
        if (call(buffer.empty() ? nullptr : buffer.data(), static_cast<DWORD>(buffer.size()),
                 &needed))
            return buffer.empty() ? std::vector<BYTE>(1) : buffer;
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) return {};
        buffer.resize(needed);
    }
}

std::wstring ThisUser() {
    std::vector<wchar_t> name(UNLEN + 1);
    DWORD size = static_cast<DWORD>(name.size());
    if (!::GetUserNameW(name.data(), &size)) return {};
    return name.data();
}

bool SameUser(const wchar_t* owner, const std::wstring& user) {
    return owner != nullptr &&
           ::CompareStringOrdinal(owner, -1, user.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// This user's newest job on the printer: its id, or 0 for none.
DWORD NewestJob(HANDLE printer) {
    DWORD count = 0;
    const std::vector<BYTE> jobs = Fetch([&](BYTE* data, DWORD size, DWORD* needed) {
        return ::EnumJobsW(printer, 0, MaxJobsListed, 1, data, size, needed, &count);
    });
    if (jobs.empty()) return 0;
    const std::wstring user = ThisUser();
    const auto* info = reinterpret_cast<const JOB_INFO_1W*>(jobs.data());
    DWORD newest = 0;
    for (DWORD i = 0; i < count; ++i)
        if (SameUser(info[i].pUserName, user) && info[i].JobId > newest) newest = info[i].JobId;
    return newest;
}

// A job's state as the spooler reports it, or nothing once the job has left the spooler.
struct TJobState {
    DWORD status = 0;
    std::string text;  // what the printer's driver or monitor says of it, when anything
};
std::optional<TJobState> JobState(HANDLE printer, DWORD id) {
    const std::vector<BYTE> job = Fetch([&](BYTE* data, DWORD size, DWORD* needed) {
        return ::GetJobW(printer, id, 1, data, size, needed);
    });
    if (job.empty()) return std::nullopt;
    const auto* info = reinterpret_cast<const JOB_INFO_1W*>(job.data());
    return TJobState{info->Status, Utf8(info->pStatus)};
}

// What stops a printer from printing, by its status bits; empty while it prints.
std::string PrinterTrouble(HANDLE printer) {
    const std::vector<BYTE> data = Fetch([&](BYTE* buffer, DWORD size, DWORD* needed) {
        return ::GetPrinterW(printer, 2, buffer, size, needed);
    });
    if (data.empty()) return "its state cannot be read: " + Sys::SystemMessage(::GetLastError());
    const DWORD status = reinterpret_cast<const PRINTER_INFO_2W*>(data.data())->Status;
    const struct {
        DWORD bit;
        const char* what;
    } troubles[] = {
        {PRINTER_STATUS_PAUSED, "it is paused"},
        {PRINTER_STATUS_OFFLINE, "it is offline"},
        {PRINTER_STATUS_PAPER_OUT, "it is out of paper"},
        {PRINTER_STATUS_PAPER_JAM, "its paper is jammed"},
        {PRINTER_STATUS_PAPER_PROBLEM, "it has a paper problem"},
        {PRINTER_STATUS_DOOR_OPEN, "its door is open"},
        {PRINTER_STATUS_NO_TONER, "it is out of toner"},
        {PRINTER_STATUS_USER_INTERVENTION, "it waits for the operator"},
        {PRINTER_STATUS_NOT_AVAILABLE, "it is not available"},
        {PRINTER_STATUS_PENDING_DELETION, "it is being deleted"},
        {PRINTER_STATUS_ERROR, "it is in error"},
    };
    for (const auto& trouble : troubles)
        if ((status & trouble.bit) != 0) return trouble.what;
    return {};
}

// Why a job will not print as it stands, by its status bits; empty while it waits or prints.
std::string JobTrouble(const TJobState& job, const std::string& id) {
    const auto said = [&job](const std::string& what) {
        return job.text.empty() ? what : what + ": " + job.text;
    };
    if ((job.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) != 0)
        return "ended job " + id + " without printing it";
    if ((job.status & JOB_STATUS_PAUSED) != 0) return "held job " + id + " instead of printing it";
    if ((job.status & JOB_STATUS_OFFLINE) != 0) return said("holds job " + id + ": it is offline");
    if ((job.status & JOB_STATUS_PAPEROUT) != 0)
        return said("holds job " + id + ": it is out of paper");
    if ((job.status & JOB_STATUS_BLOCKED_DEVQ) != 0)
        return said("holds job " + id + ": the driver cannot print it");
    if ((job.status & JOB_STATUS_USER_INTERVENTION) != 0)
        return said("holds job " + id + ": it waits for the operator");
    if ((job.status & JOB_STATUS_ERROR) != 0) return said("stopped job " + id);
    return {};
}

}  // namespace

// Windows printers have no instances: the destination is the printer itself.
TPrintJobCheck::TPrintJobCheck(QPrinter& printer) {
    if (printer.outputFormat() != QPrinter::NativeFormat || printer.printerName().isEmpty()) return;
    FQueue = printer.printerName();
    const TOpenPrinter open(FQueue);
    if (open.Handle() == nullptr)
        throw EReportError("print queue '" + FQueue.toStdString() +
                           "' cannot be used: " + Sys::SystemMessage(open.Error()));
    FLastJob = static_cast<int>(NewestJob(open.Handle()));
}

void TPrintJobCheck::Fail(const std::string& what) const {
    Cancel();
    throw EReportError("print queue '" + FQueue.toStdString() + "' " + what);
}

void TPrintJobCheck::Check(const TJobWatch& onWait) const {
    if (FQueue.isEmpty()) return;
    const TOpenPrinter open(FQueue);
    if (open.Handle() == nullptr)
        Fail("cannot be asked about the job: " + Sys::SystemMessage(open.Error()));
    const auto until = std::chrono::steady_clock::now() + SettleTime;
    // The spooler lists a job until the printer has it all, unless the queue keeps printed
    // documents: a job already gone has left the spooler for the printer.
    const DWORD id = NewestJob(open.Handle());
    if (id <= static_cast<DWORD>(FLastJob)) {
        if (const std::string trouble = PrinterTrouble(open.Handle()); !trouble.empty())
            Fail("did not take the job: " + trouble);
        return;
    }
    const std::string name = std::to_string(id);
    for (;;) {
        if (onWait) onWait();
        const std::optional<TJobState> job = JobState(open.Handle(), id);
        if (!job) return;
        // A printed job is deleted from the queue next: that is no job ended unprinted.
        if ((job->status & (JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE)) != 0) return;
        if (const std::string trouble = JobTrouble(*job, name); !trouble.empty()) Fail(trouble);
        if (const std::string trouble = PrinterTrouble(open.Handle()); !trouble.empty())
            Fail("holds job " + name + ": " + trouble);
        if (std::chrono::steady_clock::now() >= until) return;  // waiting or printing: taken
        std::this_thread::sleep_for(PollInterval);
    }
}

void TPrintJobCheck::Cancel() const {
    if (FQueue.isEmpty()) return;
    const TOpenPrinter open(FQueue);
    if (open.Handle() == nullptr) return;
    // One print run makes one job; one that has left the spooler cannot be withdrawn.
    if (const DWORD id = NewestJob(open.Handle()); id > static_cast<DWORD>(FLastJob))
        ::SetJobW(open.Handle(), id, 0, nullptr, JOB_CONTROL_DELETE);
}

// The spooler answers when it lists its printers, however many (none at all included).
std::string SpoolerProblem() {
    DWORD needed = 0;
    DWORD count = 0;
    if (::EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr, 0,
                        &needed, &count) ||
        ::GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        return {};
    return "the print spooler does not answer: " + Sys::SystemMessage(::GetLastError());
}

}  // namespace Report
