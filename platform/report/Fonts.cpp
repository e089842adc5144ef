#include "report/Fonts.h"

#include <QFontDatabase>
#include <QPaintDevice>

#include <array>

namespace Report {
namespace {

struct TSubstitute {
    const char* family;
    const char* standIn;
    bool forceBold;
};

constexpr std::array<TSubstitute, 3> Substitutes{{
    {"Arial", "Liberation Sans", false},
    {"Arial Narrow", "Liberation Sans Narrow", false},
    {"Arial Black", "Liberation Sans", true},
}};

constexpr double PointsPerInch = 72.0;

}  // namespace

TResolvedFamily ResolveFamily(const QString& family) {
    if (QFontDatabase::hasFamily(family)) return {family, false};
    for (const TSubstitute& s : Substitutes)
        if (family.compare(QLatin1String(s.family), Qt::CaseInsensitive) == 0)
            return {QString::fromLatin1(s.standIn), s.forceBold};
    return {family, false};
}

QFont MakeFont(const TFontSpec& fontSpec, const QPaintDevice& device, double devicePxPerPx) {
    const TResolvedFamily resolved = ResolveFamily(fontSpec.family);
    QFont font(resolved.family);
    // Point sizes are converted with the device's own resolution, so this gives the exact pixel
    // height where QFont::setPixelSize would round it.
    const int dpi = device.logicalDpiY() > 0 ? device.logicalDpiY() : static_cast<int>(PxPerInch);
    font.setPointSizeF(fontSpec.sizePx * devicePxPerPx * PointsPerInch / dpi);
    font.setBold(fontSpec.bold || resolved.forceBold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

}  // namespace Report
