/*
 * Implements a tree of JSON values that own their children: writing, cloning, comparing and
 * looking up by path. Work on a tree switches on FKind and calls itself for the children, so deep
 * nesting costs stack. Numbers stay as text and are converted only when a caller asks for a value.
 * The typed getters share one route: resolve the path with FindValue, check the kind of the node
 * found, then convert its text, throwing when a step fails.
 */
#include "json/Json.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "text/ConvertErrors.h"
#include "text/Text.h"
#include "text/Utf8.h"

namespace Json {

namespace {

// These casts check nothing at run time. Test FKind first: a cast to the wrong class is undefined
// behaviour.
const TJSONNumber& AsNumber(const TJSONValue& v) { return static_cast<const TJSONNumber&>(v); }
const TJSONString& AsString(const TJSONValue& v) { return static_cast<const TJSONString&>(v); }
const TJSONArray& AsArrayRef(const TJSONValue& v) { return static_cast<const TJSONArray&>(v); }
const TJSONObject& AsObjectRef(const TJSONValue& v) { return static_cast<const TJSONObject&>(v); }

constexpr char kHex[] = "0123456789ABCDEF";

void AppendEscapedUnit(std::string& out, unsigned unit) {
    const char escape[6] = {'\\',
                            'u',
                            kHex[(unit >> 12) & 0xF],
                            kHex[(unit >> 8) & 0xF],
                            kHex[(unit >> 4) & 0xF],
                            kHex[unit & 0xF]};
    out.append(escape, sizeof escape);
}

// Whole numbers up to this many digits before the point are written out in full.
constexpr long kMaxPlainDigits = 309;

// The parts of a JSON number's text. False when the text is not one.
struct NumberParts {
    bool negative = false;
    std::string digits;  // significant digits, no leading or trailing zeros
    long point = 0;  // the decimal point sits after this many of `digits` (may be < 0 or > size)
};

// Reads sign, integer digits, fraction and exponent in that order and refuses leftover characters.
// "-12.50e1" gives negative, digits "125" and point 3 (two integer digits plus exponent 1). The
// sign is set but never cleared, so pass in a fresh NumberParts.
bool SplitNumber(std::string_view t, NumberParts& parts) {
    size_t i = 0;
    if (i < t.size() && t[i] == '-') {
        parts.negative = true;
        ++i;
    }
    const auto isDigit = [&](size_t k) { return k < t.size() && t[k] >= '0' && t[k] <= '9'; };
    if (!isDigit(i)) return false;
    std::string all;
    long intDigits = 0;
    while (isDigit(i)) {
        all.push_back(t[i++]);
        ++intDigits;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (!isDigit(i)) return false;
        while (isDigit(i)) all.push_back(t[i++]);
    }
    long exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) expNegative = t[i++] == '-';
        if (!isDigit(i)) return false;
        while (isDigit(i)) {
            if (exponent < 100000000)  // far beyond any double; keeps the sum from overflowing
                exponent = exponent * 10 + (t[i] - '0');
            ++i;
        }
        if (expNegative) exponent = -exponent;
    }
    if (i != t.size()) return false;
    // Each leading zero removed moves the point one place left, while trailing zeros do not affect
    // it. "0.05" collects "005" and ends as digits "5" with point 1 + 0 - 2 = -1. A zero loses all
    // its digits, which NumberValue tests for.
    size_t lead = 0;
    while (lead < all.size() && all[lead] == '0') ++lead;
    size_t end = all.size();
    while (end > lead && all[end - 1] == '0') --end;
    parts.digits = all.substr(lead, end - lead);
    parts.point = intDigits + exponent - static_cast<long>(lead);
    return true;
}

