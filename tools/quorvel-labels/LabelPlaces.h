#pragma once
// How many labels a page of a layout holds, for the places the tool may leave empty.
#include "report/Report.h"

namespace Labels {

// How many label places the first page of a layout holds: the detail band's rows of columns
// that fit below the master band in the printable height.
int FirstPagePlaces(const Report::TLayout& layout);

// How many pages `places` label places (skipped ones included) take.
int PageCount(const Report::TLayout& layout, int places);

}  // namespace Labels
