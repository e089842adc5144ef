/*
 * Converts a parameter's value between text and integer on reading, while the setters adjust the
 * declared type to suit the value stored.
 */
#include "data/Param.h"

#include "text/Text.h"

namespace Data {

void TParam::SetAsString(std::string value) {
    // A WideString parameter keeps its type; an Unknown, Integer or Float one becomes String.
    if (FDataType != TFieldType::String && FDataType != TFieldType::WideString)
        FDataType = TFieldType::String;
    FValue = std::move(value);
}

void TParam::SetAsInteger(int32_t value) {
    FDataType = TFieldType::Integer;
    FValue = value;
}

int32_t TParam::AsInteger() const {
    if (const auto* i = std::get_if<int32_t>(&FValue)) return *i;
    if (const auto* s = std::get_if<std::string>(&FValue)) return Text::StrToInt(*s);
    return 0;
}

std::string TParam::Text() const {
    if (const auto* s = std::get_if<std::string>(&FValue)) return *s;
    if (const auto* i = std::get_if<int32_t>(&FValue)) return std::to_string(*i);
    return {};
}

}  // namespace Data
