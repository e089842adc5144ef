#pragma once
// The pure layout step: a layout and a data set give pages of placed objects, no painter involved.
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "report/DataSet.h"
#include "report/Layout.h"

namespace Report {

struct TSymbol;

// One object on a page: its box in px at 96 per inch from the paper's top-left corner; for a
// memo the text with its field references already replaced; for a barcode its value and its
// symbol in modules, with the symbol's top-left corner at `symbolAt` (none when the value could
// not be encoded: the label prints without it). Barcodes of one value on a page share a symbol.
struct TPlacedObject {
    std::uint32_t object = 0;  // index into TPreparedReport::objects
    QRectF box;
    QString text;
    std::shared_ptr<const TSymbol> symbol;
    QPointF symbolAt;
};

struct TPreparedPage {
    std::vector<TPlacedObject> objects;
};

// Small text and geometry only; never per-page bitmaps. Pages are painted on demand.
struct TPreparedReport {
    std::string name;
    TPageSetup page;
    int previewZoomPercent = 100;
    std::vector<TLayoutObject> objects;  // the layout's objects, master band first, then detail
    std::vector<TPreparedPage> pages;
    QPointF offsetMm;  // the layout's output calibration: everything painted shifts by it
    // What could not be printed as the layout asks, one sentence each ("label 3: barcode
    // 'Barcode1' left out: ..."); the rest of each label prints.
    std::vector<std::string> warnings;

    const TLayoutObject& Source(const TPlacedObject& placed) const {
        return objects[placed.object];
    }
};

// Walks the data set from its first row, after checking the layout's bindings against it
// (CheckBindings), so that a layout that refers to fields the data set lacks prints nothing. The master band prints once at the top of the first
// page for the first row; the detail band prints once per row, filling its columns left to right
// and starting a new page when its next row of columns does not fit the printable height. A
// blank row takes its place in the band like any other but places nothing there. There
// is always at least one page. The data set is left open, positioned past its last row.
TPreparedReport Prepare(const TLayout& layout, TReportDataSet& data);

// The same walk, handing each page to `sink` as soon as it is complete instead of keeping it, so
// that output can be written page by page in flat memory. The sink sees the report's header
// (page setup and objects; its pages stay empty). Returns that header, with the warnings.
using TPageSink = std::function<void(const TPreparedReport& header, TPreparedPage&& page)>;
TPreparedReport PrepareStream(const TLayout& layout, TReportDataSet& data, const TPageSink& sink);

// Replaces every [dataSet."field"] whose data set is `data` by the current row's field text,
// written in `number` form when one is given. A reference to another data set raises
// EReportError; other brackets stay as they are.
QString SubstituteFields(const QString& expression, const TReportDataSet& data,
                         const std::optional<TNumberFormat>& number = std::nullopt);

// A number's text ("1234.5", as data sets give them) in the given form ("1.234,50"). Text that
// is no number comes back unchanged.
QString FormatNumber(const std::string& text, const TNumberFormat& format);

}  // namespace Report
