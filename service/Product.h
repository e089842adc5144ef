#pragma once
// A product record of the catalogue: its members, their limits, and how a record is read from
// JSON or from text cells and written back as JSON.
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "json/JsonValue.h"
#include "json/JsonWriter.h"

namespace Mirdeva {

enum class Field : int {
    Id,
    Nome,
    Tipo,
    Cor,
    Fabricante,
    Filo,
    Ean,
    Ncm,
    Site,
    Unidade,
    Sincronizado,
    CodigoReferencia,
    Preco,
    CustoSaida,
    Estoque,
    Count
};
constexpr int kFieldCount = static_cast<int>(Field::Count);

enum class FieldKind { Integer, Text, Money };

struct FieldInfo {
    const char* name;  // member name in JSON and column heading in CSV
    FieldKind kind;
    int maxChars;  // text fields: at most this many characters
};

const FieldInfo& InfoOf(Field f);
// The field with exactly this member name, or Field::Count.
Field FieldByName(std::string_view name);

struct Product {
    std::int64_t id = 0;
    std::string nome, tipo, cor, fabricante, filo, ean, ncm, site, unidade, sincronizado;
    std::int64_t codigoReferencia = 0;
    std::int64_t precoCents = 0;  // money is kept in cents so two decimals stay exact
    std::int64_t custoSaidaCents = 0;
    std::int64_t estoque = 0;

    std::string* TextField(Field f);
    std::int64_t* NumberField(Field f);  // integers and money (in cents)
    bool operator==(const Product&) const = default;
};

using FieldSet = std::bitset<kFieldCount>;

// Request bodies and catalogue files nest objects and arrays at most this deep.
inline constexpr unsigned kMaxJsonDepth = 64;

// Parses a request body or a catalogue file: nesting within kMaxJsonDepth and every escape a
// character (a lone surrogate is refused, not stored as U+FFFD). nullptr when the text is not
// such JSON, with `why` saying so ("not valid JSON: missing comma at offset 9").
std::unique_ptr<Json::TJSONValue> ParseJsonText(std::string_view text, std::string& why);

// Copies the members of a JSON object into Product; Given receives the members present.
// Unknown or repeated members, wrong kinds and over-long texts throw EHttpError 400.
void ReadProduct(const Json::TJSONValue& record, Product& product, FieldSet& given);
// The same for one text cell (CSV import): integers and money are parsed from the text.
void ReadProductCell(Field f, std::string_view cell, Product& product);
// Copies the Given members of Source into Target.
void MergeProduct(const Product& source, const FieldSet& given, Product& target);

// Writes the record as a JSON object with its members in their fixed order.
void WriteProduct(Json::TJSONWriter& w, const Product& p);
std::string FormatCents(std::int64_t cents);

}  // namespace Mirdeva
