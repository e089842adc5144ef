#include "Import.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Errors.h"

namespace Mirdeva {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::vector<Product> ParseJson(std::string_view text) {
    std::string why;
    const auto doc = ParseJsonText(text, why);
    if (!doc) throw EImportError(why);
    const Json::TJSONArray* records = Json::AsArray(doc.get());
    if (!records) throw EImportError("a JSON catalogue must be an array of records");
    std::vector<Product> out;
    for (std::size_t index = 0; index < records->Count(); ++index) {
        const Json::TJSONValue& record = records->Items(index);
        // The checks here throw EHttpError, the type handled for ReadProduct, so that one handler
        // adds the record's number, counted from 1.
        try {
            Product p;
            FieldSet given;
            ReadProduct(record, p, given);
            // Tested through the set of given members, since the value in p.id alone would not
            // show whether the record named it.
            if (!given.test(static_cast<std::size_t>(Field::Id)))
                throw EHttpError(400, "\"id\" is required");
            if (p.id < 0) throw EHttpError(400, "\"id\" must not be negative");
            out.push_back(std::move(p));
        } catch (const EHttpError& e) {
            throw EImportError("record " + std::to_string(index + 1) + ": " + e.Message());
        }
    }
    return out;
}

// Splits CSV text into rows of cells; Lines receives the line each row starts on.
std::vector<std::vector<std::string>> SplitCsv(std::string_view text,
                                               std::vector<std::size_t>& lines) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string cell;
    bool quoted = false;
    // Set by a comma or an opening quote and kept until the row ends; it marks a row that holds
    // something even when its cells are empty.
    bool cellStarted = false;
    std::size_t line = 1;
    std::size_t rowLine = 1;
    // Ends a row unless nothing was on it, so a blank line yields no row. For "a," the cell after
    // the comma is empty but still pushed, giving two cells; a line holding only "" gives one
    // empty cell. Rows and lines grow together, so lines[r] belongs to rows[r].
    auto endRow = [&] {
        if (cellStarted || !row.empty() || !cell.empty()) {
            row.push_back(std::move(cell));
            rows.push_back(std::move(row));
            lines.push_back(rowLine);
        }
        row.clear();
        cell.clear();
        cellStarted = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                // A doubled quote inside quotes stands for one: "a""b" gives a"b. The second is
                // skipped so that it does not close the cell.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    cell += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == '\n') ++line;
                cell += c;
            }
            continue;
        }
        switch (c) {
            case '"':
                if (!cell.empty())
                    throw EImportError("line " + std::to_string(line) +
                                       ": a quote inside an unquoted cell");
                quoted = true;
                cellStarted = true;
                break;
            case ',':
                row.push_back(std::move(cell));
                cell.clear();
                cellStarted = true;
                break;
            // Dropped outside quotes, so CRLF files split like LF ones; inside quotes it stays
            // part of the cell.
            case '\r': break;
            case '\n':
                endRow();
                rowLine = ++line;
                break;
            default: cell += c;
        }
    }
    if (quoted)
        throw EImportError("line " + std::to_string(rowLine) + ": a quoted cell is not closed");
    // The last row may lack a line break; after a final one this call adds nothing.
    endRow();
    return rows;
}

std::vector<Product> ParseCsv(std::string_view text) {
    std::vector<std::size_t> lines;
    const auto rows = SplitCsv(text, lines);
    if (rows.empty()) throw EImportError("the CSV file has no header row");
    std::vector<Field> columns;
    FieldSet seen;
    for (const std::string& name : rows[0]) {
        const Field f = FieldByName(name);
        if (f == Field::Count) throw EImportError("line 1: unknown column \"" + name + "\"");
        if (seen.test(static_cast<std::size_t>(f)))
            throw EImportError("line 1: column \"" + name + "\" given twice");
        seen.set(static_cast<std::size_t>(f));
        columns.push_back(f);
    }
    // The header's order is free, as columns[c] names the member that cell c of every later row
    // fills. A file with a header alone gives an empty list.
    if (!seen.test(static_cast<std::size_t>(Field::Id)))
        throw EImportError("line 1: the column \"id\" is required");
    std::vector<Product> out;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const std::string where = "line " + std::to_string(lines[r]);
        if (rows[r].size() != columns.size())
            throw EImportError(where + ": " + std::to_string(rows[r].size()) +
                               " cells where the header has " + std::to_string(columns.size()));
        Product p;
        try {
            for (std::size_t c = 0; c < columns.size(); ++c)
                ReadProductCell(columns[c], rows[r][c], p);
            if (p.id < 0) throw EHttpError(400, "\"id\" must not be negative");
        } catch (const EHttpError& e) {
            throw EImportError(where + ": " + e.Message());
        }
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace

std::vector<Product> ParseCatalogue(std::string_view text) {
    // Left in place, the byte order mark would hide a leading "[" or become part of the first
    // column's name.
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && text[first] == '[') return ParseJson(text);
    return ParseCsv(text);
}

std::vector<Product> ReadCatalogueFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EImportError("cannot read " + path + ": " + std::strerror(errno));
    std::ostringstream buffer;
    buffer << in.rdbuf();
    try {
        return ParseCatalogue(buffer.str());
    } catch (const EImportError& e) {
        throw EImportError(path + ": " + e.Message());
    }
}

void ImportProducts(Database& db, std::string_view store, const std::vector<Product>& products) {
    // The store's creation and all the records share this transaction; Commit is reached only when
    // no save has thrown.
    Transaction t(db);
    const std::int64_t storeId = EnsureStore(db, store);
    for (const Product& p : products) SaveProduct(db, storeId, p);
    t.Commit();
}

}  // namespace Mirdeva
