#pragma once
// The modal preview from which the operator prints or changes the page set-up.
#include <QPageLayout>
#include <QPointF>

#include <functional>

#include "report/Prepare.h"

class QPrinter;
class QWidget;

namespace Report {

// The layout's page on other paper: the paper's size and orientation, the layout's own margins.
TPageSetup PageOn(const TPageSetup& stored, const QPageLayout& paper);

// Prepares the layout from the data set's first row for the given paper: the bands and columns
// flow on the new printable area as they do on the stored one.
TPreparedReport PrepareOn(const TLayout& layout, TReportDataSet& data, const QPageLayout& paper);

// Prepares the layout anew from the data set and shows the pages in a modal print preview on the
// system's default printer, at the layout's zoom; returns when the operator closes it (the
// dialog's result code). A change of paper or orientation in the preview prepares the pages anew
// for it, and printing prints them as shown. `offsetFor`, when given, says the calibration
// offset in mm for the printer the pages are drawn for (the one chosen in the preview); without
// it the layout's own offset holds.
using TOffsetFor = std::function<QPointF(const QPrinter& target)>;
int ShowPreview(const TLayout& layout, TReportDataSet& data, QWidget* parent,
                const TOffsetFor& offsetFor = {});

}  // namespace Report
