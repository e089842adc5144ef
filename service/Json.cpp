/*
 * Writes JSON text into one string and checks or decodes UTF-8. Callers drive JsonWriter in
 * document order: Key, then its value, with a matching End call for each Begin. Separate runs
 * before each key or value and places the commas from a stack with one flag per open container.
 * Strings pass through AppendEscaped, which shares Decode with ValidUtf8, so both agree on what is
 * malformed.
 */
#include "Json.h"

namespace Mirdeva {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at Pos; a malformed sequence yields U+FFFD and skips one byte.
char32_t Decode(std::string_view s, std::size_t& pos, bool& ok) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    ok = true;
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    // min is the smallest code point that needs this length; C0 80 decodes to 0, below 0x80, and
    // is refused as overlong.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    }
    if (len == 0 || pos + len > s.size()) {
        ok = false;
        ++pos;
        return kReplacement;
    }
    for (int i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        // Skipping just the first byte lets the next call look at the byte that broke the
        // sequence: E2 41 yields U+FFFD, then A.
        if ((b & 0xC0) != 0x80) {
            ok = false;
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ok = false;
        ++pos;
        return kReplacement;
    }
    pos += len;
    return cp;
}

void AppendU(std::string& out, unsigned unit) {
    static const char* const kHex = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

bool ValidUtf8(std::string_view text, std::size_t* count) {
    std::size_t pos = 0;
    std::size_t n = 0;
    while (pos < text.size()) {
        bool ok = true;
        Decode(text, pos, ok);
        if (!ok) return false;
        ++n;
    }
    if (count) *count = n;
    return true;
}

void AppendEscaped(std::string& out, std::string_view utf8) {
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        bool ok = true;
        const char32_t cp = Decode(utf8, pos, ok);
        switch (cp) {
            // continue goes to the while loop, so a short escape skips the general output below.
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '/': out += "\\/"; continue;
            case '\b': out += "\\b"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\f': out += "\\f"; continue;
            case '\r': out += "\\r"; continue;
            default: break;
        }
        if (cp >= 32 && cp <= 127) {
            out += static_cast<char>(cp);
        } else if (cp > 0xFFFF) {
            // Above U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600, whose top bits 0x3D
            // give D83D and low ten bits 0x200 give DE00.
            const char32_t v = cp - 0x10000;
            AppendU(out, 0xD800 + static_cast<unsigned>(v >> 10));
            AppendU(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
        } else {
            AppendU(out, static_cast<unsigned>(cp));
        }
    }
}

void JsonWriter::Separate() {
    // A value right after its key takes no comma; the container's flag was already set by the key.
    if (FAfterKey) {
        FAfterKey = false;
        return;
    }
    if (!FHasItem.empty()) {
        if (FHasItem.back()) FOut += ',';
        FHasItem.back() = true;
    }
}

JsonWriter& JsonWriter::BeginObject() {
    // Runs before the push so that the comma belongs to the enclosing container.
    Separate();
    FOut += '{';
    FHasItem.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    FOut += '}';
    FHasItem.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    Separate();
    FOut += '[';
    FHasItem.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    FOut += ']';
    FHasItem.pop_back();
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
    Separate();
    FOut += '"';
    AppendEscaped(FOut, name);
    FOut += "\":";
    FAfterKey = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view utf8) {
    Separate();
    FOut += '"';
    AppendEscaped(FOut, utf8);
    FOut += '"';
    return *this;
}

JsonWriter& JsonWriter::Int(std::int64_t value) {
    Separate();
    FOut += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    Separate();
    FOut += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::RawNumber(std::string_view text) {
    Separate();
    // Copied as is, so the caller must pass a complete JSON number.
    FOut += text;
    return *this;
}

}  // namespace Mirdeva
