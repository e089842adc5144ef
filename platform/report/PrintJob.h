#pragma once
// Whether a print queue took the job that printing through Qt sent it.
#include <QString>

#include <functional>
#include <string>

class QPrinter;

namespace Report {

// Called again and again while a print job is watched; it may raise to stop watching, and the
// job is then withdrawn.
using TJobWatch = std::function<void()>;

// Qt hands a document to the print spooler without telling whether the queue accepted it; the
// spooler's own client library does. Made before printing, checked after it. A destination with
// an instance ("etiquetas/rolo") is printed as the spooler's own `lp -d` prints it: the job goes
// to the instance's queue ("etiquetas") with the instance's options, and is watched there.
class TPrintJobCheck {
public:
    // Gives the printer the instance's options, where its destination has an instance.
    explicit TPrintJobCheck(QPrinter& printer);

    // Raises EReportError naming the queue when it refused the job, the job ended without
    // printing, or the queue or the job stopped or holds it; the job is cancelled first, so that
    // a job reported as not printed never prints later. A job still waiting or printing after a
    // short while counts as taken. `onWait` is called while the job is watched. Does nothing for
    // printers that are not spooler queues (PDF output).
    void Check(const TJobWatch& onWait = {}) const;
    // Withdraws what reached the queue since: a print run stopped half way prints nothing (Qt
    // hands the pages painted so far to the spooler when painting ends).
    void Cancel() const;

private:
    [[noreturn]] void Fail(const std::string& what) const;

    QString FQueue;    // empty: not a spooler queue; else the queue, without an instance
    int FLastJob = 0;  // the newest job of this user on the queue before printing
};

// Why the print spooler cannot be asked about its queues, or empty when it answers.
std::string SpoolerProblem();

}  // namespace Report