// "The text of a number": decimal notation, no fractional part when whole.
std::string NumberValue(const std::string& text) {
    NumberParts p;
    // Text that is not a number is handed back unchanged, so the caller gets no error here.
    if (!SplitNumber(text, p)) return text;
    if (p.digits.empty()) return "0";  // any spelling of zero, "-0" included
    const long size = static_cast<long>(p.digits.size());
    // No digit lies behind the point, so the number is whole. "1.5e3" has digits "15" and point 4:
    // two zeros are appended, giving "1500". The upper limit keeps a short text such as
    // "1e99999999" from asking for that many zeros.
    if (p.point >= size && p.point <= kMaxPlainDigits) {
        // Whole: exact, so large integer literals keep every digit.
        std::string out = p.negative ? "-" : "";
        out += p.digits;
        out.append(static_cast<size_t>(p.point - size), '0');
        return out;
    }
    // A fraction: the shortest form that reads back as the same double.
    double d = 0;
    // SplitNumber has accepted the whole text, so where parsing ended does not matter; ec still
    // reports a value outside the range of a double.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    (void)end;
    char buffer[400];
    std::to_chars_result r;
    if (ec == std::errc() && std::isfinite(d)) {
        const double magnitude = std::fabs(d);
        // Inside this range the notation is fixed, so "2.50" becomes "2.5". Outside it to_chars
        // picks the shorter notation, and "1e-9" becomes "1e-09".
        const bool plain = magnitude == 0 || (magnitude >= 1e-7 && magnitude < 1e21);
        r = plain ? std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed)
                  : std::to_chars(buffer, buffer + sizeof buffer, d);
        if (r.ec == std::errc()) {
            std::string out(buffer, r.ptr);
            if (out == "-0") out = "0";
            return out;
        }
    }
    // Reached when a double cannot hold the value, as with "1e400": the original text is better
    // than an infinity.
    return text;
}

}  // namespace

// ---- values ------------------------------------------------------------------------------

const char* TJSONValue::ClassName() const noexcept {
    switch (FKind) {
        case TJSONKind::Null: return "TJSONNull";
        case TJSONKind::False: return "TJSONFalse";
        case TJSONKind::True: return "TJSONTrue";
        case TJSONKind::Number: return "TJSONNumber";
        case TJSONKind::String: return "TJSONString";
        case TJSONKind::Array: return "TJSONArray";
        case TJSONKind::Object: return "TJSONObject";
    }
    return "TJSONValue";
}

TJSONNumber::TJSONNumber(int64_t value)
    : TJSONValue(TJSONKind::Number), FText(std::to_string(value)) {}

std::unique_ptr<TJSONValue> TJSONArray::Remove(size_t index) {
    // An index past the end changes nothing. Otherwise the caller becomes the owner and later
    // items move down by one, so a loop that removes while counting up must not advance after a
    // removal.
    if (index >= FItems.size()) return nullptr;
    std::unique_ptr<TJSONValue> item = std::move(FItems[index]);
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
    return item;
}

const TJSONValue* TJSONObject::GetValue(std::string_view name) const {
    // A linear search by exact bytes. AddPair does not look for an existing name, so duplicates
    // can occur; the first one wins here.
    for (const TJSONPair& pair : FMembers)
        if (pair.Name == name) return pair.Value.get();
    return nullptr;
}

TJSONValue* TJSONObject::GetValue(std::string_view name) {
    // The cast to const selects the overload above; without it this method would call itself
    // without end. Dropping const from the result is sound because the object itself is not const
    // here.
    return const_cast<TJSONValue*>(static_cast<const TJSONObject*>(this)->GetValue(name));
}

void TJSONObject::AddPair(std::string name, std::unique_ptr<TJSONValue> value) {
    // Appends at the end, and that order is what WriteJSON writes and Equals compares. The value
    // must not be null: writing, cloning and comparing follow the pointer without a test.
    FMembers.push_back(TJSONPair{std::move(name), std::move(value)});
}

std::unique_ptr<TJSONValue> TJSONObject::RemovePair(std::string_view name) {
    for (auto it = FMembers.begin(); it != FMembers.end(); ++it) {
        if (it->Name == name) {
            // Taken out before the erase, which destroys the pair. With duplicate names only the
            // first goes, and the next becomes the one GetValue finds.
            std::unique_ptr<TJSONValue> value = std::move(it->Value);
            FMembers.erase(it);
            return value;
        }
    }
    return nullptr;
}

// ---- writing -----------------------------------------------------------------------------

