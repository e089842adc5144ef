// The print job's fate in a build without a print spooler back-end: no spooler can be asked, so
// nothing is printed on a print queue (PDF output does not depend on it).
#include "report/PrintJob.h"

#include <QPrinter>

#include "report/ReportError.h"

namespace Report {

namespace {

constexpr const char* NoSpooler = "this build has no print spooler client";

}  // namespace

TPrintJobCheck::TPrintJobCheck(QPrinter& printer) {
    if (printer.outputFormat() != QPrinter::NativeFormat || printer.printerName().isEmpty()) return;
    throw EReportError("print queue '" + printer.printerName().toStdString() +
                       "' cannot be used: " + NoSpooler);
}

void TPrintJobCheck::Check(const TJobWatch&) const {}

void TPrintJobCheck::Cancel() const {}

std::string SpoolerProblem() { return NoSpooler; }

}  // namespace Report
