#pragma once
// One named parameter: a type, a direction and a value that may be null.
#include <cstdint>
#include <string>
#include <variant>

#include "data/FieldType.h"

namespace Data {

enum class TParamType { Unknown, Input, Output, InputOutput, Result };

// null, UTF-8 text, or a 32-bit integer.
using TParamValue = std::variant<std::monostate, std::string, int32_t>;

class TParam {
public:
    TParam(std::string name, TFieldType dataType, TParamType paramType)
        : FName(std::move(name)), FDataType(dataType), FParamType(paramType) {}

    const std::string& Name() const { return FName; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType value) { FDataType = value; }
    TParamType ParamType() const { return FParamType; }
    void SetParamType(TParamType value) { FParamType = value; }

    bool IsNull() const { return std::holds_alternative<std::monostate>(FValue); }
    void Clear() { FValue = std::monostate{}; }
    const TParamValue& Value() const { return FValue; }
    void SetValue(TParamValue value) { FValue = std::move(value); }

    // A text value makes a parameter of no text type a String one; an integer value makes
    // it an Integer one.
    void SetAsString(std::string value);
    void SetAsInteger(int32_t value);
    std::string AsString() const { return Text(); }
    // 0 for null; text that is no 32-bit integer raises Sys::EConvertError.
    int32_t AsInteger() const;
    // The value as text: texts as they are, integers in decimal, null as "".
    std::string Text() const;

private:
    std::string FName;
    TFieldType FDataType;
    TParamType FParamType;
    TParamValue FValue;
};

}  // namespace Data
