#pragma once
// The records a result set walks (TRecordStore): an array of its own, or the records that the
// parse of a reply left in the reply's text, each parsed when it is read.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/JsonParse.h"
#include "json/JsonValue.h"

namespace Kelvoro {

// What the parse of a reply is asked to leave in its text, and what it left there.
struct TDeferredRecords {
    std::vector<std::string> Path;  // "data", then the model name ("" for the first member)
    Json::TJSONDeferredArray Records;
    // Set: the records go to the sink one by one during the parse instead, and none is kept.
    Json::TJSONElementSink* Sink = nullptr;
    bool Deferred =
        false;  // the path led to an array, whose elements are in Records (or went to Sink)
};

class TRecordStore {
public:
    // No records.
    TRecordStore();
    explicit TRecordStore(std::unique_ptr<Json::TJSONArray> records);
    // The records of a parse that deferred them (records->Deferred).
    explicit TRecordStore(std::unique_ptr<TDeferredRecords> records);
    ~TRecordStore();
    TRecordStore(const TRecordStore&) = delete;
    TRecordStore& operator=(const TRecordStore&) = delete;

    std::size_t Count() const;
    // Record `index` (below Count()). `kept`: it stays valid as long as the store, not only
    // until the next read that is not kept.
    const Json::TJSONValue* At(std::size_t index, bool kept);

private:
    std::unique_ptr<Json::TJSONArray> FRecords;
    std::unique_ptr<TDeferredRecords> FDeferred;
    // Deferred records read through an accessor, which may outlive the walk's position.
    std::map<std::size_t, std::unique_ptr<Json::TJSONValue>> FKept;
    // The deferred record the walk reads now, parsed again once the walk moves on.
    std::unique_ptr<Json::TJSONValue> FCurrent;
    std::optional<std::size_t> FCurrentIndex;
};

}  // namespace Kelvoro
