/*
 * Keeps the catalogue's tables and turns their rows into Product values and back, each operation
 * preparing its own statement. PrepareSchema has to run on a file before the other functions,
 * which take the tables for granted. Product calls are keyed by the number that FindStore or
 * EnsureStore gives for a store name. Reads and writes share one column list and match it by
 * position, so a new column means changing the list, the table, ReadRow, BindProduct and the
 * VALUES text together. An absent row comes back as nullopt or false rather than as an exception.
 */
#include "Catalogue.h"

#include <limits>

#include "Errors.h"

namespace Mirdeva {

namespace {

constexpr int kSchemaVersion = 3;

// The order is a contract: ReadRow counts these from 0, while BindProduct counts from ?2 because
// store_id goes first. So preco_cents is column 12 when read and ?14 when written.
const char* const kProductColumns =
    "id, nome, tipo, cor, fabricante, filo, ean, ncm, site, unidade, sincronizado, "
    "codigo_referencia, preco_cents, custo_saida_cents, estoque";

Product ReadRow(const Query& q) {
    Product p;
    p.id = q.Int(0);
    p.nome = q.Text(1);
    p.tipo = q.Text(2);
    p.cor = q.Text(3);
    p.fabricante = q.Text(4);
    p.filo = q.Text(5);
    p.ean = q.Text(6);
    p.ncm = q.Text(7);
    p.site = q.Text(8);
    p.unidade = q.Text(9);
    p.sincronizado = q.Text(10);
    p.codigoReferencia = q.Int(11);
    p.precoCents = q.Int(12);
    p.custoSaidaCents = q.Int(13);
    p.estoque = q.Int(14);
    return p;
}

}  // namespace

// Brings a file from whatever version it has to the current one. SQLite reports user_version 0 for
// a new file, which gets all the tables; version 1 gets only digest_used; version 2 also has its
// old replay rows moved over.
void PrepareSchema(Database& db) {
    std::int64_t version = 0;
    {
        Query q = db.Prepare("PRAGMA user_version");
        if (q.Step()) version = q.Int(0);
    }
    if (version == kSchemaVersion) return;
    if (version < 0 || version > kSchemaVersion)
        throw EStorageError("database " + db.Path() + " has an unknown schema version " +
                            std::to_string(version));
    Transaction t(db);
    // Version 1 files lack only the replay memory; version 2 files keep it by a count per user.
    if (version == 0)
        db.Exec(
            "CREATE TABLE IF NOT EXISTS stores ("
            "  id INTEGER PRIMARY KEY,"
            "  name TEXT NOT NULL UNIQUE COLLATE NOCASE);"
            "CREATE TABLE IF NOT EXISTS products ("
            "  store_id INTEGER NOT NULL REFERENCES stores(id) ON DELETE CASCADE,"
            "  id INTEGER NOT NULL,"
            "  nome TEXT NOT NULL, tipo TEXT NOT NULL, cor TEXT NOT NULL, fabricante TEXT NOT NULL,"
            "  filo TEXT NOT NULL, ean TEXT NOT NULL, ncm TEXT NOT NULL, site TEXT NOT NULL,"
            "  unidade TEXT NOT NULL, sincronizado TEXT NOT NULL,"
            "  codigo_referencia INTEGER NOT NULL, preco_cents INTEGER NOT NULL,"
            "  custo_saida_cents INTEGER NOT NULL, estoque INTEGER NOT NULL,"
            "  PRIMARY KEY (store_id, id)) WITHOUT ROWID;"
            "CREATE TABLE IF NOT EXISTS users ("
            "  name TEXT NOT NULL, realm TEXT NOT NULL, ha1 TEXT NOT NULL,"
            "  PRIMARY KEY (name, realm));");
    // The Digest headers already accepted, in the order of their acceptance (seq) with the
    // time of it (at, seconds since 1970), so that the oldest go by time or beyond the count;
    // that order serves both, so the time has no index of its own to write.
    db.Exec(
        "CREATE TABLE IF NOT EXISTS digest_used ("
        "  seq INTEGER PRIMARY KEY, name TEXT NOT NULL, cnonce TEXT NOT NULL, nc TEXT NOT NULL,"
        "  at INTEGER NOT NULL);"
        "CREATE UNIQUE INDEX IF NOT EXISTS digest_used_header ON digest_used(name, cnonce, nc);");
    // What a version 2 file remembers is kept, as accepted now.
    if (version == 2)
        db.Exec(
            "INSERT OR IGNORE INTO digest_used(name, cnonce, nc, at) "
            "  SELECT name, cnonce, nc, CAST(strftime('%s', 'now') AS INTEGER) FROM digest_seen "
            "  ORDER BY seq;"
            "DROP TABLE digest_seen;"
            "DROP TABLE digest_users;");
    // The number is spelled out in the SQL and must change with kSchemaVersion; if they differ,
    // the next open misses the early return above.
    db.Exec("PRAGMA user_version = 3;");
    t.Commit();
}

// SQLite answers with the single row "ok" or with rows that describe the damage, so the first row
// decides. quick_check is the faster form: it does not compare the indexes' content with the
// tables.
void CheckIntegrity(Database& db) {
    Query q = db.Prepare("PRAGMA quick_check");
    if (!q.Step() || q.Text(0) != "ok")
        throw EStorageError("database " + db.Path() + " is corrupt (integrity check failed)");
}

std::optional<std::int64_t> FindStore(Database& db, std::string_view name) {
    Query q = db.Prepare("SELECT id FROM stores WHERE name = ?1");
    q.Bind(1, name);
    if (!q.Step()) return std::nullopt;
    return q.Int(0);
}

// A name that differs only in the case of A to Z finds the existing store, which keeps its first
// spelling.
std::int64_t EnsureStore(Database& db, std::string_view name) {
    if (auto id = FindStore(db, name)) return *id;
    Query q = db.Prepare("INSERT INTO stores(name) VALUES (?1) RETURNING id");
    q.Bind(1, name);
    if (!q.Step()) throw EStorageError("database " + db.Path() + ": store not created");
    return q.Int(0);
}

std::optional<Product> GetProduct(Database& db, std::int64_t store, std::int64_t id) {
    static const std::string sql =
        std::string("SELECT ") + kProductColumns + " FROM products WHERE store_id = ?1 AND id = ?2";
    Query q = db.Prepare(sql.c_str());
    q.Bind(1, store).Bind(2, id);
    if (!q.Step()) return std::nullopt;
    return ReadRow(q);
}

// The primary key is (store_id, id), so ordering by id gives pages that neither overlap nor skip
// while the rows stay unchanged. SQLite reads a negative limit as no limit.
std::vector<Product> ListProducts(Database& db, std::int64_t store, std::int64_t limit,
                                  std::int64_t offset) {
    static const std::string sql =
        std::string("SELECT ") + kProductColumns +
        " FROM products WHERE store_id = ?1 ORDER BY id LIMIT ?2 OFFSET ?3";
    Query q = db.Prepare(sql.c_str());
    q.Bind(1, store).Bind(2, limit).Bind(3, offset);
    std::vector<Product> out;
    while (q.Step()) out.push_back(ReadRow(q));
    return out;
}

// Only computes an id and reserves nothing: another writer may take it first, which InsertProduct
// then reports as false.
std::optional<std::int64_t> NextProductId(Database& db, std::int64_t store) {
    {
        Query q = db.Prepare("SELECT max(id) FROM products WHERE store_id = ?1");
        q.Bind(1, store);
        // An aggregate without GROUP BY gives one row even for no products, so the result of Step
        // needs no test.
        q.Step();
        const std::int64_t top = q.Int(0);  // 0 for an empty store
        if (top < std::numeric_limits<std::int64_t>::max()) return top + 1;
    }
    // The highest id is taken: the lowest free one above a taken one, else 1.
    {
        // Id 1 needs its own look, since the query further down finds only numbers that follow a
        // taken one.
        Query q = db.Prepare("SELECT 1 FROM products WHERE store_id = ?1 AND id = 1");
        q.Bind(1, store);
        if (!q.Step()) return 1;
    }
    // With 1, 2, 5 and the highest id taken, the first row lacking a successor is 2, so the answer
    // is 3. The upper bound on p.id keeps p.id + 1 within 64 bits.
    Query q = db.Prepare(
        "SELECT p.id + 1 FROM products p WHERE p.store_id = ?1 AND p.id >= 1 AND "
        "p.id < 9223372036854775807 AND NOT EXISTS (SELECT 1 FROM products n "
        "WHERE n.store_id = ?1 AND n.id = p.id + 1) ORDER BY p.id LIMIT 1");
    q.Bind(1, store);
    if (!q.Step()) return std::nullopt;
    return q.Int(0);
}

namespace {

// Binds the record's members to ?2 .. ?16 after the store at ?1.
void BindProduct(Query& q, std::int64_t store, const Product& p) {
    q.Bind(1, store)
        .Bind(2, p.id)
        .Bind(3, p.nome)
        .Bind(4, p.tipo)
        .Bind(5, p.cor)
        .Bind(6, p.fabricante)
        .Bind(7, p.filo)
        .Bind(8, p.ean)
        .Bind(9, p.ncm)
        .Bind(10, p.site)
        .Bind(11, p.unidade)
        .Bind(12, p.sincronizado)
        .Bind(13, p.codigoReferencia)
        .Bind(14, p.precoCents)
        .Bind(15, p.custoSaidaCents)
        .Bind(16, p.estoque);
}

// Closes the column list that the INSERT texts open before store_id.
const char* const kProductValues =
    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";

}  // namespace

bool InsertProduct(Database& db, std::int64_t store, const Product& p) {
    static const std::string sql =
        std::string("INSERT INTO products (store_id, ") + kProductColumns + kProductValues;
    Query q = db.Prepare(sql.c_str());
    BindProduct(q, store, p);
    return q.StepUnlessDuplicate();
}

// REPLACE drops the old row and writes a whole new one, so nothing of the former record survives,
// not even where p holds empty text.
void SaveProduct(Database& db, std::int64_t store, const Product& p) {
    static const std::string sql = std::string("INSERT OR REPLACE INTO products (store_id, ") +
                                   kProductColumns + kProductValues;
    Query q = db.Prepare(sql.c_str());
    BindProduct(q, store, p);
    q.Step();
}

bool DeleteProduct(Database& db, std::int64_t store, std::int64_t id) {
    // RETURNING makes a deleted row show up as a result row, which is how a hit is told from a
    // miss.
    Query q = db.Prepare("DELETE FROM products WHERE store_id = ?1 AND id = ?2 RETURNING id");
    q.Bind(1, store).Bind(2, id);
    const bool found = q.Step();
    // The key matches one row at most; stepping on runs the statement to its end, which is when
    // SQLite commits it outside a transaction.
    while (found && q.Step()) {}
    return found;
}

// The key is the name with the realm, so one name can have a separate entry in each realm. Unlike
// store names, user names compare with their case.
void SetUser(Database& db, std::string_view name, std::string_view realm, std::string_view ha1) {
    Query q = db.Prepare("INSERT OR REPLACE INTO users(name, realm, ha1) VALUES (?1, ?2, ?3)");
    q.Bind(1, name).Bind(2, realm).Bind(3, ha1);
    q.Step();
}

std::optional<std::string> UserHA1(Database& db, std::string_view name, std::string_view realm) {
    Query q = db.Prepare("SELECT ha1 FROM users WHERE name = ?1 AND realm = ?2");
    q.Bind(1, name).Bind(2, realm);
    if (!q.Step()) return std::nullopt;
    return q.Text(0);
}

}  // namespace Mirdeva
