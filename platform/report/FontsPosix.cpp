// Fonts through fontconfig, where one family holds every weight of a face.
#include "report/Fonts.h"
#include "report/FontsPlatform.h"

namespace Report {

QString FamilyOfWeight(const QString& family, int /*weight*/) { return family; }

void ChooseFontEngine() {}

}  // namespace Report
