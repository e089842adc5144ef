#pragma once
// One column of a table, read and written through the table's current row.
#include <cstdint>
#include <string>
#include <string_view>

#include "data/FieldType.h"

namespace Data {

class TFDMemTable;
class TRow;

class TField {
public:
    TField(TFDMemTable& table, int index, std::string name, TFieldType dataType, int size);
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    const std::string& FieldName() const { return FName; }
    TFieldType DataType() const { return FDataType; }
    int Size() const { return FSize; }
    int Index() const { return FIndex; }

    // Reads see the current row (the pending row while appending or editing); with no
    // current row a field reads as null.
    bool IsNull() const;
    std::string AsString() const;  // UTF-8; "" for null
    int32_t AsInteger() const;     // 0 for null
    double AsFloat() const;        // 0 for null

    // Writes need insert or edit state, else EDatabaseError. Text that does not convert to
    // the field's type raises Sys::EConvertError; empty text makes a number field null.
    // An 8-bit text field (String) keeps the Windows-1252 form of the text, a wide one
    // (WideString) every character; both are cut to Size characters when Size is set.
    void Clear();
    void SetAsString(std::string_view utf8);
    void SetAsInteger(int32_t value);
    void SetAsFloat(double value);

    // The text form of a stored value, as AsString gives it.
    static std::string TextOf(const TRow& row, int field);
    // What SetAsString stores, the same conversion, cut and errors, into `row`, a row of this
    // field's table's layout that is not the table's own (a staged row).
    void SetText(TRow row, std::string_view utf8) const;

private:
    // SetAsString's conversion into the row `rowOf()` gives, asked for once the text converts.
    template <typename RowOf>
    void Store(std::string_view utf8, RowOf rowOf) const;

    TFDMemTable& FTable;
    int FIndex;
    std::string FName;
    TFieldType FDataType;
    int FSize;
};

}  // namespace Data
