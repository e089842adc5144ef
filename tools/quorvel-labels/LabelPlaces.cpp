#include "LabelPlaces.h"

#include <algorithm>
#include <cmath>

namespace Labels {

namespace {

// The stored figures are rounded to hundredths; a band that fits exactly must still count.
constexpr double FitTolerancePx = 1e-6;

}  // namespace

int FirstPagePlaces(const Report::TLayout& layout) {
    const double master = layout.master ? layout.master->heightPx : 0;
    const double free = layout.page.PrintableHeightPx() - master + FitTolerancePx;
    const int rows = layout.detail.heightPx > 0
                         ? static_cast<int>(std::floor(free / layout.detail.heightPx))
                         : 0;
    return std::max(rows, 1) * std::max(layout.detail.columns, 1);
}

}  // namespace Labels
