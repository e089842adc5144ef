#include "LabelPlaces.h"

#include <algorithm>
#include <cmath>

namespace Labels {

namespace {

// The stored figures are rounded to hundredths; a band that fits exactly must still count.
constexpr double FitTolerancePx = 1e-6;

// The places in `height` px of a page: whole rows of columns, at least one.
int Places(const Report::TLayout& layout, double height) {
    const int rows =
        layout.detail.heightPx > 0
            ? static_cast<int>(std::floor((height + FitTolerancePx) / layout.detail.heightPx))
            : 0;
    return std::max(rows, 1) * std::max(layout.detail.columns, 1);
}

}  // namespace

int FirstPagePlaces(const Report::TLayout& layout) {
    const double master = layout.master ? layout.master->heightPx : 0;
    return Places(layout, layout.page.PrintableHeightPx() - master);
}

int PageCount(const Report::TLayout& layout, int places) {
    const int first = FirstPagePlaces(layout);
    if (places <= first) return 1;
    const int later = Places(layout, layout.page.PrintableHeightPx());
    return 1 + (places - first + later - 1) / later;
}

}  // namespace Labels
