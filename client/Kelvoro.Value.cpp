/*
 * Reads one named member of a record, looked up and converted anew on each call, once a shared
 * check has found a record.
 */
#include "Kelvoro.Value.h"

namespace Kelvoro {

const Json::TJSONValue& TValue::Record() const {
    // A TValue may be built on null; only reading it throws.
    if (FRecord == nullptr) {
        throw EResultSetError("No current record to read '" + FFieldName + "' from");
    }
    return *FRecord;
}

std::string TValue::AsString() const { return Record().GetString(FFieldName); }
int32_t TValue::AsInteger() const { return Record().GetInteger(FFieldName); }
double TValue::AsFloat() const { return Record().GetFloat(FFieldName); }
// All three date reads make the same call, so neither the date nor the time part is cut off here.
Text::TDateTime TValue::AsDate() const { return Record().GetDateTime(FFieldName); }
Text::TDateTime TValue::AsTime() const { return Record().GetDateTime(FFieldName); }
Text::TDateTime TValue::AsDateTime() const { return Record().GetDateTime(FFieldName); }

}  // namespace Kelvoro