void WriteString(std::string& out, std::string_view utf8) {
    // Output between the quotes is pure ASCII. The loop alternates between copying a plain run and
    // escaping the single character that ended it.
    out.push_back('"');
    size_t pos = 0;
    while (pos < utf8.size()) {
        // Copy the run that needs no escape in one go.
        size_t run = pos;
        while (run < utf8.size()) {
            const unsigned char c = static_cast<unsigned char>(utf8[run]);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '/') break;
            ++run;
        }
        out.append(utf8.data() + pos, run - pos);
        pos = run;
        if (pos == utf8.size()) break;
        const unsigned char c = static_cast<unsigned char>(utf8[pos]);
        if (c < 0x80) {
            ++pos;
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '/': out += "\\/"; break;
                case '\b': out += "\\b"; break;
                case '\t': out += "\\t"; break;
                case '\n': out += "\\n"; break;
                case '\f': out += "\\f"; break;
                case '\r': out += "\\r"; break;
                default: AppendEscapedUnit(out, c); break;
            }
            continue;
        }
        char32_t cp;
        // The loop counts on DecodeUtf8 to move pos forward, on failure as well; otherwise it
        // would not end.
        if (!Text::DecodeUtf8(utf8, pos, cp)) {
            out.push_back('?');  // a malformed byte: the output stays ASCII and valid
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            AppendEscapedUnit(out, 0xD800 + (cp >> 10));
            AppendEscapedUnit(out, 0xDC00 + (cp & 0x3FF));
        } else {
            AppendEscapedUnit(out, cp);
        }
    }
    out.push_back('"');
}

// Appends to the caller's buffer, so nested values build no strings of their own. A number goes
// out exactly as stored: "1.50" stays "1.50" here, while Value() gives "1.5".
void TJSONValue::WriteJSON(std::string& out) const {
    switch (FKind) {
        case TJSONKind::Null: out += "null"; break;
        case TJSONKind::False: out += "false"; break;
        case TJSONKind::True: out += "true"; break;
        case TJSONKind::Number: out += AsNumber(*this).Text(); break;
        case TJSONKind::String: WriteString(out, AsString(*this).Text()); break;
        case TJSONKind::Array: {
            const TJSONArray& a = AsArrayRef(*this);
            out.push_back('[');
            for (size_t i = 0; i < a.Count(); ++i) {
                if (i > 0) out.push_back(',');
                a.Items(i).WriteJSON(out);
            }
            out.push_back(']');
            break;
        }
        case TJSONKind::Object: {
            const TJSONObject& o = AsObjectRef(*this);
            out.push_back('{');
            for (size_t i = 0; i < o.Count(); ++i) {
                if (i > 0) out.push_back(',');
                const TJSONPair& pair = o.Pairs(i);
                WriteString(out, pair.Name);
                out.push_back(':');
                pair.Value->WriteJSON(out);
            }
            out.push_back('}');
            break;
        }
    }
}

std::string TJSONValue::ToJSON() const {
    std::string out;
    WriteJSON(out);
    return out;
}

std::string TJSONValue::Value() const {
    switch (FKind) {
        case TJSONKind::Null: return "null";
        case TJSONKind::False: return "false";
        case TJSONKind::True: return "true";
        case TJSONKind::Number: return NumberValue(AsNumber(*this).Text());
        case TJSONKind::String: return AsString(*this).Text();
        // An array or object looks the same as an empty string here; check the kind to tell them
        // apart.
        case TJSONKind::Array:
        case TJSONKind::Object: return std::string();
    }
    return std::string();
}

// ---- copying and comparing ---------------------------------------------------------------

std::unique_ptr<TJSONValue> TJSONValue::Clone() const {
    // A deep copy: the new tree shares no node with the old one, so either can be changed or
    // destroyed alone. Numbers are copied as text and keep their spelling.
    switch (FKind) {
        case TJSONKind::Null: return std::make_unique<TJSONNull>();
        case TJSONKind::False: return std::make_unique<TJSONBool>(false);
        case TJSONKind::True: return std::make_unique<TJSONBool>(true);
        case TJSONKind::Number: return std::make_unique<TJSONNumber>(AsNumber(*this).Text());
        case TJSONKind::String: return std::make_unique<TJSONString>(AsString(*this).Text());
        case TJSONKind::Array: {
            const TJSONArray& a = AsArrayRef(*this);
            auto copy = std::make_unique<TJSONArray>();
            copy->Reserve(a.Count());
            for (size_t i = 0; i < a.Count(); ++i) copy->Add(a.Items(i).Clone());
            return copy;
        }
        case TJSONKind::Object: {
            const TJSONObject& o = AsObjectRef(*this);
            auto copy = std::make_unique<TJSONObject>();
            copy->Reserve(o.Count());
            for (size_t i = 0; i < o.Count(); ++i)
                copy->AddPair(o.Pairs(i).Name, o.Pairs(i).Value->Clone());
            return copy;
        }
    }
    return nullptr;
}

