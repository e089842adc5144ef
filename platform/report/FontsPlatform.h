#pragma once
// What the platforms' font systems name differently, one file each.
#include <QString>

namespace Report {

// The installed family that holds `family`'s face of `weight` (a QFont::Weight): the family
// itself where one family holds every weight.
QString FamilyOfWeight(const QString& family, int weight);

}  // namespace Report
