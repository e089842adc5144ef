#pragma once
// JSON values: objects keep their members in order (a name may occur twice; lookup by exact
// name takes the first), numbers keep the text they were written with, strings hold UTF-8.
//
// A value that heads a document owns the document's arena (JsonArena.h); the values, arrays
// and texts inside it are views into that arena and go with it. Deleting the head releases the
// whole document at once. A value taken out of a container (Remove, RemovePair) is a handle
// onto the same arena: it stays valid only while the document it came from lives.
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "text/DateTime.h"
#include "text/Exception.h"

namespace Json {

QUORVEL_EXCEPTION(EJSONException, Sys::Exception);      // wrong kind, missing value, ...
QUORVEL_EXCEPTION(EJSONPathException, EJSONException);  // a malformed path

enum class TJSONKind : std::uint8_t { Null, False, True, Number, String, Array, Object };

class TJSONArena;
struct TJSONPair;
namespace Detail {
struct TNodeAccess;
}

class TJSONValue {
public:
    TJSONValue(const TJSONValue&) = delete;
    TJSONValue& operator=(const TJSONValue&) = delete;
    ~TJSONValue();
    // `delete` through any value pointer, whatever the value's kind.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    void operator delete(TJSONValue* p, std::destroying_delete_t) noexcept;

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

    // The text of a string or a number exactly as it stands, "true", "false", "" for null;
    // empty for an object or an array. A view into the document (or a literal).
    std::string_view TextView() const noexcept;

    // An independent deep copy, heading a document of its own.
    std::unique_ptr<TJSONValue> Clone() const;

    // Path lookup: "a.b" steps into objects, "[n]" into arrays ("a[0].b"); a plain name is the
    // first member of exactly that name. nullptr when not found; EJSONPathException when the
    // path is malformed (empty segment, leading ".", unclosed "[", a non-numeric index).
    const TJSONValue* FindValue(std::string_view path) const;

    // Typed reads of the value at a path, as result-set accessors need them. Not found:
    // EJSONException "Value '<path>' not found". Wrong kind: EJSONException
    // "Conversion from <ClassName()> to <type> is not supported". Bad text, or a number out of
    // the type's range: Sys::EConvertError ("'<text>' is not a valid integer value", "...
    // floating point value", a date error).
    std::string GetString(std::string_view path) const;        // numbers exactly as written
    int32_t GetInteger(std::string_view path) const;           // true/false -> 1/0
    double GetFloat(std::string_view path) const;              // '.' separator always
    Text::TDateTime GetDateTime(std::string_view path) const;  // ISO 8601, into UTC

    bool Equals(const TJSONValue& other) const;  // same kind, texts, order and members

protected:
    explicit TJSONValue(TJSONKind kind) noexcept : FKind(kind) {}
    // A standalone value with a text of its own (a number or a string).
    TJSONValue(TJSONKind kind, std::string_view text);

    // Containers: the array of slots, created or enlarged in the value's arena.
    TJSONArena& Arena();
    void Reserve(std::size_t n, std::size_t slotSize);
    std::size_t Capacity() const noexcept;
    // Moves `value` into `slot` (storage of this container): a value heading a document hands
    // its arena over; a value of another document that lives on is copied.
    void Adopt(TJSONValue* slot, std::unique_ptr<TJSONValue> value);
    // A handle onto `slot`'s value, for a value taken out of this container.
    std::unique_ptr<TJSONValue> Detach(const TJSONValue& slot) const;

    // A copy of the node's fields only (the arrays and texts are shared).
    struct TCopyTag {};
    TJSONValue(const TJSONValue& other, TCopyTag) noexcept;