// Compares spelling and order, not meaning: the numbers 1 and 1.0 differ, and so do objects
// holding the same members in another order.
bool TJSONValue::Equals(const TJSONValue& other) const {
    if (FKind != other.FKind) return false;
    switch (FKind) {
        case TJSONKind::Null:
        case TJSONKind::False:
        // True and False are separate kinds, so equal kinds already mean equal values.
        case TJSONKind::True: return true;
        case TJSONKind::Number: return AsNumber(*this).Text() == AsNumber(other).Text();
        case TJSONKind::String: return AsString(*this).Text() == AsString(other).Text();
        case TJSONKind::Array: {
            const TJSONArray& a = AsArrayRef(*this);
            const TJSONArray& b = AsArrayRef(other);
            if (a.Count() != b.Count()) return false;
            for (size_t i = 0; i < a.Count(); ++i)
                if (!a.Items(i).Equals(b.Items(i))) return false;
            return true;
        }
        case TJSONKind::Object: {
            const TJSONObject& a = AsObjectRef(*this);
            const TJSONObject& b = AsObjectRef(other);
            if (a.Count() != b.Count()) return false;
            for (size_t i = 0; i < a.Count(); ++i)
                if (a.Pairs(i).Name != b.Pairs(i).Name ||
                    !a.Pairs(i).Value->Equals(*b.Pairs(i).Value))
                    return false;
            return true;
        }
    }
    return false;
}

// ---- paths -------------------------------------------------------------------------------

namespace {

// A malformed path gets its own exception type, apart from the EJSONException that Found throws
// for a path that leads nowhere.
[[noreturn]] void BadPath(std::string_view path, const char* why) {
    throw EJSONPathException("Invalid JSON path '" + std::string(path) + "': " + why);
}

}  // namespace

const TJSONValue* TJSONValue::FindValue(std::string_view path) const {
    // The whole path is checked even after a step finds nothing, so a malformed path always
    // fails the same way.
    const TJSONValue* current = this;
    size_t pos = 0;
    bool first = true;
    while (pos < path.size()) {
        if (path[pos] == '[') {
            // The first ']' ends the step even inside quotes, so a name holding ']' cannot be
            // reached this way.
            const size_t close = path.find(']', pos);
            if (close == std::string_view::npos) BadPath(path, "unclosed '['");
            const std::string_view inside = path.substr(pos + 1, close - pos - 1);
            pos = close + 1;
            // The length test keeps a lone quote from counting as both the opening and the closing
            // one. [""] passes and looks up the empty name.
            if (inside.size() >= 2 && (inside.front() == '"' || inside.front() == '\'') &&
                inside.back() == inside.front()) {
                // ["name"]: a member whose name may hold '.' or '['
                const TJSONObject* o = AsObject(current);
                current = o ? o->GetValue(inside.substr(1, inside.size() - 2)) : nullptr;
            } else {
                if (inside.empty()) BadPath(path, "empty index");
                size_t index = 0;
                bool overflow = false;
                for (char c : inside) {
                    if (c < '0' || c > '9') BadPath(path, "index is not a number");
                    // Up to this limit, ten times the index plus nine still fits in size_t. A
                    // larger index sets a flag instead of leaving the loop, so the characters
                    // after it are still checked; it then counts as out of range, not as
                    // malformed.
                    if (index > (SIZE_MAX - 9) / 10)
                        overflow = true;
                    else
                        index = index * 10 + static_cast<size_t>(c - '0');
                }
                const TJSONArray* a = AsArray(current);
                current = (a && !overflow && index < a->Count()) ? &a->Items(index) : nullptr;
            }
        } else {
            // Names after the first step need a dot, while '[' follows directly: "items[1].name"
            // takes three steps. A leading, trailing or doubled dot leaves nothing to read and
            // ends in "empty name".
            if (!first) {
                if (path[pos] != '.') BadPath(path, "expected '.' or '['");
                ++pos;
            }
            size_t end = pos;
            while (end < path.size() && path[end] != '.' && path[end] != '[') ++end;
            if (end == pos) BadPath(path, "empty name");
            const TJSONObject* o = AsObject(current);
            current = o ? o->GetValue(path.substr(pos, end - pos)) : nullptr;
            pos = end;
        }
        first = false;
    }
    return current;
}

