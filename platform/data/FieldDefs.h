#pragma once
// The column definitions a table opens with.
#include <string>
#include <vector>

#include "data/FieldType.h"
#include "text/ListIndex.h"

namespace Data {

struct TFieldDef {
    std::string Name;
    TFieldType DataType = TFieldType::Unknown;
    int Size = 0;  // characters of a text field; 0 = no limit
};

class TFieldDefs {
public:
    // Adds a definition; a name already defined (A..Z case ignored) raises EDatabaseError.
    void Add(const std::string& name, TFieldType dataType, int size = 0);
    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }
    const TFieldDef& Items(int index) const {
        return FItems[Sys::CheckedIndex("Field definition", index, FItems.size())];
    }
    // Bumped by every change, so a table can tell whether its fields need rebuilding.
    unsigned Version() const { return FVersion; }

private:
    std::vector<TFieldDef> FItems;
    unsigned FVersion = 0;
};

}  // namespace Data
