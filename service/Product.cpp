/*
 * Turns JSON objects and text cells into Product records, merges partial records and writes them
 * back as JSON. The table kFields drives the reading: a name is looked up to a Field, its kind
 * picks the conversion, and TextField or NumberField gives the place to store the result.
 * ReadProduct also marks which members came, and MergeProduct leaves unmarked members of the
 * target alone. Bad input ends in EHttpError 400, possibly after earlier members were stored, so a
 * record is to be used only when reading returned normally.
 */
#include "Product.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "Errors.h"
#include "json/JsonNumber.h"
#include "json/JsonParse.h"
#include "text/Text.h"
#include "text/Utf8.h"

namespace Mirdeva {

namespace {

// The rows stand in the order of Field: InfoOf indexes them by the enum value and FieldByName
// casts the index back, so a new field needs its row at the same position. The 0 limits of numbers
// are not read.
constexpr std::array<FieldInfo, kFieldCount> kFields{{
    {"id", FieldKind::Integer, 0},
    {"nome", FieldKind::Text, 30},
    {"tipo", FieldKind::Text, 30},
    {"cor", FieldKind::Text, 3},
    {"fabricante", FieldKind::Text, 30},
    {"filo", FieldKind::Text, 1},
    {"ean", FieldKind::Text, 13},
    {"ncm", FieldKind::Text, 8},
    {"site", FieldKind::Text, 1},
    {"unidade", FieldKind::Text, 3},
    {"sincronizado", FieldKind::Text, 1},
    {"codigoReferencia", FieldKind::Integer, 0},
    {"preco", FieldKind::Money, 0},
    {"custoSaida", FieldKind::Money, 0},
    {"estoque", FieldKind::Integer, 0},
}};

// Money beyond this many cents cannot round-trip through a double exactly.
constexpr double kMaxCents = 9.0e15;

[[noreturn]] void Bad(std::string message) { throw EHttpError(400, std::move(message)); }

// The field must be of kind Text, since the result of TextField is dereferenced unchecked. Both
// checks come before the assignment, so a refused text leaves the old one in place.
void SetText(Field f, std::string_view text, Product& p) {
    const FieldInfo& info = InfoOf(f);
    std::size_t chars = 0;
    if (!Text::ValidUtf8(text, &chars))
        Bad(std::string("\"") + info.name + "\" is not valid UTF-8");
    if (chars > static_cast<std::size_t>(info.maxChars))
        Bad(std::string("\"") + info.name + "\" is longer than " + std::to_string(info.maxChars) +
            " characters");
    p.TextField(f)->assign(text);
}

std::int64_t CentsOf(const char* name, double value) {
    const double cents = value * 100.0;
    // Cents are rounded rather than cut off because the product can fall just short: 19.99 * 100
    // gives 1998.9999999999998, which a plain cast would turn into 1998 instead of 1999.
    const double rounded = std::round(cents);
    // A NaN compares false with the limit, so it needs the test for finite values. Both tests must
    // precede the cast below, which is undefined for a value that does not fit.
    if (!std::isfinite(cents) || std::fabs(rounded) > kMaxCents)
        Bad(std::string("\"") + name + "\" is out of range");
    if (std::fabs(cents - rounded) > 1e-6 * std::max(1.0, std::fabs(cents)))
        Bad(std::string("\"") + name + "\" has more than two decimals");
    return static_cast<std::int64_t>(rounded);
}

}  // namespace

const FieldInfo& InfoOf(Field f) { return kFields[static_cast<std::size_t>(f)]; }

Field FieldByName(std::string_view name) {
    for (int i = 0; i < kFieldCount; ++i)
        if (name == kFields[static_cast<std::size_t>(i)].name) return static_cast<Field>(i);
    return Field::Count;
}

std::string* Product::TextField(Field f) {
    switch (f) {
        case Field::Nome: return &nome;
        case Field::Tipo: return &tipo;
        case Field::Cor: return &cor;
        case Field::Fabricante: return &fabricante;
        case Field::Filo: return &filo;
        case Field::Ean: return &ean;
        case Field::Ncm: return &ncm;
        case Field::Site: return &site;
        case Field::Unidade: return &unidade;
        case Field::Sincronizado: return &sincronizado;
        default: return nullptr;
    }
}

// Callers dereference the result unchecked, so each Integer or Money row of kFields needs its case
// here.
std::int64_t* Product::NumberField(Field f) {
    switch (f) {
        case Field::Id: return &id;
        case Field::CodigoReferencia: return &codigoReferencia;
        case Field::Preco: return &precoCents;
        case Field::CustoSaida: return &custoSaidaCents;
        case Field::Estoque: return &estoque;
        default: return nullptr;
    }
}

std::unique_ptr<Json::TJSONValue> ParseJsonText(std::string_view text, std::string& why) {
    const Json::TJSONParseRules rules{kMaxJsonDepth, false};
    Json::TJSONParseError error;
    auto value = Json::ParseJSONValue(text, error, rules);
    // The reason is written on failure alone; on success why keeps what it held, so the pointer is
    // the thing to test.
    if (!value)
        why = "not valid JSON: " + error.Reason + " at offset " + std::to_string(error.Offset);
    return value;
}

// Members absent from the record keep the values product already had, while given is emptied first
// so that marks of an earlier record do not linger.
void ReadProduct(const Json::TJSONValue& record, Product& product, FieldSet& given) {
    const Json::TJSONObject* object = Json::AsObject(&record);
    if (!object) Bad("every element of \"data\" must be an object");
    given.reset();
    for (std::size_t i = 0; i < object->Count(); ++i) {
        const Json::TJSONPair& member = object->Pairs(i);
        const std::string_view name = member.Name;
        const Field f = FieldByName(name);
        if (f == Field::Count) Bad("unknown member \"" + std::string(name) + "\"");
        const auto index = static_cast<std::size_t>(f);
        if (given.test(index)) Bad("member \"" + std::string(name) + "\" given twice");
        given.set(index);
        const FieldInfo& info = InfoOf(f);
        const Json::TJSONValue& v = member.Value;
        const bool number = v.Kind() == Json::TJSONKind::Number;
        switch (info.kind) {
            case FieldKind::Text:
                if (v.Kind() != Json::TJSONKind::String)
                    Bad(std::string("\"") + info.name + "\" must be a string");
                SetText(f, v.TextView(), product);
                break;
            case FieldKind::Integer:
                if (!number || !Json::TryIntegerText(v.TextView(), *product.NumberField(f)))
                    Bad(std::string("\"") + info.name + "\" must be an integer");
                break;
            case FieldKind::Money: {
                if (!number) Bad(std::string("\"") + info.name + "\" must be a number");
                double value = 0;
                // A number beyond a double's range is as far out of range as any.
                if (!Text::TryStrToFloat(v.TextView(), value))
                    Bad(std::string("\"") + info.name + "\" is out of range");
                *product.NumberField(f) = CentsOf(info.name, value);
                break;
            }
        }
    }
}

void ReadProductCell(Field f, std::string_view cell, Product& product) {
    const FieldInfo& info = InfoOf(f);
    switch (info.kind) {
        case FieldKind::Text: SetText(f, cell, product); return;
        case FieldKind::Integer: {
            std::int64_t value = 0;
            const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
            // The whole cell must be the number: from_chars skips no leading blanks and takes no
            // plus sign, so " 12" and "+12" fail at once, and "12x" fails because end stops before
            // the x.
            if (ec != std::errc() || end != cell.data() + cell.size() || cell.empty())
                Bad(std::string("\"") + info.name + "\" must be an integer");
            *product.NumberField(f) = value;
            return;
        }
        case FieldKind::Money: {
            double value = 0;
            const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
            // from_chars also takes an exponent and the words inf and nan: 1e2 becomes 10000
            // cents, while the other two reach CentsOf and are refused there as out of range.
            if (ec != std::errc() || end != cell.data() + cell.size() || cell.empty())
                Bad(std::string("\"") + info.name + "\" must be a number");
            *product.NumberField(f) = CentsOf(info.name, value);
            return;
        }
    }
}

void MergeProduct(const Product& source, const FieldSet& given, Product& target) {
    Product src = source;  // the accessors hand out mutable pointers
    for (int i = 0; i < kFieldCount; ++i) {
        if (!given.test(static_cast<std::size_t>(i))) continue;
        const auto f = static_cast<Field>(i);
        if (std::string* t = target.TextField(f))
            *t = *src.TextField(f);
        else
            *target.NumberField(f) = *src.NumberField(f);
    }
}

std::string FormatCents(std::int64_t cents) {
    const bool negative = cents < 0;
    // The smallest 64-bit value has no positive counterpart, so one is added before negating and
    // again afterwards in unsigned arithmetic: -5 becomes -4, then 4, then 5.
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-(cents + 1)) + 1 : static_cast<std::uint64_t>(cents);
    std::string out = negative ? "-" : "";
    out += std::to_string(magnitude / 100);
    out += '.';
    // The two digits are written one by one so that a leading zero is kept: -5 cents has 0 whole
    // units and a rest of 5, giving -0.05.
    const auto rest = static_cast<unsigned>(magnitude % 100);
    out += static_cast<char>('0' + rest / 10);
    out += static_cast<char>('0' + rest % 10);
    return out;
}

void WriteProduct(Json::TJSONWriter& w, const Product& p) {
    w.BeginObject();
    w.Key("id").Int(p.id);
    w.Key("nome").String(p.nome);
    w.Key("tipo").String(p.tipo);
    w.Key("cor").String(p.cor);
    w.Key("fabricante").String(p.fabricante);
    w.Key("filo").String(p.filo);
    w.Key("ean").String(p.ean);
    w.Key("ncm").String(p.ncm);
    w.Key("site").String(p.site);
    w.Key("unidade").String(p.unidade);
    w.Key("sincronizado").String(p.sincronizado);
    w.Key("codigoReferencia").Int(p.codigoReferencia);
    // The amount is written from its cents as digits, 1999 as 19.99, without going back through a
    // double.
    w.Key("preco").RawNumber(FormatCents(p.precoCents));
    w.Key("custoSaida").RawNumber(FormatCents(p.custoSaidaCents));
    w.Key("estoque").Int(p.estoque);
    w.EndObject();
}

}  // namespace Mirdeva
