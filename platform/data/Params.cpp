/*
 * Keeps the parameters in insertion order and finds them by a linear, case-blind scan, so among
 * duplicate names the first added wins.
 */
#include "data/Params.h"

#include "text/Text.h"

namespace Data {

TParam& TParams::Add(const std::string& name, TFieldType dataType, TParamType paramType) {
    // Each item has its own heap block, so growing the vector never moves a TParam.
    FItems.push_back(std::make_unique<TParam>(name, dataType, paramType));
    return *FItems.back();
}

TParam* TParams::FindParam(const std::string& name) const {
    for (const auto& item : FItems) {
        if (Text::SameTextAscii(item->Name(), name)) return item.get();
    }
    return nullptr;
}

TParam& TParams::ParamByName(const std::string& name) const {
    TParam* param = FindParam(name);
    if (!param) throw EDatabaseError("Parameter '" + name + "' not found");
    return *param;
}

}  // namespace Data
