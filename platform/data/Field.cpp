/*
 * Reads and writes one column of a table's rows, converting between the column's stored type and
 * UTF-8 text, integers and floats. A TField holds no value itself: getters ask FTable for the row
 * to read, setters for the row to write, and FIndex picks the column. Text is written through
 * Store, which parses numbers, changes the encoding and cuts to the field's size. Getters give an
 * empty text or 0 when there is no row or the value is null.
 */
#include "data/Field.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>

#include "data/DatabaseError.h"
#include "data/MemTable.h"
#include "data/RowLayout.h"
#include "text/CodePage.h"
#include "text/ConvertErrors.h"
#include "text/Text.h"
#include "text/Utf8.h"

namespace Data {

namespace {

std::string FloatText(double value) {
    // The shortest text that reads back as the same double takes at most 24 characters, so 64 are
    // enough and the error code of to_chars needs no test.
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

// Rounds half to even, as the integer conversion of a float field does; out of range raises.
int32_t RoundToInt32(double value) {
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4. Rounding comes before the range
    // test, so 2147483647.4 is still accepted.
    double r = std::nearbyint(value);
    // Written as a negated test so that NaN, for which both comparisons are false, is refused as
    // well.
    if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
        throw Sys::InvalidInteger(FloatText(value));
    return static_cast<int32_t>(r);
}

// The first `chars` characters of UTF-8 text (continuation bytes never start one).
std::string_view Utf8Prefix(std::string_view s, std::size_t chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // For "ação" and 2 characters, the third character starts at index 3 with seen at 2, so
        // the first three bytes, "aç", are kept.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == chars)
            return s.substr(0, i);
    }
    return s;
}

}  // namespace

TField::TField(TFDMemTable& table, int index, std::string name, TFieldType dataType, int size)
    : FTable(table), FIndex(index), FName(std::move(name)), FDataType(dataType), FSize(size) {}

std::string TField::TextOf(const TRow& row, int field) {
    if (row.IsNull(field)) return {};
    switch (row.Type(field)) {
        case TFieldType::Integer: return std::to_string(row.Integer(field));
        case TFieldType::Float: return FloatText(row.Float(field));
        case TFieldType::WideString: return std::string(row.Text(field));
        default: {
            const std::string_view ansi = row.Text(field);
            // ASCII is the same in both encodings, so it needs no conversion.
            return Text::IsAscii(ansi) ? std::string(ansi) : Text::AnsiToUtf8(ansi);
        }
    }
}

bool TField::IsNull() const { return !FTable.HasReadRow() || FTable.ReadRow().IsNull(FIndex); }

std::string TField::AsString() const {
    if (!FTable.HasReadRow()) return {};
    return TextOf(FTable.ReadRow(), FIndex);
}

int32_t TField::AsInteger() const {
    if (!FTable.HasReadRow()) return 0;
    const TRow row = FTable.ReadRow();
    if (row.IsNull(FIndex)) return 0;
    switch (FDataType) {
        case TFieldType::Integer: return row.Integer(FIndex);
        case TFieldType::Float: return RoundToInt32(row.Float(FIndex));
        default: return Text::StrToInt(TextOf(row, FIndex));
    }
}

double TField::AsFloat() const {
    if (!FTable.HasReadRow()) return 0;
    const TRow row = FTable.ReadRow();
    if (row.IsNull(FIndex)) return 0;
    switch (FDataType) {
        case TFieldType::Integer: return row.Integer(FIndex);
        case TFieldType::Float: return row.Float(FIndex);
        default: return Text::StrToFloat(TextOf(row, FIndex));
    }
}

void TField::Clear() { FTable.WriteRow().SetNull(FIndex); }

// For a number, rowOf is called only after the text has been parsed, so a text that does not
// convert raises before a row is asked for. An empty text makes a number field null instead of
// being parsed.
template <typename RowOf>
void TField::Store(std::string_view utf8, RowOf rowOf) const {
    switch (FDataType) {
        case TFieldType::Integer: {
            if (utf8.empty()) return rowOf().SetNull(FIndex);
            const int32_t value = Text::StrToInt(utf8);
            rowOf().SetInteger(FIndex, value);
            return;
        }
        case TFieldType::Float: {
            if (utf8.empty()) return rowOf().SetNull(FIndex);
            const double value = Text::StrToFloat(utf8);
            rowOf().SetFloat(FIndex, value);
            return;
        }
        case TFieldType::WideString: {
            const std::string_view kept =
                FSize > 0 ? Utf8Prefix(utf8, static_cast<std::size_t>(FSize)) : utf8;
            rowOf().SideText(FIndex).assign(kept);
            return;
        }
        default: {
            // Windows-1252 holds one byte per character, so the cut is a byte count.
            TRow row = rowOf();
            if (row.IsInline(FIndex)) {
                const std::size_t capacity = row.TextCapacity(FIndex);
                char* room = row.TextRoom(FIndex);
                std::size_t n;
                if (Text::IsAscii(utf8)) {
                    n = std::min(utf8.size(), capacity);
                    // An empty view may hold no pointer at all (a null member of a reply).
                    if (n > 0) std::memcpy(room, utf8.data(), n);
                } else {
                    // Converts straight into the row's own room, with the capacity as the limit;
                    // CommitText then records the length.
                    n = Text::Utf8ToAnsiInto(utf8, room, capacity);
                }
                row.CommitText(FIndex, n);
            } else {
                std::string& side = row.SideText(FIndex);
                side = Text::Utf8ToAnsi(utf8);
                // A size of 0 keeps the whole text, as the unbounded ean field needs.
                if (FSize > 0 && side.size() > static_cast<size_t>(FSize))
                    side.resize(static_cast<size_t>(FSize));
            }
            return;
        }
    }
}

void TField::SetAsString(std::string_view utf8) {
    Store(utf8, [this] { return FTable.WriteRow(); });
}

// Writes to the row passed in instead of asking the table for its write row, so the caller decides
// which row changes.
void TField::SetText(TRow row, std::string_view utf8) const {
    Store(utf8, [row] { return row; });
}

void TField::SetAsInteger(int32_t value) {
    switch (FDataType) {
        case TFieldType::Integer: FTable.WriteRow().SetInteger(FIndex, value); return;
        case TFieldType::Float: FTable.WriteRow().SetFloat(FIndex, value); return;
        default: SetAsString(std::to_string(value)); return;
    }
}

void TField::SetAsFloat(double value) {
    switch (FDataType) {
        case TFieldType::Integer: FTable.WriteRow().SetInteger(FIndex, RoundToInt32(value)); return;
        case TFieldType::Float: FTable.WriteRow().SetFloat(FIndex, value); return;
        default: SetAsString(FloatText(value)); return;
    }
}

}  // namespace Data
