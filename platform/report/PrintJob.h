#pragma once
// Whether a print queue took the job that printing through Qt sent it.
#include <QString>

#include <string>

class QPrinter;

namespace Report {

// Qt hands a document to the print spooler without telling whether the queue accepted it; the
// spooler's own client library does. Made before printing, checked after it.
class TPrintJobCheck {
public:
    explicit TPrintJobCheck(const QPrinter& printer);

    // Raises EReportError naming the queue when it refused the job, the job ended without
    // printing, or the queue stopped on it. A job still waiting or printing after a short while
    // counts as taken. Does nothing for printers that are not spooler queues (PDF output).
    void Check() const;
    // Withdraws what reached the queue since: a print run stopped half way prints nothing (Qt
    // hands the pages painted so far to the spooler when painting ends).
    void Cancel() const;

private:
    QString FQueue;    // empty: not a spooler queue
    int FLastJob = 0;  // the newest job of this user on the queue before printing
};

// Why the print spooler cannot be asked about its queues, or empty when it answers.
std::string SpoolerProblem();

}  // namespace Report
