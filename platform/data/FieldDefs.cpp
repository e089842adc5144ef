/*
 * Keeps column definitions in order and raises a version on each change, which the table compares
 * on opening to decide whether to rebuild its fields.
 */
#include "data/FieldDefs.h"

#include "data/DatabaseError.h"
#include "text/Text.h"

namespace Data {

void TFieldDefs::Add(const std::string& name, TFieldType dataType, int size) {
    for (const TFieldDef& def : FItems) {
        if (Text::SameTextAscii(def.Name, name))
            throw EDatabaseError("Duplicate field name '" + name + "'");
    }
    // A negative size becomes 0, meaning no limit.
    FItems.push_back(TFieldDef{name, dataType, size < 0 ? 0 : size});
    ++FVersion;
}

void TFieldDefs::Clear() {
    FItems.clear();
    ++FVersion;
}

}  // namespace Data
