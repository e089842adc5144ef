#pragma once
// A thin layer over one SQLite connection: prepared statements kept per connection, one use of
// a statement at a time, and transactions that roll back when left without a commit.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <sqlite3.h>

namespace Mirdeva {

struct SqliteCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
};
using SqlitePtr = std::unique_ptr<sqlite3, SqliteCloser>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;
// Finds a kept statement by its SQL text as given, without copying the text into a key first.
struct SqlTextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view sql) const noexcept {
        return std::hash<std::string_view>{}(sql);
    }
};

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
    // Runs the statement through; false when a uniqueness rule refused it.
    bool StepUnlessDuplicate();
    std::int64_t Int(int column) const;
    std::string Text(int column) const;

private:
    Database& FDb;
    sqlite3_stmt* FStmt;
};

class Database {
public:
    enum class Sync {
        Full,    // a commit survives a crash of the process or of the machine
        Process  // a commit survives a crash of the process; the disk is synced at checkpoints
    };

    // Opens (creating when missing) the file in WAL mode, by default with full syncs so that a
    // write acknowledged to a client survives a crash of the process or of the machine.
    explicit Database(const std::string& path, Sync sync = Sync::Full);

    void Exec(const char* sql);
    Query Prepare(const char* sql);  // statements are prepared once per connection
    [[noreturn]] void Fail(const char* what, int rc) const;
    std::int64_t Changes() const { return sqlite3_changes64(FDb.get()); }
    const std::string& Path() const noexcept { return FPath; }

private:
    std::string FPath;
    SqlitePtr FDb;
    std::unordered_map<std::string, StatementPtr, SqlTextHash, std::equal_to<>> FStatements;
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

}  // namespace Mirdeva
