#pragma once
// The catalogue's SQLite file: stores, products and users. Every statement binds its values;
// store names and user names are data, never part of SQL text or of a path.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Product.h"
#include "Sqlite.h"

namespace Mirdeva {

// Creates the tables when missing and checks that the file is a sound catalogue.
void PrepareSchema(Database& db);
void CheckIntegrity(Database& db);

// Store names compare case-insensitively for the letters A to Z only.
std::optional<std::int64_t> FindStore(Database& db, std::string_view name);
std::int64_t EnsureStore(Database& db, std::string_view name);

std::optional<Product> GetProduct(Database& db, std::int64_t store, std::int64_t id);
std::vector<Product> ListProducts(Database& db, std::int64_t store, std::int64_t limit,
                                  std::int64_t offset);
// The id a record written without one gets: one above the highest, or when that is taken the
// lowest free one; none when every id is taken.
std::optional<std::int64_t> NextProductId(Database& db, std::int64_t store);
// A new record; false (and nothing written) when the id is taken already.
bool InsertProduct(Database& db, std::int64_t store, const Product& p);
void SaveProduct(Database& db, std::int64_t store, const Product& p);  // insert or replace
bool DeleteProduct(Database& db, std::int64_t store, std::int64_t id);

void SetUser(Database& db, std::string_view name, std::string_view realm, std::string_view ha1);
std::optional<std::string> UserHA1(Database& db, std::string_view name, std::string_view realm);

}  // namespace Mirdeva