namespace {

const TJSONValue& Found(const TJSONValue& root, std::string_view path) {
    const TJSONValue* v = root.FindValue(path);
    // Only a missing node fails here. A JSON null that is present counts as found, and each getter
    // decides what to do with it.
    if (!v) throw EJSONException("Value '" + std::string(path) + "' not found");
    return *v;
}

[[noreturn]] void NotSupported(const TJSONValue& v, const char* type) {
    throw EJSONException(Sys::UnsupportedConversionText(v.ClassName(), type));
}

bool IsText(const TJSONValue& v) {
    return v.Kind() == TJSONKind::String || v.Kind() == TJSONKind::Number;
}

// Treats whatever is not a string as a number, so call it only after IsText has said yes.
const std::string& TextOf(const TJSONValue& v) {
    return v.Kind() == TJSONKind::String ? AsString(v).Text() : AsNumber(v).Text();
}

bool IsBoolean(const TJSONValue& v) {
    return v.Kind() == TJSONKind::True || v.Kind() == TJSONKind::False;
}

}  // namespace

std::string TJSONValue::GetString(std::string_view path) const {
    const TJSONValue& v = Found(*this, path);
    // A number comes back as it was written, without the tidying that Value() does.
    if (IsText(v)) return TextOf(v);
    switch (v.Kind()) {
        case TJSONKind::True: return "true";
        case TJSONKind::False: return "false";
        // Null reads as an empty string here, whereas Value() gives "null".
        case TJSONKind::Null: return std::string();
        default: NotSupported(v, "string");
    }
}

int32_t TJSONValue::GetInteger(std::string_view path) const {
    const TJSONValue& v = Found(*this, path);
    // Booleans are settled before the text check, since they hold no text to parse.
    if (IsBoolean(v)) return v.Kind() == TJSONKind::True ? 1 : 0;
    if (!IsText(v)) NotSupported(v, "Integer");
    int32_t out = 0;
    // Strings and numbers take the same path through their text, so a quoted number is read by the
    // same rules as a bare one. Text that does not convert throws instead of giving 0.
    if (!Text::TryStrToInt(TextOf(v), out)) throw Sys::InvalidInteger(TextOf(v));
    return out;
}

double TJSONValue::GetFloat(std::string_view path) const {
    const TJSONValue& v = Found(*this, path);
    if (IsBoolean(v)) return v.Kind() == TJSONKind::True ? 1 : 0;
    // Null, arrays and objects end here; unlike GetString, the numeric getters have no default for
    // null.
    if (!IsText(v)) NotSupported(v, "Double");
    double out = 0;
    if (!Text::TryStrToFloat(TextOf(v), out)) throw Sys::InvalidFloat(TextOf(v));
    return out;
}

Text::TDateTime TJSONValue::GetDateTime(std::string_view path) const {
    const TJSONValue& v = Found(*this, path);
    if (IsBoolean(v)) return v.Kind() == TJSONKind::True ? 1 : 0;
    if (!IsText(v)) NotSupported(v, "TDateTime");
    Text::TDateTime out = 0;
    // A number's text is also read as ISO 8601, not taken as a ready TDateTime value.
    if (!Text::TryISO8601ToDate(TextOf(v), out)) throw Sys::InvalidDateTime(TextOf(v));
    return out;
}

// ---- downcasts ---------------------------------------------------------------------------

const TJSONObject* AsObject(const TJSONValue* v) noexcept {
    // Accepts null and answers null, both for no value and for another kind, so lookups can be
    // chained and tested once at the end.
    return v && v->IsObject() ? static_cast<const TJSONObject*>(v) : nullptr;
}
TJSONObject* AsObject(TJSONValue* v) noexcept {
    return v && v->IsObject() ? static_cast<TJSONObject*>(v) : nullptr;
}
const TJSONArray* AsArray(const TJSONValue* v) noexcept {
    return v && v->IsArray() ? static_cast<const TJSONArray*>(v) : nullptr;
}
TJSONArray* AsArray(TJSONValue* v) noexcept {
    return v && v->IsArray() ? static_cast<TJSONArray*>(v) : nullptr;
}

std::unique_ptr<TJSONObject> TakeObject(std::unique_ptr<TJSONValue>& v) noexcept {
    // On a mismatch v keeps its value, so the caller can go on to try TakeArray. On success v is
    // left null and the result is the sole owner.
    if (!v || !v->IsObject()) return nullptr;
    return std::unique_ptr<TJSONObject>(static_cast<TJSONObject*>(v.release()));
}

std::unique_ptr<TJSONArray> TakeArray(std::unique_ptr<TJSONValue>& v) noexcept {
    if (!v || !v->IsArray()) return nullptr;
    // release() gives up ownership without deleting, so the array never has two owners.
    return std::unique_ptr<TJSONArray>(static_cast<TJSONArray*>(v.release()));
}

}  // namespace Json
