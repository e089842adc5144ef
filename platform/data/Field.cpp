#include "data/Field.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "data/DatabaseError.h"
#include "data/MemTable.h"
#include "text/ConvertErrors.h"
#include "text/Exception.h"
#include "text/Text.h"

namespace Data {

namespace {

bool IsAscii(std::string_view s) {
    for (unsigned char c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

std::string FloatText(double value) {
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

// Rounds half to even, as the integer conversion of a float field does; out of range raises.
int32_t RoundToInt32(double value) {
    double r = std::nearbyint(value);
    if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
        throw Sys::InvalidInteger(FloatText(value));
    return static_cast<int32_t>(r);
}

}  // namespace

TField::TField(TFDMemTable& table, int index, std::string name, TFieldType dataType, int size)
    : FTable(table), FIndex(index), FName(std::move(name)), FDataType(dataType), FSize(size) {}

const TFieldValue& TField::Value() const { return FTable.ActiveValue(FIndex); }

void TField::Assign(TFieldValue value) { FTable.SetActiveValue(FIndex, std::move(value)); }

std::string TField::ValueText(const TFieldValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) {
        return IsAscii(*s) ? *s : Text::AnsiToUtf8(*s);
    }
    if (const auto* i = std::get_if<int32_t>(&value)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&value)) return FloatText(*d);
    return {};
}

bool TField::IsNull() const { return std::holds_alternative<std::monostate>(Value()); }

std::string TField::AsString() const { return ValueText(Value()); }

int32_t TField::AsInteger() const {
    const TFieldValue& v = Value();
    if (const auto* i = std::get_if<int32_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return RoundToInt32(*d);
    if (std::holds_alternative<std::string>(v)) {
        std::string text = ValueText(v);
        int32_t out = 0;
        if (!Text::TryStrToInt(text, out)) throw Sys::InvalidInteger(text);
        return out;
    }
    return 0;
}

double TField::AsFloat() const {
    const TFieldValue& v = Value();
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<int32_t>(&v)) return *i;
    if (std::holds_alternative<std::string>(v)) {
        std::string text = ValueText(v);
        double out = 0;
        if (!Text::TryStrToFloat(text, out)) throw Sys::InvalidFloat(text);
        return out;
    }
    return 0;
}

void TField::Clear() { Assign(std::monostate{}); }

void TField::SetAsString(const std::string& utf8) { SetAsString(std::string(utf8)); }

void TField::SetAsString(std::string&& utf8) {
    switch (FDataType) {
        case TFieldType::Integer: {
            if (utf8.empty()) return Clear();
            int32_t out = 0;
            if (!Text::TryStrToInt(utf8, out)) throw Sys::InvalidInteger(utf8);
            return Assign(out);
        }
        case TFieldType::Float: {
            if (utf8.empty()) return Clear();
            double out = 0;
            if (!Text::TryStrToFloat(utf8, out)) throw Sys::InvalidFloat(utf8);
            return Assign(out);
        }
        default: {
            // Windows-1252 holds one byte per character, so the cut is a byte count.
            std::string ansi = IsAscii(utf8) ? std::move(utf8) : Text::Utf8ToAnsi(utf8);
            if (FSize > 0 && ansi.size() > static_cast<size_t>(FSize))
                ansi.resize(static_cast<size_t>(FSize));
            return Assign(std::move(ansi));
        }
    }
}

void TField::SetAsInteger(int32_t value) {
    switch (FDataType) {
        case TFieldType::Integer: return Assign(value);
        case TFieldType::Float: return Assign(static_cast<double>(value));
        default: return SetAsString(std::to_string(value));
    }
}

void TField::SetAsFloat(double value) {
    switch (FDataType) {
        case TFieldType::Integer: return Assign(RoundToInt32(value));
        case TFieldType::Float: return Assign(value);
        default: return SetAsString(FloatText(value));
    }
}

}  // namespace Data
