/*
 * Reads typed values out of a JSON tree by path. Each getter looks the value up through Found,
 * which throws where FindValue would return nullptr, and then picks a conversion by kind. Strings
 * and numbers are both converted from their text, so "12" and 12 read alike, and booleans become 1
 * or 0, or their words in GetString. Arrays and objects are refused with an exception.
 */
#include "json/JsonValue.h"

#include "text/ConvertErrors.h"
#include "text/Text.h"

namespace Json {

namespace {

const TJSONValue& Found(const TJSONValue& root, std::string_view path) {
    const TJSONValue* v = root.FindValue(path);
    if (!v) throw EJSONException("Value '" + std::string(path) + "' not found");
    return *v;
}

[[noreturn]] void NotSupported(const TJSONValue& v, const char* type) {
    throw EJSONException(Sys::UnsupportedConversionText(v.ClassName(), type));
}

bool IsText(const TJSONValue& v) {
    return v.Kind() == TJSONKind::String || v.Kind() == TJSONKind::Number;
}

std::string_view TextOf(const TJSONValue& v) { return v.TextView(); }

bool IsBoolean(const TJSONValue& v) {
    return v.Kind() == TJSONKind::True || v.Kind() == TJSONKind::False;
}

}  // namespace

std::string TJSONValue::GetString(std::string_view path) const {
    const TJSONValue& v = Found(*this, path);
    if (IsText(v)) return std::string(TextOf(v));
    switch (v.Kind()) {
        case TJSONKind::True: return "true";
        case TJSONKind::False: return "false";
        // Null reads as the empty string here, while the other getters refuse it.
        case TJSONKind::Null: return std::string();
        default: NotSupported(v, "string");
    }
}

int32_t TJSONValue::GetInteger(std::string_view path) const {
    const TJSONValue& v = Found(*this, path);
    if (IsBoolean(v)) return v.Kind() == TJSONKind::True ? 1 : 0;
    if (!IsText(v)) NotSupported(v, "Integer");
    return Text::StrToInt(TextOf(v));
}

double TJSONValue::GetFloat(std::string_view path) const {
    const TJSONValue& v = Found(*this, path);
    if (IsBoolean(v)) return v.Kind() == TJSONKind::True ? 1 : 0;
    if (!IsText(v)) NotSupported(v, "Double");
    return Text::StrToFloat(TextOf(v));
}

Text::TDateTime TJSONValue::GetDateTime(std::string_view path) const {
    const TJSONValue& v = Found(*this, path);
    if (IsBoolean(v)) return v.Kind() == TJSONKind::True ? 1 : 0;
    if (!IsText(v)) NotSupported(v, "TDateTime");
    Text::TDateTime out = 0;
    // A JSON number also goes through the ISO 8601 parser as text; it is not taken as a day count.
    if (!Text::TryISO8601ToDate(TextOf(v), out)) throw Sys::InvalidDateTime(TextOf(v));
    return out;
}

}  // namespace Json
