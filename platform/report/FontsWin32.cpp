// Fonts on Windows: the system's font list, and the same FreeType engine as on Linux.
#include <QFont>
#include <QFontDatabase>
#include <QtGlobal>

#include <array>

#include "report/Fonts.h"
#include "report/FontsPlatform.h"

namespace Report {
namespace {

// Windows lists the faces beyond regular and bold as families of their own, named with their
// weight ("Open Sans ExtraBold"); a weight asked of the plain family finds its bold instead.
struct TWeightName {
    int weight;
    const char* name;
};
constexpr std::array<TWeightName, 7> WeightNames{{
    {QFont::Thin, "Thin"},
    {QFont::ExtraLight, "ExtraLight"},
    {QFont::Light, "Light"},
    {QFont::Medium, "Medium"},
    {QFont::DemiBold, "SemiBold"},
    {QFont::ExtraBold, "ExtraBold"},
    {QFont::Black, "Black"},
}};

// Qt's windows platform with FreeType in place of GDI: glyphs and line boxes from the faces' own
// tables, as on Linux, so that a layout prints in the same places on both, and PDF files carry
// each face's real ascent and descent (GDI's engine writes ones scaled to its cell height).
constexpr char PlatformWithFreeType[] = "windows:fontengine=freetype";

}  // namespace

QString FamilyOfWeight(const QString& family, int weight) {
    for (const TWeightName& w : WeightNames) {
        if (w.weight != weight) continue;
        const QString own = family + u' ' + QLatin1String(w.name);
        return QFontDatabase::hasFamily(own) ? own : family;
    }
    return family;
}

void ChooseFontEngine() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", PlatformWithFreeType);
}

}  // namespace Report
