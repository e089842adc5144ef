#pragma once
// The catalogue's SQLite file: stores, products and users. Every statement binds its values;
// store names and user names are data, never part of SQL text or of a path.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

#include "Product.h"

namespace Mirdeva {

struct SqliteCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
};
using SqlitePtr = std::unique_ptr<sqlite3, SqliteCloser>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

class Database;

// One use of a prepared statement; resets it and clears its bindings when it goes.
class Query {
public:
    Query(Database& db, sqlite3_stmt* stmt) : FDb(db), FStmt(stmt) {}
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    ~Query();

    Query& Bind(int index, std::int64_t value);
    Query& Bind(int index, std::string_view text);
    bool Step();  // true while a row is available
    std::int64_t Int(int column) const;
    std::string Text(int column) const;

private:
    Database& FDb;
    sqlite3_stmt* FStmt;
};

class Database {
public:
    // Opens (creating when missing) the file in WAL mode with full syncs, so that a write
    // acknowledged to a client survives a crash of the process or of the machine.
    explicit Database(const std::string& path);

    void Exec(const char* sql);
    Query Prepare(const char* sql);  // statements are prepared once per connection
    [[noreturn]] void Fail(const char* what, int rc) const;
    const std::string& Path() const noexcept { return FPath; }

private:
    std::string FPath;
    SqlitePtr FDb;
    std::unordered_map<std::string, StatementPtr> FStatements;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back when left without Commit().
class Transaction {
public:
    explicit Transaction(Database& db);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void Commit();

private:
    Database& FDb;
    bool FDone = false;
};

// Creates the tables when missing and checks that the file is a sound catalogue.
void PrepareSchema(Database& db);
void CheckIntegrity(Database& db);

// Store names compare case-insensitively for the letters A to Z only.
std::optional<std::int64_t> FindStore(Database& db, std::string_view name);
std::int64_t EnsureStore(Database& db, std::string_view name);

std::optional<Product> GetProduct(Database& db, std::int64_t store, std::int64_t id);
std::vector<Product> ListProducts(Database& db, std::int64_t store, std::int64_t limit,
                                  std::int64_t offset);
std::int64_t NextProductId(Database& db, std::int64_t store);
void SaveProduct(Database& db, std::int64_t store, const Product& p);  // insert or replace
bool DeleteProduct(Database& db, std::int64_t store, std::int64_t id);

void SetUser(Database& db, std::string_view name, std::string_view realm, std::string_view ha1);
std::optional<std::string> UserHA1(Database& db, std::string_view name, std::string_view realm);

// A few connections shared by the worker threads; each is used by one thread at a time.
class DatabasePool {
public:
    DatabasePool(std::string path, std::size_t size);

    class Lease {
    public:
        Lease(DatabasePool& pool, std::unique_ptr<Database> db)
            : FPool(&pool), FDb(std::move(db)) {}
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Database& operator*() const noexcept { return *FDb; }
        Database* operator->() const noexcept { return FDb.get(); }

    private:
        DatabasePool* FPool;
        std::unique_ptr<Database> FDb;
    };

    Lease Acquire();

private:
    std::string FPath;
    std::size_t FSize;
    std::size_t FOpened = 0;
    std::mutex FMutex;
    std::condition_variable FFree;
    std::vector<std::unique_ptr<Database>> FIdle;
};

}  // namespace Mirdeva
