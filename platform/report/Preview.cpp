#include "report/Preview.h"

#include <QMessageBox>
#include <QPaintEngine>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>

#include "report/PrintJob.h"
#include "report/Render.h"
#include "text/Sentence.h"

namespace Report {
namespace {

// An error box over the preview: the error icon, the message as a sentence, an OK button.
void ShowError(QWidget* parent, const std::string& message) {
    QMessageBox box(QMessageBox::Critical, parent->windowTitle(),
                    QString::fromStdString(Text::Sentence(message)), QMessageBox::Ok, parent);
    box.exec();
}

// The preview draws into a recording of its own before anything reaches the printer.
bool Previewing(QPrinter& printer) {
    const QPaintEngine* engine = printer.paintEngine();
    return engine != nullptr && engine->type() == QPaintEngine::Picture;
}

}  // namespace

TPageSetup PageOn(const TPageSetup& stored, const QPageLayout& paper) {
    TPageSetup page = stored;
    const QRectF full = paper.fullRect(QPageLayout::Millimeter);  // as oriented
    page.widthMm = full.width();
    page.heightMm = full.height();
    page.orientation = paper.orientation() == QPageLayout::Landscape ? TOrientation::Landscape
                                                                     : TOrientation::Portrait;
    const QPageSize size = paper.pageSize();
    if (!size.isEquivalentTo(PageLayout(stored).pageSize())) {
        page.paper = size.name().toStdString();
        page.paperSize = size.windowsId();
    }
    return page;
}

TPreparedReport PrepareOn(const TLayout& layout, TReportDataSet& data, const QPageLayout& paper) {
    TLayout onPaper = layout;
    onPaper.page = PageOn(layout.page, paper);
    // Columns that no longer fit across the paper move to the next row, so that every label
    // stays whole.
    TBand& detail = onPaper.detail;
    const double across = onPaper.page.PrintableWidthPx() + 1e-6;
    while (detail.columns > 1 && detail.columns * detail.columnWidthPx > across) --detail.columns;
    return Prepare(onPaper, data);
}

int ShowPreview(const TLayout& layout, TReportDataSet& data, QWidget* parent,
                const TOffsetFor& offsetFor) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    printer.setPageLayout(PageLayout(layout.page));
    printer.setDocName(QString::fromStdString(layout.name));

    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QString::fromStdString(layout.name));
    // The preview asks for the pages again after every change of paper or orientation, and once
    // more on the printer when the operator prints.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&layout, &data, &dialog, &offsetFor](QPrinter* target) {
                         // Nothing may leave a slot: a failure is shown in an error box.
                         try {
                             TLayout calibrated = layout;
                             if (offsetFor) calibrated.offsetMm = offsetFor(*target);
                             const TPreparedReport pages =
                                 PrepareOn(calibrated, data, target->pageLayout());
                             if (Previewing(*target)) {
                                 PaintPages(pages, *target);
                             } else {
                                 const TPrintJobCheck job(*target);
                                 try {
                                     PaintPages(pages, *target);
                                 } catch (...) {
                                     job.Cancel();
                                     throw;
                                 }
                                 job.Check();
                             }
                         } catch (const Sys::Exception& e) {
                             ShowError(&dialog, e.Message());
                         }
                     });
    if (auto* view = dialog.findChild<QPrintPreviewWidget*>())
        view->setZoomFactor(layout.previewZoomPercent / 100.0);
    return dialog.exec();
}

}  // namespace Report