    const void* FData = nullptr;   // text, element or member array
    TJSONArena* FArena = nullptr;  // the arena FData lives in (none for literals)
    std::uint32_t FCount = 0;      // text length, element or member count
    TJSONKind FKind;
    std::uint8_t FFlags = 0;

private:
    friend struct Detail::TNodeAccess;
    friend struct TJSONPair;
};

class TJSONNull final : public TJSONValue {
public:
    TJSONNull() noexcept : TJSONValue(TJSONKind::Null) {}
};

class TJSONBool final : public TJSONValue {
public:
    explicit TJSONBool(bool value) noexcept
        : TJSONValue(value ? TJSONKind::True : TJSONKind::False) {}
};

class TJSONNumber final : public TJSONValue {
public:
    // `text` is a JSON number as written ("12.50", "2E2").
    explicit TJSONNumber(std::string_view text) : TJSONValue(TJSONKind::Number, text) {}
    explicit TJSONNumber(int64_t value);
    std::string_view Text() const noexcept { return {static_cast<const char*>(FData), FCount}; }
};

class TJSONString final : public TJSONValue {
public:
    explicit TJSONString(std::string_view utf8) : TJSONValue(TJSONKind::String, utf8) {}
    std::string_view Text() const noexcept { return {static_cast<const char*>(FData), FCount}; }
};

class TJSONArray final : public TJSONValue {
public:
    TJSONArray() noexcept : TJSONValue(TJSONKind::Array) {}
    size_t Count() const noexcept { return FCount; }
    // Bounds-checked: Sys::EListError past the end.
    const TJSONValue& Items(size_t index) const;
    TJSONValue& Items(size_t index);
    void Add(std::unique_ptr<TJSONValue> value);
    // Takes element `index` out (a handle onto this document); nullptr past the end.
    std::unique_ptr<TJSONValue> Remove(size_t index);
    void Reserve(size_t n);

private:
    TJSONValue* Slots() const noexcept {
        return static_cast<TJSONValue*>(const_cast<void*>(FData));
    }
};

struct TJSONPair {
    std::string_view Name;
    TJSONValue Value;

private:
    friend struct Detail::TNodeAccess;
    friend class TJSONValue;
    friend class TJSONObject;
    TJSONPair(std::string_view name, const TJSONValue& value) noexcept
        : Name(name),
          Value(value, TJSONValue::TCopyTag{}) {
    }  // A member whose value's fields are still to be set, made in place by the parser.
    TJSONPair(std::string_view name, TJSONKind kind) noexcept : Name(name), Value(kind) {}
};

class TJSONObject final : public TJSONValue {
public:
    TJSONObject() noexcept : TJSONValue(TJSONKind::Object) {}
    size_t Count() const noexcept { return FCount; }
    // Bounds-checked: Sys::EListError past the end.
    const TJSONPair& Pairs(size_t index) const;
    // All members in order, for walks that check their bounds once.
    std::span<const TJSONPair> AllPairs() const noexcept { return {Members(), FCount}; }
    // The first member of exactly that name, or nullptr.
    const TJSONValue* GetValue(std::string_view name) const;
    TJSONValue* GetValue(std::string_view name);
    // Appends at the end; an existing member of the same name stays.
    void AddPair(std::string_view name, std::unique_ptr<TJSONValue> value);
    // Removes the first member of exactly that name; returns its value (a handle onto this
    // document), or nullptr.
    std::unique_ptr<TJSONValue> RemovePair(std::string_view name);
    void Reserve(size_t n);

private:
    TJSONPair* Members() const noexcept {
        return static_cast<TJSONPair*>(const_cast<void*>(FData));
    }
};

static_assert(sizeof(TJSONObject) == sizeof(TJSONValue) &&
              sizeof(TJSONArray) == sizeof(TJSONValue) &&
              sizeof(TJSONString) == sizeof(TJSONValue) &&
              sizeof(TJSONNumber) == sizeof(TJSONValue));

// Downcasts that check the kind first: nullptr when `v` is null or of another kind.
const TJSONObject* AsObject(const TJSONValue* v) noexcept;
TJSONObject* AsObject(TJSONValue* v) noexcept;
const TJSONArray* AsArray(const TJSONValue* v) noexcept;
TJSONArray* AsArray(TJSONValue* v) noexcept;
// Takes ownership when the kind fits; otherwise returns nullptr and leaves `v` as it was.
std::unique_ptr<TJSONObject> TakeObject(std::unique_ptr<TJSONValue>& v) noexcept;
std::unique_ptr<TJSONArray> TakeArray(std::unique_ptr<TJSONValue>& v) noexcept;

}  // namespace Json
