#pragma once
// The modal preview from which the operator prints or changes the page set-up.
#include "report/Prepare.h"

class QWidget;

namespace Report {

// Shows the prepared pages in a modal print preview on the system's default printer, at the
// report's zoom; returns when the operator closes it (the dialog's result code).
int ShowPreview(const TPreparedReport& report, QWidget* parent);
// Prepares the layout anew from the data set, then shows it.
int ShowPreview(const TLayout& layout, TReportDataSet& data, QWidget* parent);

}  // namespace Report
