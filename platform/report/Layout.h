#pragma once
// A banded report layout: a page, a master band and a detail band holding shapes and memos.
// Paper and margins are in millimetres; band and object geometry in pixels at 96 per inch.
#include <QRectF>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "text/Exception.h"

class QIODevice;

namespace Sys {
QUORVEL_EXCEPTION(EReportError, Exception);  // a bad layout file, data binding or output failure
}

namespace Report {

using Sys::EReportError;

inline constexpr double PxPerInch = 96.0;
inline constexpr double MmPerInch = 25.4;
inline constexpr double PxPerMm = PxPerInch / MmPerInch;  // 3.7795...

enum class TOrientation { Portrait, Landscape };
enum class THAlign { Left, Center, Right };
enum class TVAlign { Top, Center, Bottom };
enum class TObjectKind { Shape, Memo };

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

struct TFontSpec {
    QString family;      // as stored ("Arial Narrow"); resolved to an installed face when drawn
    double sizePx = 13;  // character height in px at 96 per inch
    bool bold = false;
};

struct TLayoutObject {
    std::string name;
    TObjectKind kind = TObjectKind::Memo;
    QRectF geometry;  // px, relative to the band's top-left; top may be negative
    // Shapes: a rectangle outline, no fill.
    double lineWidthPx = 1;
    // Memos: text with [dataset."field"] references.
    QString expression;
    TFontSpec font;
    THAlign hAlign = THAlign::Left;
    TVAlign vAlign = TVAlign::Top;
    bool wordWrap = true;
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
    std::string name;     // "frGrande"
    std::string printer;  // "Padrão": the system's default printer
    int previewZoomPercent = 100;
    TPageSetup page;
    std::optional<TBand> master;
    TBand detail;
};

// Reads a layout stored as JSON. A malformed file raises EReportError naming the member at fault.
TLayout LoadLayout(QIODevice& device);
TLayout LoadLayoutFile(const QString& path);  // also accepts Qt resource paths (":/reports/...")

}  // namespace Report
