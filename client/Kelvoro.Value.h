#pragma once
// The accessor for one member of a result set's current record (TValue), and the result set's
// failure type, which a read with no current record raises as well.
#include <cstdint>
#include <string>

#include "json/JsonValue.h"
#include "text/DateTime.h"
#include "text/Exception.h"

namespace Kelvoro {

// An unloaded result set, a reply of the wrong shape, a read with no current record.
QUORVEL_EXCEPTION(EResultSetError, Sys::Exception);

// Reads one member of one record, converting it when read.
class TValue {
public:
    TValue(const Json::TJSONValue* ARecord, std::string FieldName)
        : FFieldName(std::move(FieldName)), FRecord(ARecord) {}

    std::string AsString() const;
    int32_t AsInteger() const;
    double AsFloat() const;
    Text::TDateTime AsDate() const;
    Text::TDateTime AsTime() const;
    Text::TDateTime AsDateTime() const;

private:
    const Json::TJSONValue& Record() const;

    std::string FFieldName;
    const Json::TJSONValue* FRecord;  // belongs to the result set's records
};

}  // namespace Kelvoro
