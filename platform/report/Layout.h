#pragma once
// A banded report layout: a page, a master band and a detail band holding shapes, memos and
// barcodes. Paper and margins are in millimetres; band and object geometry in pixels at 96 per
// inch. The file format is described in docs/layouts.md.
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>

#include <optional>
#include <string>
#include <vector>

#include "report/ReportError.h"

class QIODevice;

namespace Report {

inline constexpr double PxPerInch = 96.0;
inline constexpr double MmPerInch = 25.4;
inline constexpr double PxPerMm = PxPerInch / MmPerInch;  // 3.7795...

enum class TOrientation { Portrait, Landscape };
enum class THAlign { Left, Center, Right };
enum class TVAlign { Top, Center, Bottom };
enum class TObjectKind { Shape, Memo, Barcode };
enum class TSymbology { Ean13, Code128, Qr };

// The layout format this engine reads; a file states it in its "format" member.
inline constexpr int LayoutFormat = 1;

struct TPageSetup {
    std::string name;   // "Page1"
    std::string paper;  // "A4"
    int paperSize = 9;  // the stored paper number (9 = A4)
    TOrientation orientation = TOrientation::Portrait;
    double widthMm = 210;  // as oriented
    double heightMm = 297;
    double marginLeftMm = 0, marginTopMm = 0, marginRightMm = 0, marginBottomMm = 0;

    double PrintableWidthPx() const { return (widthMm - marginLeftMm - marginRightMm) * PxPerMm; }
    double PrintableHeightPx() const { return (heightMm - marginTopMm - marginBottomMm) * PxPerMm; }
};

struct TFontStyle {
    QString family;      // as stored ("Arial Narrow"); resolved to an installed face when drawn
    double sizePx = 13;  // character height in px at 96 per inch
    bool bold = false;
};

// How a memo prints the numbers its fields hold: "1234.5" as "1.234,50".
struct TNumberFormat {
    int decimals = 2;
    QString decimalSeparator = QStringLiteral(".");
    QString thousandsSeparator;  // empty: no grouping
};

struct TLayoutObject {
    std::string name;
    TObjectKind kind = TObjectKind::Memo;
    QRectF geometry;  // px, relative to the band's top-left; top may be negative
    // Shapes: a rectangle outline, no fill.
    double lineWidthPx = 1;
    // Memos: text with [dataset."field"] references.
    QString expression;
    TFontStyle font;
    THAlign hAlign = THAlign::Left;
    TVAlign vAlign = TVAlign::Top;
    bool wordWrap = true;
    // The text stays on one line; one wider than the box is drawn in a font scaled down to fit.
    bool shrinkToFit = false;
    std::optional<TNumberFormat> numberFormat;  // unset: field texts print as they are
    // Barcodes: the symbol of the text (field references replaced), drawn as bars of
    // `moduleWidthPx` per module, aligned in the box by hAlign and vAlign. `font` is the face
    // and size of the human-readable text, `barHeightModules` the bars' height that fills the
    // box; both are worked out when the layout is read.
    TSymbology symbology = TSymbology::Ean13;
    double moduleWidthPx = 0;
    bool humanReadable = false;
    double barHeightModules = 0;
};

struct TBand {
    std::string name;
    std::string dataSet;  // user name of the data set it follows
    double heightPx = 0;
    double widthPx = 0;  // 0: the printable width
    int columns = 1;
    double columnWidthPx = 0;  // 0: the printable width
    std::vector<TLayoutObject> objects;
};

struct TLayout {
    std::string source;   // the file it was read from, named in error messages
    std::string name;     // "frGrande"
    std::string printer;  // "Padrão": the system's default printer
    int previewZoomPercent = 100;
    TPageSetup page;
    std::optional<TBand> master;
    TBand detail;
    // Calibration of the output, not part of the file: shifts everything painted by this many
    // millimetres to the right and down (negative: left and up).
    QPointF offsetMm;
};

// A [dataSet."field"] reference in a memo's or barcode's text: where it stands and what it names.
struct TFieldReference {
    qsizetype start = 0, end = 0;  // the reference is expression[start, end)
    QString dataSet, field;
};
// Every reference in an expression, in order; brackets of another form are no reference.
std::vector<TFieldReference> FieldReferences(const QString& expression);

// An output offset larger than this, either way, is no printer's calibration.
inline constexpr double MaxOffsetMm = 20;

// Why shifting the layout's output by `offsetMm` (right and down) would be refused, or empty: an
// offset larger than MaxOffsetMm either way, or one that moves an object of any label off the
// paper. Names the figure and the paper ("the offset of 15.00 mm across and 0.00 mm down moves
// the labels' right edge to 214.56 mm, off the 210.00 mm x 297.00 mm paper").
std::string OffsetProblem(const TLayout& layout, QPointF offsetMm);

// Reads a layout stored as JSON. A malformed file raises EReportError naming the object and the
// member at fault and what is wrong with it.
TLayout LoadLayout(QIODevice& device);
// The same from a file (also a Qt resource path, ":/reports/..."); messages begin with the path.
TLayout LoadLayoutFile(const QString& path);

// Every band must follow the data set `dataSet` and every field reference of a memo or barcode
// must name one of its fields (`hasField`); raises EReportError naming the file, object and
// reference otherwise.
void CheckBindings(const TLayout& layout, const std::string& dataSet,
                   const std::function<bool(const std::string&)>& hasField);
// Reads a file and checks its bindings against a data set's field names.
TLayout LoadLayoutFile(const QString& path, const std::string& dataSet,
                       const std::vector<std::string>& fields);

}  // namespace Report
