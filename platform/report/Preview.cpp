#include "report/Preview.h"

#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>

#include "report/Render.h"

namespace Report {

int ShowPreview(const TPreparedReport& report, QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    printer.setPageLayout(PageLayout(report.page));
    printer.setDocName(QString::fromStdString(report.name));

    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QString::fromStdString(report.name));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&report](QPrinter* target) { PaintPages(report, *target); });
    if (auto* view = dialog.findChild<QPrintPreviewWidget*>())
        view->setZoomFactor(report.previewZoomPercent / 100.0);
    return dialog.exec();
}

int ShowPreview(const TLayout& layout, TReportDataSet& data, QWidget* parent) {
    const TPreparedReport report = Prepare(layout, data);
    return ShowPreview(report, parent);
}

}  // namespace Report
