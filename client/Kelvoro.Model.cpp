/*
 * Maps objects to JSON and back through the field tables that Fields() returns. ObjectToJson walks
 * the table and writes a member per field; FillFromJson walks the JSON members instead, finds the
 * field for each and lets FillField convert the value. Both directions recurse for record arrays.
 * Values are reached through untyped pointers, so the kind in a table row must match the real type
 * of the member it points to.
 */
#include "Kelvoro.Model.h"

#include <cstdio>

#include "text/ConvertErrors.h"
#include "text/Exception.h"
#include "text/Text.h"

namespace Kelvoro {

namespace {

using Json::TJSONKind;

// The decoded parts are printed as they are and marked Z, with no shift between time zones, so the
// value must already be UTC.
std::string IsoUtc(Text::TDateTime value) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    Text::DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, mo, d, h, mi, s,
                  ms);
    return buffer;
}

[[noreturn]] void ConversionError(const Json::TJSONValue& value, const char* type) {
    throw Json::EJSONException(Sys::UnsupportedConversionText(value.ClassName(), type));
}

// Booleans are not counted here, so the branches that accept them test isBool separately; the
// DateTime branch does not, and so rejects true and false.
bool IsScalar(const Json::TJSONValue& v) {
    return v.Kind() == TJSONKind::String || v.Kind() == TJSONKind::Number;
}

// Null resets a field to its zero value: false, 0, empty text or no records. A conversion that
// throws does so before the target is assigned, leaving the old value.
void FillField(const TFieldRef& field, const Json::TJSONValue& value) {
    const bool isNull = value.Kind() == TJSONKind::Null;
    const bool isBool = value.Kind() == TJSONKind::True || value.Kind() == TJSONKind::False;
    switch (field.Kind) {
        case TFieldKind::Boolean: {
            auto& target = *static_cast<bool*>(field.Field);
            if (isNull) {
                target = false;
            } else if (isBool) {
                target = value.Kind() == TJSONKind::True;
            } else if (IsScalar(value)) {
                const std::string text = value.Value();
                // Letter case is ignored, so "TRUE" gives true, but other text such as "yes" is an
                // error and not false.
                if (Text::SameTextAscii(text, "true")) {
                    target = true;
                } else if (Text::SameTextAscii(text, "false")) {
                    target = false;
                } else {
                    throw Sys::InvalidBoolean(text);
                }
            } else {
                ConversionError(value, "Boolean");
            }
            break;
        }
        case TFieldKind::Integer: {
            auto& target = *static_cast<int32_t*>(field.Field);
            if (isNull) {
                target = 0;
            } else if (isBool) {
                target = value.Kind() == TJSONKind::True ? 1 : 0;
            } else if (IsScalar(value)) {
                int32_t n = 0;
                // Text that is no integer becomes 0 without an error, unlike in the Boolean and
                // DateTime cases: "12" gives 12, "abc" gives 0.
                target = Text::TryStrToInt(value.Value(), n) ? n : 0;
            } else {
                ConversionError(value, "Integer");
            }
            break;
        }
        case TFieldKind::Text: {
            auto& target = *static_cast<std::string*>(field.Field);
            if (isNull) {
                target.clear();
            } else if (isBool || IsScalar(value)) {
                // Strings keep their characters; numbers keep the text they were written with.
                target = value.Kind() == TJSONKind::Number
                             ? std::string(static_cast<const Json::TJSONNumber&>(value).Text())
                             : value.Value();
            } else {
                ConversionError(value, "string");
            }
            break;
        }
        case TFieldKind::DateTime: {
            auto& target = *static_cast<Text::TDateTime*>(field.Field);
            if (isNull) {
                target = 0;
            } else if (IsScalar(value)) {
                Text::TDateTime dt = 0;
                const std::string text = value.Value();
                if (!Text::TryISO8601ToDate(text, dt)) {
                    throw Sys::InvalidDateTime(text);
                }
                target = dt;
            } else {
                ConversionError(value, "TDateTime");
            }
            break;
        }
        case TFieldKind::Models: {
            auto& target = *static_cast<TArrayModel*>(field.Field);
            if (isNull) {
                target.clear();
            } else if (const auto* array = Json::AsArray(&value)) {
                // The records are gathered aside and replace the old list only once the whole
                // array has been converted; an element that is not an object, null included,
                // throws before that.
                TArrayModel models;
                models.reserve(array->Count());
                for (size_t i = 0; i < array->Count(); ++i) {
                    const auto* element = Json::AsObject(&array->Items(i));
                    if (element == nullptr) {
                        ConversionError(array->Items(i), "TModel");
                    }
                    // Elements are created as plain TModel, whose field table is empty, so an
                    // array of three objects gives three records and the members inside them are
                    // passed over.
                    auto model = std::make_unique<TModel>();
                    FillFromJson(*model, *element);
                    models.push_back(std::move(model));
                }
                target = std::move(models);
            } else if (value.Kind() == TJSONKind::Object) {
                // Records only come as an array; an object leaves the field as it was.
            } else {
                ConversionError(value, "TArrayModel");
            }
            break;
        }
    }
}

}  // namespace

