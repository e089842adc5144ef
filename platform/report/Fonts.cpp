#include "report/Fonts.h"

#include "report/FontsPlatform.h"

#include <QFontDatabase>
#include <QPaintDevice>

#include <array>

namespace Report {
namespace {

struct TSubstitute {
    const char* family;
    const char* standIn;
    int weight;  // 0: the stored bold flag decides
};

// Stand-ins from Debian's font packages (fonts-liberation, fonts-open-sans). Open Sans ExtraBold
// was measured against the published metrics of the face it replaces: tabular digits of 0.586 em
// (0.667 em there), digits 0.714 em tall (0.716), stems of 0.195 em at weight class 800 (900),
// the heaviest stroke among the packaged faces with tabular digits; narrower digits keep the
// longest code inside its box.
constexpr std::array<TSubstitute, 3> Substitutes{{
    {"Arial", "Liberation Sans", 0},
    {"Arial Narrow", "Liberation Sans Narrow", 0},
    {"Arial Black", "Open Sans", QFont::ExtraBold},
}};

constexpr double PointsPerInch = 72.0;

}  // namespace

TResolvedFamily ResolveFamily(const QString& family) {
    if (QFontDatabase::hasFamily(family)) return {family, 0};
    for (const TSubstitute& s : Substitutes)
        if (family.compare(QLatin1String(s.family), Qt::CaseInsensitive) == 0)
            return {FamilyOfWeight(QString::fromLatin1(s.standIn), s.weight), s.weight};
    return {family, 0};
}

QFont::Weight WeightOf(const TFontStyle& fontStyle, const TResolvedFamily& resolved) {
    if (resolved.weight > 0) return static_cast<QFont::Weight>(resolved.weight);
    return fontStyle.bold ? QFont::Bold : QFont::Normal;
}

QFont MakeFont(const TFontStyle& fontStyle, const QPaintDevice& device, double devicePxPerPx) {
    const TResolvedFamily resolved = ResolveFamily(fontStyle.family);
    QFont font(resolved.family);
    // Point sizes are converted with the device's own resolution, so this gives the exact pixel
    // height where QFont::setPixelSize would round it.
    const int dpi = device.logicalDpiY() > 0 ? device.logicalDpiY() : static_cast<int>(PxPerInch);
    font.setPointSizeF(fontStyle.sizePx * devicePxPerPx * PointsPerInch / dpi);
    font.setWeight(WeightOf(fontStyle, resolved));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

}  // namespace Report
