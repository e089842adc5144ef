#pragma once
// Font faces for layouts that name the common proprietary families.
#include <QFont>

#include "report/Layout.h"

class QPaintDevice;

namespace Report {

// The installed family drawn for a stored one: the family itself when installed, else its
// metric-compatible stand-in ("Arial" -> "Liberation Sans", "Arial Narrow" -> "Liberation Sans
// Narrow"). "Arial Black" has no such face: it falls back to "Liberation Sans" in bold.
struct TResolvedFamily {
    QString family;
    bool forceBold = false;
};
TResolvedFamily ResolveFamily(const QString& family);

// The font for `fontSpec` on a device, sized from px at 96 per inch to `devicePxPerPx` device pixels
// each, exactly (no rounding to whole pixels), whatever the device's resolution.
QFont MakeFont(const TFontSpec& fontSpec, const QPaintDevice& device, double devicePxPerPx);

}  // namespace Report