// Both empty checks guard front(), which is undefined on an empty string. "F" alone gives an empty
// name, and "Count" without the prefix gives "count".
std::string MemberNameOf(std::string_view fieldName) {
    if (!fieldName.empty() && (fieldName.front() == 'F' || fieldName.front() == 'f')) {
        fieldName.remove_prefix(1);
    }
    std::string name(fieldName);
    if (!name.empty() && name.front() >= 'A' && name.front() <= 'Z') {
        name.front() = static_cast<char>(name.front() - 'A' + 'a');
    }
    return name;
}

std::unique_ptr<Json::TJSONObject> ObjectToJson(TMappedObject& object) {
    auto json = std::make_unique<Json::TJSONObject>();
    for (const TFieldRef& field : object.Fields()) {
        std::unique_ptr<Json::TJSONValue> value;
        switch (field.Kind) {
            case TFieldKind::Boolean:
                value = std::make_unique<Json::TJSONBool>(*static_cast<bool*>(field.Field));
                break;
            case TFieldKind::Integer:
                value = std::make_unique<Json::TJSONNumber>(
                    int64_t{*static_cast<int32_t*>(field.Field)});
                break;
            case TFieldKind::Text:
                value =
                    std::make_unique<Json::TJSONString>(*static_cast<std::string*>(field.Field));
                break;
            case TFieldKind::DateTime:
                value = std::make_unique<Json::TJSONString>(
                    IsoUtc(*static_cast<Text::TDateTime*>(field.Field)));
                break;
            case TFieldKind::Models: {
                auto array = std::make_unique<Json::TJSONArray>();
                for (auto& model : *static_cast<TArrayModel*>(field.Field)) {
                    if (model) {
                        array->Add(ObjectToJson(*model));
                    } else {
                        // An empty slot is written as null, so the records after it keep their
                        // positions in the array.
                        array->Add(std::make_unique<Json::TJSONNull>());
                    }
                }
                value = std::move(array);
                break;
            }
        }
        json->AddPair(MemberNameOf(field.Name), std::move(value));
    }
    return json;
}

std::string TMappedObject::ToJsonString() { return ObjectToJson(*this)->ToJSON(); }

void FillFromJson(TMappedObject& object, const Json::TJSONObject& json) {
    // The table is built once, before any member is written. For TController this also settles the
    // default data type, so a dataType member overwrites the default and is not replaced by it
    // later.
    const std::vector<TFieldRef> fields = object.Fields();
    // Members are applied in JSON order, so a name that occurs twice is applied twice, and if one
    // throws, the members before it stay written.
    for (size_t i = 0; i < json.Count(); ++i) {
        const Json::TJSONPair& pair = json.Pairs(i);
        for (const TFieldRef& field : fields) {
            std::string_view declared(field.Name);
            // "timestamp" matches "FTimeStamp" once the F is cut off; a field must be declared
            // with that prefix to be filled.
            if (!declared.empty() && (declared.front() == 'F' || declared.front() == 'f') &&
                Text::SameTextAscii(declared.substr(1), pair.Name)) {
                FillField(field, pair.Value);
                break;
            }
        }
    }
}

}  // namespace Kelvoro
