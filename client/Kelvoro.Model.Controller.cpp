/*
 * Builds a reply envelope and exposes its members as a table of names, kinds and addresses for the
 * JSON mapping. The data type is settled late: DataType() and Fields() both go through
 * TakeDefaultDataType(), which asks the virtual ModuleName() once, unless SetDataType() has
 * settled it beforehand.
 */
#include "Kelvoro.Model.Controller.h"

#include "text/DateTime.h"
#include "text/Exception.h"
#include "text/Text.h"

namespace Kelvoro {

namespace {

// The lower-cased second dot-separated part of a module name; empty when it has no dot.
std::string DataTypeOf(const std::string& moduleName) {
    const auto first = moduleName.find('.');
    if (first == std::string::npos) {
        return {};
    }
    const auto second = moduleName.find('.', first + 1);
    // "Kelvoro.Model.Controller" has dots at 7 and 13, so five characters from 8 are taken, giving
    // "model"; with a single dot the rest of the name is used.
    return Text::LowerAscii(moduleName.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
}

}  // namespace

TController::TController() : FTimeStamp(Text::FormatDateTime("mm/dd/yyyy hh:nn:ss", Text::Now())) {}

void TController::TakeDefaultDataType() const {
    // A flag rather than an empty text marks the value as settled, so an empty DataType set by a
    // caller is kept.
    if (FDataTypeKnown) return;
    FDataType = DataTypeOf(ModuleName());
    FDataTypeKnown = true;
}

const std::string& TController::DataType() const {
    TakeDefaultDataType();
    return FDataType;
}

void TController::SetDataType(std::string v) {
    FDataType = std::move(v);
    FDataTypeKnown = true;
}

void TController::CollectionToDataSet(Data::TFDMemTable& /*dataSet*/) {
    throw Sys::EAbstractError("Abstract Error");
}

std::vector<TFieldRef> TController::Fields() {
    TakeDefaultDataType();  // the fields are read and written with the default in place
    return {
        {"FSuccess", TFieldKind::Boolean, &FSuccess}, {"FCode", TFieldKind::Integer, &FCode},
        {"FMessage", TFieldKind::Text, &FMessage},    {"FTimeStamp", TFieldKind::Text, &FTimeStamp},
        {"FCount", TFieldKind::Integer, &FCount},     {"FOffset", TFieldKind::Integer, &FOffset},
        {"FLimit", TFieldKind::Integer, &FLimit},     {"FDataType", TFieldKind::Text, &FDataType},
        {"FData", TFieldKind::Models, &FData},
    };
}

}  // namespace Kelvoro
