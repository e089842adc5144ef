#pragma once
// An ordered collection of parameters, looked up by name ignoring A..Z case.
#include <memory>
#include <string>
#include <vector>

#include "data/DatabaseError.h"
#include "data/Param.h"
#include "text/ListIndex.h"

namespace Data {

class TParams {
public:
    // The new parameter goes last; references to items stay valid while the collection lives.
    TParam& Add(const std::string& name, TFieldType dataType = TFieldType::Unknown,
                TParamType paramType = TParamType::Input);
    int Count() const { return static_cast<int>(FItems.size()); }
    TParam& Items(int index) const {
        return *FItems[Sys::CheckedIndex("Parameter", index, FItems.size())];
    }
    // The first parameter of that name, or nullptr.
    TParam* FindParam(const std::string& name) const;
    // Raises EDatabaseError "Parameter '<name>' not found".
    TParam& ParamByName(const std::string& name) const;
    // Removes every parameter.
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TParam>> FItems;
};

}  // namespace Data
