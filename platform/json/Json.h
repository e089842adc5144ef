#pragma once
// JSON values: objects keep their members in order (a name may occur twice; lookup by exact
// name takes the first), numbers keep the text they were written with, strings hold UTF-8.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/DateTime.h"
#include "text/Exception.h"

namespace Json {

QUORVEL_EXCEPTION(EJSONException, Sys::Exception);      // wrong kind, missing value, ...
QUORVEL_EXCEPTION(EJSONPathException, EJSONException);  // a malformed path

enum class TJSONKind { Null, False, True, Number, String, Array, Object };

class TJSONValue {
public:
    virtual ~TJSONValue() = default;

    // Values come and go by the hundred thousand with every large reply; they are carved from
    // per-thread blocks of equal-sized slots instead of one heap allocation each.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    TJSONKind Kind() const noexcept { return FKind; }
    bool IsObject() const noexcept { return FKind == TJSONKind::Object; }
    bool IsArray() const noexcept { return FKind == TJSONKind::Array; }
    // "TJSONObject", "TJSONArray", "TJSONString", "TJSONNumber", "TJSONTrue", "TJSONFalse",
    // "TJSONNull": the kind named in conversion errors.
    const char* ClassName() const noexcept;

    // Compact JSON text, 7-bit ASCII: \" \\ \/ \b \t \n \f \r, every other character below 32
    // or above 127 as \u with four upper-case hex digits (UTF-16 units).
    std::string ToJSON() const;
    void WriteJSON(std::string& out) const;  // appends ToJSON()

    // "The text of a value": a string's characters; a number in decimal notation with no
    // fractional part when whole (200, 200.0 and 2E2 give "200"); "true", "false", "null";
    // an object or an array gives "".
    std::string Value() const;

    // An independent deep copy.
    std::unique_ptr<TJSONValue> Clone() const;

    // Path lookup: "a.b" steps into objects, "[n]" into arrays ("a[0].b"); a plain name is the
    // first member of exactly that name. nullptr when not found; EJSONPathException when the
    // path is malformed (empty segment, leading ".", unclosed "[", a non-numeric index).
    const TJSONValue* FindValue(std::string_view path) const;

    // Typed reads of the value at a path, as result-set accessors need them. Not found:
    // EJSONException "Value '<path>' not found". Wrong kind: EJSONException
    // "Conversion from <ClassName()> to <type> is not supported". Bad text: Sys::EConvertError
    // ("'<text>' is not a valid integer value", "... floating point value", a date error).
    std::string GetString(std::string_view path) const;        // numbers exactly as written
    int32_t GetInteger(std::string_view path) const;           // true/false -> 1/0
    double GetFloat(std::string_view path) const;              // '.' separator always
    Text::TDateTime GetDateTime(std::string_view path) const;  // ISO 8601, into UTC

    bool Equals(const TJSONValue& other) const;  // same kind, texts, order and members

protected:
    explicit TJSONValue(TJSONKind kind) noexcept : FKind(kind) {}

private:
    TJSONKind FKind;
};

class TJSONNull final : public TJSONValue {
public:
    TJSONNull() noexcept : TJSONValue(TJSONKind::Null) {}
};

class TJSONBool final : public TJSONValue {
public:
    explicit TJSONBool(bool value) noexcept
        : TJSONValue(value ? TJSONKind::True : TJSONKind::False) {}
    bool AsBoolean() const noexcept { return Kind() == TJSONKind::True; }
};

class TJSONNumber final : public TJSONValue {
public:
    // `text` is a JSON number as written ("12.50", "2E2").
    explicit TJSONNumber(std::string text)
        : TJSONValue(TJSONKind::Number), FText(std::move(text)) {}
    explicit TJSONNumber(int64_t value);
    const std::string& Text() const noexcept { return FText; }

private:
    std::string FText;
};

class TJSONString final : public TJSONValue {
public:
    explicit TJSONString(std::string utf8)
        : TJSONValue(TJSONKind::String), FText(std::move(utf8)) {}
    const std::string& Text() const noexcept { return FText; }

private:
    std::string FText;
};

class TJSONArray final : public TJSONValue {
public:
    TJSONArray() noexcept : TJSONValue(TJSONKind::Array) {}
    size_t Count() const noexcept { return FItems.size(); }
    const TJSONValue& Items(size_t index) const { return *FItems.at(index); }
    TJSONValue& Items(size_t index) { return *FItems.at(index); }
    void Add(std::unique_ptr<TJSONValue> value) { FItems.push_back(std::move(value)); }
    std::unique_ptr<TJSONValue> Remove(size_t index);
    void Reserve(size_t n) { FItems.reserve(n); }

private:
    std::vector<std::unique_ptr<TJSONValue>> FItems;
};

struct TJSONPair {
    std::string Name;
    std::unique_ptr<TJSONValue> Value;
};

class TJSONObject final : public TJSONValue {
public:
    TJSONObject() noexcept : TJSONValue(TJSONKind::Object) {}
    size_t Count() const noexcept { return FMembers.size(); }
    const TJSONPair& Pairs(size_t index) const { return FMembers.at(index); }
    // The first member of exactly that name, or nullptr.
    const TJSONValue* GetValue(std::string_view name) const;
    TJSONValue* GetValue(std::string_view name);
    // Appends at the end; an existing member of the same name stays.
    void AddPair(std::string name, std::unique_ptr<TJSONValue> value);
    // Removes the first member of exactly that name; returns its value, or nullptr.
    std::unique_ptr<TJSONValue> RemovePair(std::string_view name);
    void Reserve(size_t n) { FMembers.reserve(n); }

private:
    std::vector<TJSONPair> FMembers;
};

// Nesting deeper than this (arrays and objects) is refused as "no value".
inline constexpr unsigned MaxDepth = 512;

// Parses UTF-8 text holding exactly one JSON value with optional whitespace around it.
// nullptr ("no value") for an empty text, a syntax error, an invalid escape or surrogate,
// a raw control character, more than one value, anything after the value, or nesting
// deeper than MaxDepth. Never throws for bad input.
std::unique_ptr<TJSONValue> ParseJSONValue(std::string_view utf8);

// Folds the text to ASCII (Text::FoldToAscii) and parses the result.
std::unique_ptr<TJSONValue> ParseFolded(std::string_view text);

// Appends `s` as a JSON string literal with the escapes of ToJSON().
void WriteString(std::string& out, std::string_view utf8);

// Downcasts that check the kind first: nullptr when `v` is null or of another kind.
const TJSONObject* AsObject(const TJSONValue* v) noexcept;
TJSONObject* AsObject(TJSONValue* v) noexcept;
const TJSONArray* AsArray(const TJSONValue* v) noexcept;
TJSONArray* AsArray(TJSONValue* v) noexcept;
// Takes ownership when the kind fits; otherwise returns nullptr and leaves `v` as it was.
std::unique_ptr<TJSONObject> TakeObject(std::unique_ptr<TJSONValue>& v) noexcept;
std::unique_ptr<TJSONArray> TakeArray(std::unique_ptr<TJSONValue>& v) noexcept;

}  // namespace Json
