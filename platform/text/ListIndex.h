#pragma once
// A position checked against the length of a list, and the failure of one outside it.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "text/Exception.h"

namespace Sys {

QUORVEL_EXCEPTION(EListError, Exception);  // an index outside a list

// `index` as a position in a list of `count` items; outside 0..count-1, EListError
// "<list> index 5 out of bounds (3 items)".
template <typename Index>
std::size_t CheckedIndex(std::string_view list, Index index, std::size_t count) {
    if (std::cmp_less(index, 0) || std::cmp_greater_equal(index, count)) {
        throw EListError(std::string(list) + " index " + std::to_string(index) +
                         " out of bounds (" + std::to_string(count) + " items)");
    }
    return static_cast<std::size_t>(index);
}

}  // namespace Sys
