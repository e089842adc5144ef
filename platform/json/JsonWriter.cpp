/*
 * Turns either a finished value tree or a series of writer calls into compact JSON text. The tree
 * route recurses through WriteJSON, with each child appending to the same string. The writer route
 * keeps a stack of flags for its open containers, from which Separate decides where commas go.
 * Both send names and strings through WriteString, but the tree takes its default for malformed
 * bytes while the writer passes the choice made at construction. Each Key must be followed by one
 * value.
 */
#include "json/JsonWriter.h"

#include "json/JsonValue.h"
#include "text/Utf8.h"

namespace Json {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char32_t kReplacement = 0xFFFD;

void AppendEscapedUnit(std::string& out, unsigned unit) {
    const char escape[6] = {'\\',
                            'u',
                            kHex[(unit >> 12) & 0xF],
                            kHex[(unit >> 8) & 0xF],
                            kHex[(unit >> 4) & 0xF],
                            kHex[unit & 0xF]};
    out.append(escape, sizeof escape);
}

}  // namespace

void WriteString(std::string& out, std::string_view utf8, TMalformedUtf8 malformed) {
    out.push_back('"');
    size_t pos = 0;
    while (pos < utf8.size()) {
        // Copy the run that needs no escape in one go.
        size_t run = pos;
        while (run < utf8.size()) {
            const unsigned char c = static_cast<unsigned char>(utf8[run]);
            // JSON demands no escape for 0x7F, so it stays in the run.
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '/') break;
            ++run;
        }
        out.append(utf8.data() + pos, run - pos);
        pos = run;
        // The run may have ended with the text, and then there is no byte left to read at pos.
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
        // Nothing else here moves pos for a non-ASCII byte, so the loop relies on DecodeUtf8 to
        // advance it, on failure too.
        if (!Text::DecodeUtf8(utf8, pos, cp)) {
            // A malformed byte: the output stays ASCII and valid either way.
            if (malformed == TMalformedUtf8::Question) {
                out.push_back('?');
                continue;
            }
            cp = kReplacement;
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

void TJSONValue::WriteJSON(std::string& out) const {
    switch (FKind) {
        case TJSONKind::Null: out += "null"; break;
        case TJSONKind::False: out += "false"; break;
        case TJSONKind::True: out += "true"; break;
        // The stored text goes out unchanged, so no digits are lost to a conversion.
        case TJSONKind::Number: out += TextView(); break;
        case TJSONKind::String: WriteString(out, TextView()); break;
        case TJSONKind::Array: {
            // The unchecked cast holds only while FKind matches the object's real class.
            const auto& a = static_cast<const TJSONArray&>(*this);
            out.push_back('[');
            for (size_t i = 0; i < a.Count(); ++i) {
                if (i > 0) out.push_back(',');
                a.Items(i).WriteJSON(out);
            }
            out.push_back(']');
            break;
        }
        case TJSONKind::Object: {
            const auto& o = static_cast<const TJSONObject&>(*this);
            out.push_back('{');
            for (size_t i = 0; i < o.Count(); ++i) {
                if (i > 0) out.push_back(',');
                const TJSONPair& pair = o.Pairs(i);
                WriteString(out, pair.Name);
                out.push_back(':');
                pair.Value.WriteJSON(out);
            }
            out.push_back('}');
            break;
        }
    }
}

// In {"a":1,"b":2} the first Key finds the flag false and sets it, the value after it only clears
// FAfterKey, and the second Key writes the comma. Outside a container nothing is written between
// values.
void TJSONWriter::Separate() {
    if (FAfterKey) {
        FAfterKey = false;
        return;
    }
    if (!FHasItem.empty()) {
        if (FHasItem.back()) FOut += ',';
        FHasItem.back() = true;
    }
}

TJSONWriter& TJSONWriter::BeginObject() {
    // Must come before the push, so that it marks the parent's flag and not the new container's.
    Separate();
    FOut += '{';
    FHasItem.push_back(false);
    return *this;
}

TJSONWriter& TJSONWriter::EndObject() {
    FOut += '}';
    // The parent's flag was set when this object began, so a following sibling gets its comma. The
    // stack must not be empty here.
    FHasItem.pop_back();
    return *this;
}

TJSONWriter& TJSONWriter::BeginArray() {
    Separate();
    FOut += '[';
    FHasItem.push_back(false);
    return *this;
}

TJSONWriter& TJSONWriter::EndArray() {
    FOut += ']';
    FHasItem.pop_back();
    return *this;
}

TJSONWriter& TJSONWriter::Key(std::string_view name) {
    Separate();
    WriteString(FOut, name, FMalformed);
    FOut += ':';
    // Set last, because the Separate above would otherwise use it up and the value would get a
    // comma after the colon.
    FAfterKey = true;
    return *this;
}

TJSONWriter& TJSONWriter::String(std::string_view utf8) {
    Separate();
    WriteString(FOut, utf8, FMalformed);
    return *this;
}

TJSONWriter& TJSONWriter::Int(std::int64_t value) {
    Separate();
    FOut += std::to_string(value);
    return *this;
}

TJSONWriter& TJSONWriter::Bool(bool value) {
    Separate();
    FOut += value ? "true" : "false";
    return *this;
}

TJSONWriter& TJSONWriter::RawNumber(std::string_view text) {
    Separate();
    FOut += text;
    return *this;
}

std::string TJSONValue::ToJSON() const {
    std::string out;
    WriteJSON(out);
    return out;
}

}  // namespace Json
