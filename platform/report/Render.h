#pragma once
// Painting prepared pages. One painting routine feeds the preview, printers and PDF files alike.
#include <QPageLayout>
#include <QString>

#include <functional>

#include "report/Prepare.h"
#include "report/PrintJob.h"

class QPainter;
class QPagedPaintDevice;
class QPrinter;

namespace Report {

// Called after each page of an output is written, with the count so far. It may raise to stop
// the output: the target is then left as it was.
using TPageWritten = std::function<void(int pages)>;

// The paper of a page setup with no margins: pages are drawn in full-page mode and place their
// own margins.
QPageLayout PageLayout(const TPageSetup& page);

// Paints one page with the painter's origin at the paper's top-left corner, `devicePxPerPx`
// device pixels for each px at 96 per inch.
void Paint(const TPreparedReport& report, int pageIndex, QPainter& painter, double devicePxPerPx);
// The same, with the scale taken from the resolution of the painter's device.
void Paint(const TPreparedReport& report, int pageIndex, QPainter& painter);

// Paints every page onto a device already set up for paper (a printer in full-page mode, a PDF
// writer), one page after the other, with no page kept in memory once painted.
void PaintPages(const TPreparedReport& report, QPagedPaintDevice& device,
                const TPageWritten& onPage = {});

// Writes the pages as a vector PDF file. A regular file is replaced only once the whole document
// is written and flushed; any failure leaves it as it was, with no temporary file behind, and
// raises EReportError naming the file and the cause. Devices such as /dev/stdout are written
// directly.
void ExportPdf(const TPreparedReport& report, const QString& fileName, int dotsPerInch = 1200,
               const TPageWritten& onPage = {});

// Prepares and writes in one pass, painting each page as soon as it is laid out: memory stays
// flat however many pages the data set gives. Returns the preparation's warnings.
std::vector<std::string> ExportPdf(const TLayout& layout, TReportDataSet& data,
                                   const QString& fileName, int dotsPerInch = 1200,
                                   const TPageWritten& onPage = {});

// Prints on the given printer, on paper of the report's own size and orientation. A print queue
// that refuses the job, ends it without printing, holds it or stops on it raises EReportError
// naming the queue, with the job cancelled; so does `onPage` or `onWait` raising (the job is
// watched for a short while after it is sent, calling `onWait` meanwhile).
void Print(const TPreparedReport& report, QPrinter& printer, const TPageWritten& onPage = {},
           const TJobWatch& onWait = {});
// Prepares and prints in one pass, painting each page as soon as it is laid out: memory stays
// flat however many pages the data set gives, as for a PDF. Returns the preparation's warnings.
std::vector<std::string> Print(const TLayout& layout, TReportDataSet& data, QPrinter& printer,
                               const TPageWritten& onPage = {}, const TJobWatch& onWait = {});

}  // namespace Report
