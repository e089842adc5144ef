/*
 * Wraps one SQLite connection and turns failed calls into EStorageError through Database::Fail.
 * Prepare keeps each compiled statement under its SQL text and lends it to a Query, whose
 * destructor makes it ready for the next use; two live queries with the same text would share one
 * statement, so their uses must not overlap. The connection is opened without SQLite's own mutex,
 * so one thread at a time may use a Database and its queries.
 */
#include "Sqlite.h"

#include "Errors.h"

namespace Mirdeva {

namespace {

constexpr int kBusyTimeoutMs = 5000;

}  // namespace

Query::~Query() {
    // A statement left in the middle of its rows holds its read transaction open until this reset.
    // The result is ignored because it only repeats the error of the last step.
    sqlite3_reset(FStmt);
    sqlite3_clear_bindings(FStmt);
}

Query& Query::Bind(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(FStmt, index, value);
    if (rc != SQLITE_OK) FDb.Fail("binding a value", rc);
    return *this;
}

Query& Query::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need only last for this call.
    const int rc =
        sqlite3_bind_text64(FStmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) FDb.Fail("binding a value", rc);
    return *this;
}

bool Query::Step() {
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    FDb.Fail("running a statement", rc);
}

bool Query::StepUnlessDuplicate() {
    const int rc = sqlite3_step(FStmt);
    // These are extended codes, which arrive only because the constructor turns them on; the plain
    // constraint code would go to Fail.
    if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE) return false;
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
        while (sqlite3_step(FStmt) == SQLITE_ROW) {}
        return true;
    }
    FDb.Fail("running a statement", rc);
}

std::int64_t Query::Int(int column) const { return sqlite3_column_int64(FStmt, column); }

std::string Query::Text(int column) const {
    // The text is fetched before its size, as the fetch may convert the value to UTF-8 and the
    // size must be that of the result. NULL comes back as an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, column));
    const int bytes = sqlite3_column_bytes(FStmt, column);
    return text ? std::string(text, static_cast<std::size_t>(bytes)) : std::string();
}

Database::Database(const std::string& path, Sync sync) : FPath(path) {
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Owned before the check: a failed open usually still yields a handle, which must be closed
    // and from which Fail reads the message.
    FDb.reset(raw);
    if (rc != SQLITE_OK) Fail("opening", rc);
    sqlite3_extended_result_codes(raw, 1);
    if (const int brc = sqlite3_busy_timeout(raw, kBusyTimeoutMs); brc != SQLITE_OK)
        Fail("setting the busy time-out", brc);
    {
        Query q = Prepare("PRAGMA journal_mode=WAL");
        // SQLite answers with the mode in force rather than an error, so the word itself is
        // compared. The block ends the query before the next statements run.
        if (!q.Step() || q.Text(0) != "wal")
            throw EStorageError("database " + FPath + ": cannot switch to WAL journal mode");
    }
    Exec(sync == Sync::Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    // SQLite keeps this setting per connection, so it is made at each opening.
    Exec("PRAGMA foreign_keys=ON");
}

void Database::Fail(const char* what, int rc) const {
    std::string detail = sqlite3_errstr(rc);
    if (FDb) {
        const char* msg = sqlite3_errmsg(FDb.get());
        if (msg && detail != msg) detail += std::string(": ") + msg;
    }
    // The low byte is the primary code: 267, a kind of corruption, gives 11, which is
    // SQLITE_CORRUPT.
    const int primary = rc & 0xFF;
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
        throw EStorageError("database " + FPath + " is corrupt or not a catalogue (" + detail +
                            ")");
    throw EStorageError("database " + FPath + ": " + what + " failed (" + detail + ")");
}

void Database::Exec(const char* sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(FDb.get(), sql, nullptr, nullptr, &err);
    // The message is freed before Fail can throw; Fail takes its text from the connection instead.
    sqlite3_free(err);
    if (rc != SQLITE_OK) Fail("running a statement", rc);
}

Query Database::Prepare(const char* sql) {
    auto it = FStatements.find(std::string_view(sql));
    if (it == FStatements.end()) {
        sqlite3_stmt* stmt = nullptr;
        const int rc =
            sqlite3_prepare_v3(FDb.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        StatementPtr owned(stmt);
        if (rc != SQLITE_OK) Fail("preparing a statement", rc);
        // Stored only once compiled, so SQL that fails leaves no entry behind.
        it = FStatements.emplace(sql, std::move(owned)).first;
    }
    return Query(*this, it->second.get());
}

// Takes the write lock at the start, so waiting for another writer happens here and not halfway
// through the work.
Transaction::Transaction(Database& db) : FDb(db) { FDb.Exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    if (!FDone) {
        try {
            FDb.Exec("ROLLBACK");
        } catch (const EStorageError&) {
            // The transaction is gone already (SQLite rolls back on some errors by itself).
        }
    }
}

void Transaction::Commit() {
    FDb.Exec("COMMIT");
    // Reached only if COMMIT succeeded; if it throws, the destructor still rolls back.
    FDone = true;
}

}  // namespace Mirdeva
