#pragma once
// A deterministic sample catalogue: Portuguese product names, types, colours and makers,
// EAN-13 codes with valid check digits, prices and stock. The same id always gives the same
// record, and every catalogue holds the codes 42 and 3030018.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Product.h"
#include "Catalogue.h"

namespace Mirdeva {

inline constexpr std::int64_t kSampleCodeA = 42;
inline constexpr std::int64_t kSampleCodeB = 3030018;

Product SampleProduct(std::int64_t id);
// Count ids (at least two): 42, 3030018 and the lowest others.
std::vector<std::int64_t> SampleIds(std::int64_t count);
// Writes the sample records into the store (created when missing), replacing same ids.
void SeedStore(Database& db, std::string_view store, std::int64_t count);

}  // namespace Mirdeva
