#pragma once
// A small table shaped like the label print list, open and empty.
#include <memory>

#include "data/MemTable.h"

namespace DataTest {

inline std::unique_ptr<Data::TFDMemTable> MakePrintList() {
    auto table = std::make_unique<Data::TFDMemTable>();
    table->FieldDefs().Add("codigo", Data::TFieldType::Integer);
    table->FieldDefs().Add("nome", Data::TFieldType::String, 30);
    table->FieldDefs().Add("cor", Data::TFieldType::String, 3);
    table->FieldDefs().Add("preco", Data::TFieldType::Float);
    table->Open();
    return table;
}

// Appends and posts rows whose codigo runs from first to last.
inline void AddCodes(Data::TFDMemTable& table, int first, int last) {
    for (int code = first; code <= last; ++code) {
        table.Append();
        table.FieldByName("codigo").SetAsInteger(code);
        table.Post();
    }
}

}  // namespace DataTest
