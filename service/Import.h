#pragma once
// Loading products from a file: a JSON array of records, or CSV with a header row naming the
// members (RFC 4180 quoting). Every record is checked as a write request's would be.
#include <string>
#include <string_view>
#include <vector>

#include "Product.h"
#include "Catalogue.h"

namespace Mirdeva {

// Throws EImportError naming the line or element at fault.
std::vector<Product> ParseCatalogue(std::string_view text);
std::vector<Product> ReadCatalogueFile(const std::string& path);
// Saves the records into the store (created when missing) in one transaction.
void ImportProducts(Database& db, std::string_view store, const std::vector<Product>& products);

}  // namespace Mirdeva
